// The link through the pin-level emulator model alone: every address stores and reads back,
// and no single wrong register access of a sequence goes unnoticed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/hex_text.h"
#include "core/settings.h"
#include "link/link.h"
#include "device/emulator_device.h"
#include "ports/simulated_port.h"
#include "support/recording_port.h"

namespace velda {
namespace {

constexpr std::size_t kSize = kEmulatorSize;

struct World {
  explicit World(std::vector<std::uint8_t> image) : memory(std::move(image)) {}
  std::vector<std::uint8_t> memory;
  SimulatedPort port{memory.data()};
  Link link{&port};

  std::uint8_t Read(std::int32_t address) {
    std::uint8_t v = 0;
    link.EmuReadByte(v, address);
    return v;
  }
};

TEST(LinkDevice, EveryAddressReadsBackWhatWasWritten) {
  std::mt19937 rng(20240611);
  std::vector<std::uint8_t> data(kSize);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  World w(std::vector<std::uint8_t>(kSize, 0xFF));
  // A scattered order, so no address is helped by its neighbour's leftovers.
  std::vector<std::int32_t> order(kSize);
  for (std::size_t i = 0; i < kSize; ++i) order[i] = static_cast<std::int32_t>(i);
  std::shuffle(order.begin(), order.end(), rng);
  for (std::int32_t a : order) w.link.EmuWriteByte(data[a], a);
  EXPECT_TRUE(w.memory == data);
  std::size_t mismatches = 0;
  for (std::int32_t a = 0; a < static_cast<std::int32_t>(kSize); ++a) mismatches += w.Read(a) != data[a];
  EXPECT_EQ(mismatches, 0u);
}

TEST(LinkDevice, WriteThenReadAlternatingKeepsEveryValue) {
  World w(std::vector<std::uint8_t>(kSize, 0xFF));
  for (int v = 0; v < 256; ++v) {
    const std::int32_t a = (v * 0x1F3 + 7) & 0x1FFFF;
    w.link.EmuWriteByte(static_cast<std::uint8_t>(v), a);
    EXPECT_EQ(w.Read(a), v);
    EXPECT_EQ(w.Read(a), v);  // a read leaves the byte alone
  }
}

TEST(LinkDevice, Bit17AddressesAreDroppedAndReadAsFF) {
  std::vector<std::uint8_t> image(kSize);
  for (std::size_t i = 0; i < kSize; ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  World w(image);
  for (std::int32_t a : {0x20000, 0x21C3F, 0x3FFFF}) {
    w.link.EmuWriteByte(0x5A, a);
    EXPECT_EQ(w.Read(a), 0xFF) << a;
  }
  EXPECT_TRUE(w.memory == image);
  // Bits 18 and up never reach the wire: this lands at 0x1C3F0.
  w.link.EmuWriteByte(0x5A, static_cast<std::int32_t>(0xFFF1C3F0u & ~0x20000u));
  image[0x1C3F0] = 0x5A;
  EXPECT_TRUE(w.memory == image);
  EXPECT_EQ(w.Read(0x1C3F0), 0x5A);
}

TEST(LinkDevice, NothingPresentedReadsAsAFloatingBusyLine) {
  std::vector<std::uint8_t> memory(kSize, 0x00);
  EmulatorDevice device(memory.data());
  EXPECT_EQ(device.ReadStatus(), 0xFF);
  // A read whose turn-around never comes: the samples see 1 bits.
  ReadSequence s = BuildReadSequence(0x00123);
  s[242 + 8] = PortStep{PortOp::WriteControl, 0x08};  // 0x0A replaced: no nAutoFd pulse
  std::uint8_t status[8] = {};
  device.Execute(s, status);
  EXPECT_EQ(AssembleReadByte(status), 0xFF);
  // The other status lines are not wired and read 1; bit 7 carries the data.
  device.Execute(BuildReadSequence(0x00123), status);
  for (std::uint8_t st : status) EXPECT_EQ(st, 0x7F);
}

// The step decoder alone: a span fed one register access at a time.
void StepByStep(EmulatorDevice& device, std::span<const PortStep> seq, std::uint8_t* status) {
  for (const PortStep& p : seq) {
    switch (p.op) {
      case PortOp::WriteData: device.WriteData(p.value); break;
      case PortOp::WriteControl: device.WriteControl(p.value); break;
      case PortOp::ReadStatus: *status++ = device.ReadStatus(); break;
      case PortOp::Delay: break;
    }
  }
}

void ExecuteMatchesSingleRegisterCalls(FrameMatcher matcher) {
  std::vector<std::uint8_t> a(kSize, 0xFF), b(kSize, 0xFF);
  EmulatorDevice fast(a.data(), matcher), slow(b.data());
  std::mt19937 rng(7);
  std::vector<PortStep> placed(kReadSequenceSteps + 16);
  auto stepByStep = [&](std::span<const PortStep> seq, std::uint8_t* status) { StepByStep(slow, seq, status); };
  for (int i = 0; i < 3000; ++i) {
    const std::int32_t address = static_cast<std::int32_t>(rng() & 0x3FFFF);
    std::vector<PortStep> seq;
    if (rng() % 2) {
      const WriteSequence ws = BuildWriteSequence(static_cast<std::uint8_t>(rng()), address);
      seq.assign(ws.begin(), ws.end());
    } else {
      const ReadSequence rs = BuildReadSequence(address);
      seq.assign(rs.begin(), rs.end());
    }
    const unsigned variant = rng() % 4;
    switch (variant) {
      case 0:  // as the link sends it
        break;
      case 1:  // unwired data bits set everywhere: the same frame at the pins, step by step
        for (PortStep& p : seq) {
          if (p.op == PortOp::WriteData) p.value |= static_cast<std::uint8_t>(rng() & 0xFC);
        }
        break;
      case 2: {  // one data write with other lines
        std::size_t k;
        do k = rng() % seq.size(); while (seq[k].op != PortOp::WriteData);
        seq[k].value = static_cast<std::uint8_t>(rng());
        break;
      }
      default:  // a stray control write first: the frame does not start from idle lines
        seq.insert(seq.begin(), PortStep{PortOp::WriteControl, static_cast<std::uint8_t>(rng() & 0x0F)});
        break;
    }
    std::uint8_t fastStatus[8] = {}, slowStatus[8] = {};
    const std::uint64_t bulkBefore = fast.FramesInBulk();
    // At any step of a buffer, so at every 16-byte alignment, and ending where the buffer does.
    const std::size_t at = seq.size() <= kReadSequenceSteps ? rng() % 9 : 0;
    std::span<PortStep> span(placed.data() + placed.size() - seq.size() - at, seq.size());
    std::copy(seq.begin(), seq.end(), span.begin());
    fast.Execute(span, fastStatus);
    stepByStep(seq, slowStatus);
    // Every frame ends on idle lines, so the link's frames went the whole-frame way and were
    // really compared with the step decoder; other bits set, or a longer span, never do.
    if (variant == 0) {
      ASSERT_EQ(fast.FramesInBulk(), bulkBefore + 1) << i;
    } else if (variant == 1 || variant == 3) {
      ASSERT_EQ(fast.FramesInBulk(), bulkBefore) << i;
    }
    ASSERT_EQ(std::vector<std::uint8_t>(fastStatus, fastStatus + 8),
              std::vector<std::uint8_t>(slowStatus, slowStatus + 8)) << i;
    ASSERT_TRUE(a == b) << i;
  }
  // And both are still in step with each other afterwards.
  for (std::int32_t address : {0x00000, 0x12345, 0x1FFFF}) {
    const ReadSequence rs = BuildReadSequence(address);
    std::uint8_t fastStatus[8] = {}, slowStatus[8] = {};
    fast.Execute(rs, fastStatus);
    stepByStep(rs, slowStatus);
    EXPECT_EQ(AssembleReadByte(fastStatus), AssembleReadByte(slowStatus));
  }
}

// Execute and the single-register calls are one decoder: same stores, same Busy samples, also
// for frames with odd data values (unwired bits set, lines the protocol never drives) and for
// frames that do not start from idle lines; under each way of matching whole frames, with the
// frame anywhere in memory (the vector matcher loads 16 bytes at a time).
TEST(LinkDeviceMatcher, ExecuteMatchesSingleRegisterCalls) {
  for (FrameMatcher matcher : {FrameMatcher::Vector, FrameMatcher::Portable}) {
    SCOPED_TRACE(matcher == FrameMatcher::Vector ? "vector matcher" : "portable matcher");
    ExecuteMatchesSingleRegisterCalls(matcher);
  }
}


// The link's own operations, with every address bit and every data bit set alone and cleared
// alone, all take the whole-frame path (a protocol change that the frame recognition does not
// follow fails here, not only in speed), and give what the step decoder gives for the same
// steps: same memory, same Busy samples.
TEST(LinkDevice, EveryOperationOfTheLinkIsAWholeFrameDecodedAsStepByStep) {
  std::vector<std::int32_t> addresses = {0x00000, 0x1FFFF, 0x3FFFF};
  for (int bit = 0; bit < 18; ++bit) {
    addresses.push_back(1 << bit);
    addresses.push_back(0x3FFFF & ~(1 << bit));
  }
  std::vector<std::uint8_t> bytes = {0x00, 0xFF};
  for (int bit = 0; bit < 8; ++bit) {
    bytes.push_back(static_cast<std::uint8_t>(1 << bit));
    bytes.push_back(static_cast<std::uint8_t>(~(1 << bit)));
  }
  std::vector<std::uint8_t> fastMemory(kSize, 0xFF), slowMemory(kSize, 0xFF);
  SimulatedPort port(fastMemory.data());
  test::RecordingPort recorder(&port);
  Link link(&recorder);
  EmulatorDevice slow(slowMemory.data());
  std::uint64_t operations = 0;
  for (std::int32_t address : addresses) {
    for (std::uint8_t value : bytes) {
      SCOPED_TRACE(testing::Message() << std::hex << "byte " << int(value) << " at " << address);
      recorder.Clear();
      std::uint8_t back = 0;
      link.EmuWriteByte(value, address);
      link.EmuReadByte(back, address);
      operations += 2;
      ASSERT_EQ(port.Device().FramesInBulk(), operations);
      EXPECT_EQ(back, (address & 0x20000) ? 0xFF : value);

      std::uint8_t slowStatus[8] = {};
      StepByStep(slow, recorder.RunSteps(0), nullptr);
      StepByStep(slow, recorder.RunSteps(1), slowStatus);
      EXPECT_EQ(recorder.StatusGiven(), std::vector<std::uint8_t>(slowStatus, slowStatus + 8));
      ASSERT_TRUE(fastMemory == slowMemory);
      EXPECT_EQ(slow.FramesInBulk(), 0u);
    }
  }
}

// A device over memory it may only read reads as any other, and stores nothing, whichever way
// the write comes: as a whole frame (both matchers) or one register access at a time; it says
// that it refused a store, and a write to a bit-17 address, which no device stores, is no refusal.
TEST(LinkDevice, AReadOnlyDeviceReadsAndRefusesEveryStore) {
  std::vector<std::uint8_t> memory(kSize);
  for (std::size_t i = 0; i < kSize; ++i) memory[i] = static_cast<std::uint8_t>(i * 7);
  const std::vector<std::uint8_t> before = memory;
  const struct {
    const char* how;
    FrameMatcher matcher;
    bool stepByStep;
  } cases[] = {
      {"whole frames, in vectors", FrameMatcher::Vector, false},
      {"whole frames, in words", FrameMatcher::Portable, false},
      {"step by step", FrameMatcher::Vector, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    EmulatorDevice device = EmulatorDevice::ReadOnly(memory.data(), c.matcher);
    const auto run = [&](std::span<const PortStep> steps, std::uint8_t* status) {
      if (c.stepByStep) {
        StepByStep(device, steps, status);
      } else {
        device.Execute(steps, status);
      }
    };
    std::uint8_t status[8] = {};
    run(BuildReadSequence(0x1C3F0), status);
    EXPECT_EQ(AssembleReadByte(status), memory[0x1C3F0]);
    run(BuildWriteSequence(0x5A, 0x3C3F0), nullptr);  // bit 17: dropped by every device
    EXPECT_FALSE(device.StoreRefused());
    run(BuildWriteSequence(0x5A, 0x1C3F0), nullptr);
    EXPECT_TRUE(device.StoreRefused());
    EXPECT_EQ(device.FramesInBulk(), c.stepByStep ? 0u : 3u);
    run(BuildReadSequence(0x1C3F0), status);
    EXPECT_EQ(AssembleReadByte(status), before[0x1C3F0]);
    EXPECT_TRUE(device.StoreRefused()) << "for good";
  }
  EXPECT_TRUE(memory == before);
}

TEST(LinkDevice, UnwiredBitsDoNotMatter) {
  // Only D0, D1 and the four control lines reach the emulator.
  World w(std::vector<std::uint8_t>(kSize, 0xFF));
  WriteSequence s = BuildWriteSequence(0xC6, 0x0F00D);
  for (PortStep& p : s) {
    if (p.op == PortOp::WriteData) p.value |= 0xFC;
    if (p.op == PortOp::WriteControl) p.value |= 0xC0;
  }
  w.port.Run(s, nullptr);
  EXPECT_EQ(w.memory[0x0F00D], 0xC6);
  EXPECT_EQ(w.Read(0x0F00D), 0xC6);
}

// ------------------------------------------------------------------------------------------
// Fault tables. For every register write of a sequence: drop it, and replace its value by
// every other value of the lines it drives (D1:D0 for data, the four control lines). A fault
// must show as a changed memory image or a wrong read-back. Only a fault that leaves the pin
// history unchanged cannot show (dropping a data write that repeats the data already on the
// lines, or moving a control edge by one access with nothing between): the emulator sees pins,
// not register accesses. Such cases must then be harmless. Short delays are not varied: the
// model has no timing.

struct Fault {
  std::size_t position;
  bool drop;
  std::uint8_t value;
};

std::vector<PortStep> Apply(std::span<const PortStep> s, const Fault& f) {
  std::vector<PortStep> out(s.begin(), s.end());
  if (f.drop) {
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(f.position));
  } else {
    out[f.position].value = f.value;
  }
  return out;
}

// The line levels after each access, repeats collapsed; samples of Busy marked. Starts from the
// lines a finished operation leaves (data 0x03 after the warm-up write, control 0x08).
std::vector<int> PinHistory(const std::vector<PortStep>& s) {
  std::vector<int> h;
  int data = 0x03, control = 0x08;
  int last = -1;
  for (const PortStep& p : s) {
    if (p.op == PortOp::WriteData) data = p.value & 0x03;
    if (p.op == PortOp::WriteControl) control = p.value & 0x0F;
    if (p.op == PortOp::ReadStatus) {
      h.push_back(-2);
      continue;
    }
    const int now = data << 4 | control;
    if (now != last) h.push_back(now);
    last = now;
  }
  return h;
}

std::vector<Fault> FaultsOf(std::span<const PortStep> s, std::size_t end) {
  std::vector<Fault> faults;
  for (std::size_t i = 0; i < end; ++i) {
    if (s[i].op != PortOp::WriteData && s[i].op != PortOp::WriteControl) continue;
    faults.push_back({i, true, 0});
    const int lines = s[i].op == PortOp::WriteData ? 4 : 16;
    for (int v = 0; v < lines; ++v) {
      if (v != s[i].value) faults.push_back({i, false, static_cast<std::uint8_t>(v)});
    }
  }
  return faults;
}

std::string Describe(const Fault& f, std::span<const PortStep> s) {
  const char* what = s[f.position].op == PortOp::WriteData ? "data" : "control";
  return "step " + std::to_string(f.position) + " (" + what + " " + std::to_string(s[f.position].value) +
         (f.drop ? ") dropped" : ") changed to " + std::to_string(f.value));
}

// Random contents with none of the values the tables store, so a byte landing at a wrong address
// or a wrong byte always changes the image.
std::vector<std::uint8_t> BaseImage() {
  std::vector<std::uint8_t> image(kSize);
  std::mt19937 rng(99);
  for (auto& b : image) {
    do {
      b = static_cast<std::uint8_t>(rng());
    } while (b == 0x00 || b == 0xFF || b == 0xA5 || b == 0x5A || b == 0x69);
  }
  return image;
}

// After a fault the emulator is back in step within one operation.
void ExpectRecovers(World& w, std::vector<std::uint8_t> image) {
  w.link.EmuWriteByte(0x69, 0x0777);
  w.link.EmuWriteByte(0x69, 0x0777);
  EXPECT_EQ(w.Read(0x0777), 0x69);
  image[0x0777] = 0x69;
  EXPECT_TRUE(w.memory == image);
}

struct WriteCase {
  std::uint8_t value;
  std::int32_t address;
};

TEST(LinkDeviceFaults, EveryWrongAccessOfAWriteShows) {
  const std::vector<std::uint8_t> base = BaseImage();
  const WriteCase cases[] = {{0xA5, 0x1C3F0}, {0x5A, 0x0A55A}, {0x00, 0x1FFFF}, {0xFF, 0x00000}};
  for (const WriteCase& c : cases) {
    const WriteSequence good = BuildWriteSequence(c.value, c.address);
    const std::vector<int> goodPins = PinHistory({good.begin(), good.end()});
    std::vector<std::uint8_t> expected = base;
    expected[c.address] = c.value;
    for (const Fault& f : FaultsOf(good, good.size())) {
      SCOPED_TRACE("write " + std::to_string(c.value) + " at " + std::to_string(c.address) + ", " +
                   Describe(f, good));
      World w(base);
      w.link.EmuWriteByte(0x69, 0x1234);  // a finished operation before, as in a real load
      w.memory[0x1234] = base[0x1234];
      const std::vector<PortStep> bad = Apply(good, f);
      w.port.Run(bad, nullptr);
      const bool imageRight = w.memory == expected;
      const bool readRight = w.Read(c.address) == c.value;
      if (PinHistory(bad) == goodPins) {
        // In a write only a data value that repeats its predecessor can vanish unseen.
        std::uint8_t before = 0x03;  // left by the warm-up write
        for (std::size_t i = 0; i < f.position; ++i) {
          if (good[i].op == PortOp::WriteData) before = good[i].value;
        }
        EXPECT_TRUE(f.drop && good[f.position].op == PortOp::WriteData &&
                    good[f.position].value == before);
        EXPECT_TRUE(imageRight && readRight) << "a fault the pins cannot see changed the outcome";
      } else {
        EXPECT_FALSE(imageRight && readRight) << "fault went unnoticed";
      }
      ExpectRecovers(w, w.memory);
      if (HasFailure()) return;
    }
  }
}

TEST(LinkDeviceFaults, EveryWrongAccessOfAReadBeforeItsLastSampleShows) {
  std::vector<std::uint8_t> base = BaseImage();
  const std::int32_t address = 0x1A55A;
  base[address] = 0x5A;  // alternating enough that a lost or extra clock changes the byte, last bit 0
  const ReadSequence good = BuildReadSequence(address);
  const std::vector<int> goodPins = PinHistory({good.begin(), good.end()});
  std::size_t lastSample = 0;
  for (std::size_t i = 0; i < good.size(); ++i) {
    if (good[i].op == PortOp::ReadStatus) lastSample = i;
  }
  // The read-back clock after the last sample and the final write show in no sample.
  for (const Fault& f : FaultsOf(good, lastSample)) {
    SCOPED_TRACE(Describe(f, good));
    World w(base);
    w.link.EmuWriteByte(0x69, 0x1234);
    w.memory[0x1234] = base[0x1234];
    const std::vector<PortStep> bad = Apply(good, f);
    std::uint8_t status[8] = {};
    w.port.Run(bad, status);
    // A read stores nothing, unless the fault turned the turn-around into a closing step: then
    // it is a write of the zero byte the read shifted in.
    std::vector<std::uint8_t> asWrite = base;
    asWrite[address] = 0x00;
    const bool closing = !f.drop && (f.value & 0x04) && good[f.position].op == PortOp::WriteControl;
    EXPECT_TRUE(w.memory == base || (closing && w.memory == asWrite)) << "a read sequence stored something";
    const bool right = AssembleReadByte(status) == 0x5A;
    if (PinHistory(bad) == goodPins) {
      EXPECT_TRUE(right);
    } else {
      EXPECT_FALSE(right) << "fault went unnoticed";
    }
    ExpectRecovers(w, w.memory);
    if (HasFailure()) return;
  }
}

// Leftovers of a cut-off operation never mix with the next one into a store, and the next one
// is stored.
TEST(LinkDeviceFaults, CutOffOperationsNeverStoreAndTheNextFrameWorks) {
  const std::vector<std::uint8_t> base = BaseImage();
  const WriteSequence good = BuildWriteSequence(0xA5, 0x1C3F0);
  for (std::size_t cut = 1; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    World w(base);
    w.port.Run(std::span<const PortStep>(good.data(), cut), nullptr);
    w.port.Run(good, nullptr);
    EXPECT_EQ(w.memory[0x1C3F0], 0xA5);
    w.memory[0x1C3F0] = base[0x1C3F0];
    EXPECT_TRUE(w.memory == base);
    ExpectRecovers(w, base);
    if (HasFailure()) return;
  }
}


// ------------------------------------------------------------------------------------------
// Whatever the lines were left at. The link never sets the port up: its first operation starts
// from what the kernel's claim (control 0x0C, 0x1C with an interrupt line), a BIOS printer
// initialisation or an interrupted operation left. Each case runs twice, once as the port
// backend hands frames over (Execute, one whole frame per operation) and once one register
// access at a time; both must store the byte and read it back, and agree to the last bit.

struct TwoDecoders {
  explicit TwoDecoders(const std::vector<std::uint8_t>& image)
      : fastMemory(image), slowMemory(image) {}
  std::vector<std::uint8_t> fastMemory, slowMemory;
  EmulatorDevice fast{fastMemory.data()}, slow{slowMemory.data()};

  void Steps(std::span<const PortStep> steps) {
    std::uint8_t fastStatus[8] = {}, slowStatus[8] = {};
    fast.Execute(steps, fastStatus);
    StepByStep(slow, steps, slowStatus);
  }
  void Write(std::uint8_t value, std::int32_t address) {
    const WriteSequence s = BuildWriteSequence(value, address);
    fast.Execute(s, nullptr);
    StepByStep(slow, s, nullptr);
  }
  // The byte each decoder read back; differing Busy samples count as different bytes.
  std::pair<int, int> Read(std::int32_t address) {
    const ReadSequence s = BuildReadSequence(address);
    std::uint8_t fastStatus[8] = {}, slowStatus[8] = {};
    fast.Execute(s, fastStatus);
    StepByStep(slow, s, slowStatus);
    const bool same = std::equal(fastStatus, fastStatus + 8, slowStatus);
    return {AssembleReadByte(fastStatus), same ? AssembleReadByte(slowStatus) : -1};
  }
};

// What came before the lines were set: nothing (power-up), a finished write, a finished read.
enum class Before { PowerUp, Write, Read };

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(LinkDeviceFromAnyState, EveryControlValueLeftOnThePortStoresTheFirstWrite) {
  const std::vector<std::uint8_t> base = BaseImage();
  constexpr std::int32_t kAddress = 0x1C3F0, kOther = 0x0F00D;
  constexpr std::uint8_t kValue = 0xA5;
  std::vector<std::string> failed;
  for (unsigned control = 0x00; control <= 0x1F; ++control) {
    for (const std::uint8_t data : {0x00, 0x03, 0xFF}) {
      for (const Before before : {Before::PowerUp, Before::Write, Before::Read}) {
        for (const bool readFirst : {false, true}) {
          TwoDecoders d(base);
          std::vector<std::uint8_t> expected = base;
          if (before == Before::Write) {
            d.Write(0x5A, kOther);
            expected[kOther] = 0x5A;
          }
          if (before == Before::Read) d.Read(kOther);
          // Left on the lines by someone else, as single register writes.
          const PortStep left[] = {{PortOp::WriteData, data},
                                   {PortOp::WriteControl, static_cast<std::uint8_t>(control)}};
          d.Steps(left);
          const std::uint64_t bulk = d.fast.FramesInBulk();
          std::pair<int, int> first{base[kAddress], base[kAddress]};
          if (readFirst) first = d.Read(kAddress);
          d.Write(kValue, kAddress);
          const std::pair<int, int> back = d.Read(kAddress);
          expected[kAddress] = kValue;
          const bool stored = back == std::pair<int, int>{kValue, kValue} &&
                              first == std::pair<int, int>{base[kAddress], base[kAddress]} &&
                              d.fastMemory == expected && d.slowMemory == expected;
          // Whole frames go the whole-frame way whatever the lines were left at.
          const bool inBulk = d.fast.FramesInBulk() == bulk + (readFirst ? 3 : 2);
          if (!stored || !inBulk) {
            failed.push_back("control " + ByteToHex(static_cast<std::uint8_t>(control)) + " data " + ByteToHex(static_cast<std::uint8_t>(data)) + " after " +
                             (before == Before::PowerUp ? "power-up"
                              : before == Before::Write ? "a write"
                                                        : "a read") +
                             (readFirst ? ", read first" : "") +
                             (stored ? ": not in bulk" : ": lost"));
          }
        }
      }
    }
  }
  EXPECT_TRUE(failed.empty()) << failed.size() << " cases lost a byte or disagreed:\n"
                              << Lines(failed);
}

// Every cut point of a write and of a read: the first k steps of the sequence, then a whole
// write and a read of another address. The cut operation may be lost; nothing else is, and it
// stores nothing anywhere.
TEST(LinkDeviceFromAnyState, AnInterruptedOperationLosesAtMostItself) {
  const std::vector<std::uint8_t> base = BaseImage();
  constexpr std::int32_t kCutAddress = 0x0ABCD, kAddress = 0x1C3F0;
  constexpr std::uint8_t kValue = 0xA5;
  const WriteSequence write = BuildWriteSequence(0x69, kCutAddress);
  const ReadSequence read = BuildReadSequence(kCutAddress);
  struct Cut {
    const char* what;
    std::span<const PortStep> steps;
  };
  std::vector<std::string> failed;
  for (const Cut& cut : {Cut{"write", write}, Cut{"read", read}}) {
    for (std::size_t k = 0; k < cut.steps.size(); ++k) {
      TwoDecoders d(base);
      d.Write(0x5A, 0x01234);  // a finished operation first, as in a real load
      std::vector<std::uint8_t> expected = base;
      expected[0x01234] = 0x5A;
      d.Steps(cut.steps.first(k));
      const std::uint64_t bulk = d.fast.FramesInBulk();
      d.Write(kValue, kAddress);
      expected[kAddress] = kValue;
      const std::pair<int, int> back = d.Read(kAddress);
      const bool stored = back == std::pair<int, int>{kValue, kValue} && d.fastMemory == expected &&
                          d.slowMemory == expected;
      if (!stored || d.fast.FramesInBulk() != bulk + 2) {
        failed.push_back(std::string(cut.what) + " cut after " + std::to_string(k) + " steps" +
                         (stored ? ": not in bulk" : ": lost"));
      }
    }
  }
  EXPECT_TRUE(failed.empty()) << failed.size() << " cut points lost the next write:\n"
                              << Lines(failed);
}

// Any mess of register writes before (random values on the lines, pieces of real operations
// spliced in): the next whole write is stored and reads back, the same both ways, in bulk.
TEST(LinkDeviceFromAnyState, AnyLineActivityBeforeAWholeWriteLeavesItWhole) {
  std::mt19937 rng(14);
  auto piece = [&](std::span<const PortStep> s) {
    const std::size_t from = rng() % s.size();
    return s.subspan(from, rng() % (s.size() - from));
  };
  for (int i = 0; i < 3000; ++i) {
    std::vector<PortStep> before;
    for (int k = static_cast<int>(rng() % 40); k > 0; --k) {
      const PortOp op = rng() % 2 ? PortOp::WriteData : PortOp::WriteControl;
      before.push_back({op, static_cast<std::uint8_t>(rng() & 0x1F)});
    }
    const auto otherAddress = static_cast<std::int32_t>(rng() & 0x1FFFF);
    const WriteSequence otherWrite = BuildWriteSequence(static_cast<std::uint8_t>(rng()), otherAddress);
    const ReadSequence otherRead = BuildReadSequence(otherAddress);
    for (const std::span<const PortStep> s :
         {std::span<const PortStep>(otherWrite), std::span<const PortStep>(otherRead)}) {
      if (rng() % 2) continue;
      const std::span<const PortStep> p = piece(s);
      const std::size_t at = before.empty() ? 0 : rng() % before.size();
      before.insert(before.begin() + static_cast<std::ptrdiff_t>(at), p.begin(), p.end());
    }
    TwoDecoders d(std::vector<std::uint8_t>(kSize, 0x11));
    d.Steps(before);  // may store what a spliced piece completes
    ASSERT_TRUE(d.fastMemory == d.slowMemory) << i;
    const auto value = static_cast<std::uint8_t>(rng());
    const auto address = static_cast<std::int32_t>(rng() & 0x1FFFF);
    std::vector<std::uint8_t> expected = d.fastMemory;
    expected[address] = value;
    const std::uint64_t bulk = d.fast.FramesInBulk();
    d.Write(value, address);
    ASSERT_EQ(d.Read(address), (std::pair<int, int>{value, value})) << i;
    ASSERT_TRUE(d.fastMemory == expected && d.slowMemory == expected) << i;
    ASSERT_EQ(d.fast.FramesInBulk(), bulk + 2) << i;
  }
}

}  // namespace
}  // namespace velda
