// The register sequences of EmuWriteByte and EmuReadByte, compared step by step with the
// protocol's fixed sequences, and how the link hands them to a port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "link/link.h"
#include "core/runtime_failure.h"
#include "support/recording_port.h"

namespace velda {
namespace {

using test::RecordingPort;

constexpr PortStep D(std::uint8_t v) { return {PortOp::WriteData, v}; }
constexpr PortStep C(std::uint8_t v) { return {PortOp::WriteControl, v}; }
constexpr PortStep kWait{PortOp::Delay, 0};
constexpr PortStep kSample{PortOp::ReadStatus, 0};

// The expected sequences, spelled out from their parts: data value, clock, two waits, 0x00.
void Clock(std::vector<PortStep>& s, std::uint8_t data, std::uint8_t clock) {
  s.insert(s.end(), {D(data), C(clock), kWait, kWait, C(0x00)});
}

std::vector<PortStep> AddressPart(const std::vector<std::uint8_t>& mainData, std::uint8_t upperFirst) {
  std::vector<PortStep> s;
  for (std::uint8_t d : mainData) Clock(s, d, 0x03);
  s.insert(s.end(), {C(0x02), C(0x00)});
  Clock(s, upperFirst, 0x01);
  for (int k = 1; k < 24; ++k) Clock(s, 0x03, 0x01);
  return s;
}

std::vector<PortStep> ExpectedWrite(const std::vector<std::uint8_t>& mainData, std::uint8_t upperFirst) {
  std::vector<PortStep> s = AddressPart(mainData, upperFirst);
  s.insert(s.end(), {C(0x04), kWait, kWait, kWait, kWait, C(0x08)});
  return s;
}

std::vector<PortStep> ExpectedRead(const std::vector<std::uint8_t>& mainData, std::uint8_t upperFirst) {
  std::vector<PortStep> s = AddressPart(mainData, upperFirst);
  s.insert(s.end(), {C(0x00), kWait, kWait, D(0x02), kWait, C(0x00), D(0x00), D(0x02), C(0x0A),
                     kWait, kWait, C(0x08)});
  for (int bit = 0; bit < 8; ++bit) s.insert(s.end(), {kSample, C(0x08), C(0x09)});
  s.push_back(C(0x08));
  return s;
}

template <typename Seq>
std::vector<PortStep> V(const Seq& s) {
  return {s.begin(), s.end()};
}

template <typename Seq>
std::size_t CountOf(const Seq& s, PortOp op) {
  std::size_t n = 0;
  for (const PortStep& p : s) n += p.op == op;
  return n;
}

// The data values of the 24 main clocks, as sent (complemented bits, bit 16 on D1 at clock 1).
template <typename Seq>
std::vector<std::uint8_t> MainData(const Seq& s) {
  std::vector<std::uint8_t> d;
  for (std::size_t k = 0; k < 24; ++k) d.push_back(s[k * 5].value);
  return d;
}

TEST(LinkSequence, WorkedExampleWriteA5At1C3F0) {
  const std::vector<std::uint8_t> main = {2, 0, 1, 1, 1, 1, 0, 0,   // M = C3, bit 16 on D1
                                          0, 0, 0, 0, 1, 1, 1, 1,   // L = F0
                                          0, 1, 0, 1, 1, 0, 1, 0};  // value A5
  const WriteSequence s = BuildWriteSequence(0xA5, 0x1C3F0);
  EXPECT_EQ(V(s), ExpectedWrite(main, 0x02));
  EXPECT_EQ(CountOf(s, PortOp::WriteData) + CountOf(s, PortOp::WriteControl), 148u);
  EXPECT_EQ(CountOf(s, PortOp::Delay), 100u);
  EXPECT_EQ(CountOf(s, PortOp::ReadStatus), 0u);
}

TEST(LinkSequence, ReadAt1A55AIsTheFullReadSequence) {
  const std::vector<std::uint8_t> main = {2, 1, 0, 1, 1, 0, 1, 0,   // M = A5, bit 16 on D1
                                          1, 0, 1, 0, 0, 1, 0, 1,   // L = 5A
                                          1, 1, 1, 1, 1, 1, 1, 1};  // data byte 00
  const ReadSequence s = BuildReadSequence(0x1A55A);
  EXPECT_EQ(V(s), ExpectedRead(main, 0x02));
  EXPECT_EQ(CountOf(s, PortOp::WriteData) + CountOf(s, PortOp::WriteControl), 170u);
  EXPECT_EQ(CountOf(s, PortOp::ReadStatus), 8u);
  EXPECT_EQ(CountOf(s, PortOp::Delay), 101u);
}

// The lines each operation leaves behind: control 0x08, data 0x03 after a write, 0x02 after a read.
TEST(LinkSequence, LeavesTheLinesAsTheProtocolSays) {
  auto last = [](const auto& s, PortOp op) {
    std::uint8_t v = 0xEE;
    for (const PortStep& p : s) {
      if (p.op == op) v = p.value;
    }
    return v;
  };
  for (std::int32_t a : {0x00000, 0x1C3F0, 0x3FFFF}) {
    EXPECT_EQ(last(BuildWriteSequence(0x5A, a), PortOp::WriteControl), 0x08) << a;
    EXPECT_EQ(last(BuildWriteSequence(0x5A, a), PortOp::WriteData), 0x03) << a;
    EXPECT_EQ(last(BuildReadSequence(a), PortOp::WriteControl), 0x08) << a;
    EXPECT_EQ(last(BuildReadSequence(a), PortOp::WriteData), 0x02) << a;
  }
}

struct AddressCase {
  std::int32_t address;
  std::uint8_t firstMain;   // data of main clock 1
  std::uint8_t upperFirst;  // data of upper clock 1
};

TEST(LinkSequence, AddressEdgeCases) {
  const AddressCase cases[] = {
      {0x00000, 0x01, 0x03},  // all address bits 0
      {0x1FFFF, 0x02, 0x02},  // bit 15 on D0 (as 0), bit 16 on D1
      {0x20000, 0x01, 0x01},  // bit 17: only D1 of the upper shift's first clock changes
      {0x3FFFF, 0x02, 0x00},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.address);
    for (const auto& s : {V(BuildWriteSequence(0x00, c.address)), V(BuildReadSequence(c.address))}) {
      EXPECT_EQ(s[0], D(c.firstMain));
      EXPECT_EQ(s[122], D(c.upperFirst));
      for (std::size_t k = 1; k < 24; ++k) EXPECT_EQ(s[122 + 5 * k], D(0x03)) << k;
    }
  }
  // Bit 17 changes nothing but that one data value.
  WriteSequence low = BuildWriteSequence(0x77, 0x01234);
  WriteSequence high = BuildWriteSequence(0x77, 0x21234);
  EXPECT_EQ(high[122].value, low[122].value & 0x01);
  high[122] = low[122];
  EXPECT_EQ(V(high), V(low));
}

TEST(LinkSequence, AddressBits18To31AreIgnored) {
  for (std::int32_t a : {0x00000, 0x1C3F0, 0x2ABCD, 0x3FFFF}) {
    for (std::uint32_t upper : {0x00040000u, 0x7FFC0000u, 0x80000000u, 0xFFFC0000u}) {
      const std::int32_t with = static_cast<std::int32_t>(static_cast<std::uint32_t>(a) | upper);
      EXPECT_EQ(V(BuildWriteSequence(0x3C, with)), V(BuildWriteSequence(0x3C, a))) << with;
      EXPECT_EQ(V(BuildReadSequence(with)), V(BuildReadSequence(a))) << with;
    }
  }
}

TEST(LinkSequence, DataByteGoesOutComplementedMsbFirst) {
  const std::vector<std::uint8_t> ones(8, 0x01), zeros(8, 0x00);
  auto dataClocks = [](std::uint8_t value) {
    const std::vector<std::uint8_t> d = MainData(BuildWriteSequence(value, 0x12345));
    return std::vector<std::uint8_t>(d.begin() + 16, d.end());
  };
  EXPECT_EQ(dataClocks(0x00), ones);
  EXPECT_EQ(dataClocks(0xFF), zeros);
  EXPECT_EQ(dataClocks(0x80), (std::vector<std::uint8_t>{0, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(dataClocks(0x01), (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1, 1, 0}));
  // The value never leaks into the address clocks, and a read sends the byte as 0x00.
  const std::vector<std::uint8_t> a = MainData(BuildWriteSequence(0x00, 0x12345));
  const std::vector<std::uint8_t> b = MainData(BuildWriteSequence(0xFF, 0x12345));
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + 16, b.begin()));
  EXPECT_EQ(MainData(BuildReadSequence(0x12345)), a);
}

// The templates are what the simulated emulator recognises whole frames by: a sequence that
// goes out differs from its template only in the bits marked as varying, and every marked bit is
// used (with both levels, for a write).
TEST(LinkSequence, SequencesDifferFromTheirTemplateExactlyInTheMarkedBits) {
  std::vector<std::int32_t> addresses = {0x00000, 0x3FFFF};
  for (int bit = 0; bit < 18; ++bit) addresses.push_back(1 << bit);
  std::vector<std::uint8_t> bytes = {0x00, 0xFF};
  for (int bit = 0; bit < 8; ++bit) bytes.push_back(static_cast<std::uint8_t>(1 << bit));
  auto check = [&](const auto& t, auto build, bool bothLevels) {
    std::vector<std::uint8_t> ones(t.steps.size(), 0), zeros(t.steps.size(), 0);
    for (std::int32_t a : addresses) {
      for (std::uint8_t v : bytes) {
        const auto s = build(v, a);
        for (std::size_t i = 0; i < s.size(); ++i) {
          ASSERT_EQ(s[i].op, t.steps[i].op) << i;
          ASSERT_EQ(s[i].value & ~t.varies[i], t.steps[i].value) << "step " << i << ", byte " << int(v)
                                                                  << " at " << a;
          ones[i] |= s[i].value;
          zeros[i] |= static_cast<std::uint8_t>(~s[i].value);
        }
      }
    }
    for (std::size_t i = 0; i < t.steps.size(); ++i) {
      // Only data values vary, and only on the two wired lines.
      const std::uint8_t wired = t.steps[i].op == PortOp::WriteData ? 0x03 : 0x00;
      EXPECT_EQ(t.varies[i] & ~wired, 0) << "step " << i;
      EXPECT_EQ(ones[i] & t.varies[i], t.varies[i]) << "step " << i;
      EXPECT_TRUE(!bothLevels || (zeros[i] & t.varies[i]) == t.varies[i]) << "step " << i;
    }
  };
  check(kWriteTemplate, [](std::uint8_t v, std::int32_t a) { return BuildWriteSequence(v, a); }, true);
  check(kReadTemplate, [](std::uint8_t, std::int32_t a) { return BuildReadSequence(a); }, false);
}

TEST(LinkSequence, SampledBusyBitsAssembleMsbFirst) {
  // 1,0,1,1,0,0,1,0 on bit 7, with noise on the other status bits.
  const std::uint8_t status[8] = {0x80 | 0x7F, 0x00 | 0x55, 0x80, 0x80 | 0x2A,
                                  0x7F,        0x00,        0x80 | 0x01, 0x40};
  EXPECT_EQ(AssembleReadByte(status), 0xB2);

  RecordingPort port;
  port.QueueStatus(status);
  Link link(&port);
  std::uint8_t value = 0;
  link.EmuReadByte(value, 0x1A55A);
  EXPECT_EQ(value, 0xB2);
  EXPECT_EQ(port.QueuedStatus(), 0u);
}

TEST(LinkSequence, EachOperationIsOneRunCall) {
  RecordingPort port;
  Link link(&port);
  link.EmuWriteByte(0xA5, 0x1C3F0);
  ASSERT_EQ(port.Runs(), 1u);
  EXPECT_EQ(port.RunSteps(0), V(BuildWriteSequence(0xA5, 0x1C3F0)));
  std::uint8_t value = 0;
  link.EmuReadByte(value, 0x1A55A);
  ASSERT_EQ(port.Runs(), 2u);
  EXPECT_EQ(port.RunSteps(1), V(BuildReadSequence(0x1A55A)));
  EXPECT_EQ(port.RunSizes(), (std::vector<std::size_t>{248, 279}));
  EXPECT_EQ(port.Count(PortOp::ReadStatus), 8u);
  EXPECT_EQ(value, 0xFF);  // the recording port's idle status
}

TEST(LinkSequence, IdenticalArgumentsGiveIdenticalSequencesWhateverCameBefore) {
  RecordingPort port;
  Link link(&port);
  std::uint8_t value = 0;
  link.EmuWriteByte(0x42, 0x0BEEF);
  link.EmuReadByte(value, 0x1FFFF);
  link.EmuWriteByte(0x42, 0x0BEEF);
  link.EmuWriteByte(0x00, 0x00000);
  link.EmuWriteByte(0x42, 0x0BEEF);
  link.EmuReadByte(value, 0x1FFFF);
  ASSERT_EQ(port.Runs(), 6u);
  EXPECT_EQ(port.RunSteps(0), port.RunSteps(2));
  EXPECT_EQ(port.RunSteps(0), port.RunSteps(4));
  EXPECT_EQ(port.RunSteps(1), port.RunSteps(5));
  EXPECT_EQ(V(BuildReadSequence(0x1FFFF)), V(BuildReadSequence(0x1FFFF)));
}

// The main clocks' data of an operation, from its byte and address alone: D0 the complement of
// the serial bits (address bits 15..0, then the byte, MSB first), D1 address bit 16 at clock 1.
std::vector<std::uint8_t> MainDataFor(std::uint8_t value, std::int32_t address) {
  const std::uint32_t a = static_cast<std::uint32_t>(address);
  const std::uint32_t serial = (a & 0xFFFF) << 8 | value;
  std::vector<std::uint8_t> d;
  for (int k = 0; k < 24; ++k) d.push_back(((serial >> (23 - k)) & 1) ? 0x00 : 0x01);
  d[0] = static_cast<std::uint8_t>(d[0] | ((a >> 16) & 1) << 1);
  return d;
}

std::uint8_t UpperFirstFor(std::int32_t address) {
  return static_cast<std::uint8_t>(~(static_cast<std::uint32_t>(address) >> 16) & 3);
}

// The link rewrites only the parts of a sequence whose byte or address bits changed since its
// last operation of that kind. Along a walk like a load's (runs of addresses crossing 256, 64 KB
// and 128 KB, verify reads between the writes, the same address again, jumps, bits above 17,
// runs of bytes in one call), every sequence must still be the whole sequence for its own byte
// and address.
TEST(LinkSequence, EverySequenceIsWholeWhateverCameBefore) {
  RecordingPort port;
  Link link(&port);
  std::mt19937 rng(14);
  std::int32_t address = 0x1FF00;
  for (int op = 0; op < 20000; ++op) {
    const unsigned move = rng() % 64;
    if (move == 0) {
      address = static_cast<std::int32_t>(rng());  // anywhere, bits above 17 too
    } else if (move == 1) {
      address = static_cast<std::int32_t>(rng() & 0x3FF00) - 3;  // just before a 256 boundary
    } else if (move > 4) {
      ++address;  // 2 to 4: the same address again
    }
    const bool read = rng() % 3 == 0;
    const std::uint8_t value = move % 2 ? static_cast<std::uint8_t>(address) : static_cast<std::uint8_t>(rng());
    port.Clear();
    if (read) {
      std::uint8_t back = 0;
      link.EmuReadByte(back, address);
      ASSERT_EQ(port.RunSteps(0), ExpectedRead(MainDataFor(0, address), UpperFirstFor(address)))
          << "read " << op << " at " << std::hex << address;
    } else if (rng() % 8 == 0) {
      // A run of bytes in one call, as a load sends a record: each its own whole write.
      std::vector<std::uint8_t> run(rng() % 40);
      for (std::uint8_t& b : run) b = static_cast<std::uint8_t>(rng() % 4 ? rng() : value);
      link.EmuWriteBytes(run, address);
      ASSERT_EQ(port.Runs(), run.size());
      for (std::size_t k = 0; k < run.size(); ++k) {
        const auto at = static_cast<std::int32_t>(address + static_cast<std::int32_t>(k));
        ASSERT_EQ(port.RunSteps(k), ExpectedWrite(MainDataFor(run[k], at), UpperFirstFor(at)))
            << "run " << op << " byte " << k << " at " << std::hex << at;
      }
      if (!run.empty()) address += static_cast<std::int32_t>(run.size()) - 1;
    } else {
      link.EmuWriteByte(value, address);
      ASSERT_EQ(port.RunSteps(0), ExpectedWrite(MainDataFor(value, address), UpperFirstFor(address)))
          << "write " << op << " of " << std::hex << int(value) << " at " << address;
    }
  }
}

TEST(LinkSequence, PortChangeTakesEffectWithTheNextOperation) {
  RecordingPort first, second;
  Link link(&first);
  link.EmuWriteByte(0x11, 0x100);
  link.SetPort(&second);
  EXPECT_EQ(link.Port(), &second);
  link.EmuWriteByte(0x22, 0x200);
  EXPECT_EQ(first.Runs(), 1u);
  EXPECT_EQ(second.Runs(), 1u);
}

TEST(LinkSequence, NoPortIsARuntimeFailureNotACrash) {
  Link link;
  std::uint8_t value = 0;
  EXPECT_THROW(link.EmuWriteByte(0x11, 0x100), RuntimeFailure);
  EXPECT_THROW(link.EmuReadByte(value, 0x100), RuntimeFailure);
}

}  // namespace
}  // namespace velda
