#include "link/link.h"

#include <bit>
#include <cstring>

#include "core/runtime_failure.h"

namespace velda {
namespace {

using sequence_detail::kClocks;
using sequence_detail::kMainClock;
using sequence_detail::kUpperClock;

constexpr std::size_t kClockSteps = 5;  // data, clock, delay, delay, end of clock
constexpr std::size_t kMainStart = 0;
constexpr std::size_t kUpperStart = kMainStart + kClocks * kClockSteps + 2;  // after the transfer

template <std::size_t N>
constexpr std::size_t Count(const SequenceTemplate<N>& t, PortOp op) {
  std::size_t n = 0;
  for (const PortStep& p : t.steps) n += p.op == op;
  return n;
}
static_assert(Count(kWriteTemplate, PortOp::WriteData) + Count(kWriteTemplate, PortOp::WriteControl) == 148);
static_assert(Count(kWriteTemplate, PortOp::Delay) == 100);
static_assert(Count(kReadTemplate, PortOp::WriteData) + Count(kReadTemplate, PortOp::WriteControl) == 170);
static_assert(Count(kReadTemplate, PortOp::ReadStatus) == 8);
static_assert(Count(kReadTemplate, PortOp::Delay) == 101);

// Patch writes the data of the main clocks and of the first upper clock, and exactly the bits
// the template marks as varying, so the marks hold for every sequence that goes out.
template <std::size_t N>
constexpr bool PatchesWhatVaries(const SequenceTemplate<N>& t) {
  for (std::size_t k = 0; k < kClocks; ++k) {
    if (t.steps[kMainStart + k * kClockSteps].op != PortOp::WriteData) return false;
    if (t.steps[kMainStart + k * kClockSteps + 1] != PortStep{PortOp::WriteControl, kMainClock}) return false;
  }
  if (t.steps[kUpperStart].op != PortOp::WriteData ||
      t.steps[kUpperStart + 1] != PortStep{PortOp::WriteControl, kUpperClock}) {
    return false;
  }
  for (std::size_t i = 0; i < N; ++i) {
    std::uint8_t patched = 0;
    if (i == kMainStart || i == kUpperStart) {
      patched = 0x03;
    } else if (i > kMainStart && i < kMainStart + kClocks * kClockSteps && (i - kMainStart) % kClockSteps == 0) {
      patched = 0x01;
    }
    if (t.varies[i] != patched) return false;
  }
  return true;
}
static_assert(PatchesWhatVaries(kWriteTemplate) && PatchesWhatVaries(kReadTemplate));

// The 25 values that depend on the byte and the address: the main clocks' data (D0 the
// complement of the serial bit M, L, value, MSB first; D1 address bit 16 at the first clock)
// and the upper shift's first data (D0 NOT bit 16, D1 NOT bit 17).
template <std::size_t N>
constexpr void Patch(std::array<PortStep, N>& s, std::uint8_t value, std::int32_t address) {
  const std::uint32_t a = static_cast<std::uint32_t>(address);
  const std::uint32_t serial = ((a & 0xFFFF) << 8) | value;  // M, L, value
  const std::uint32_t sent = ~serial;
#pragma GCC unroll 24
  for (std::size_t k = 0; k < kClocks; ++k) {
    s[kMainStart + k * kClockSteps].value = static_cast<std::uint8_t>((sent >> (kClocks - 1 - k)) & 1);
  }
  s[kMainStart].value |= static_cast<std::uint8_t>(((a >> 16) & 1) << 1);
  s[kUpperStart].value = static_cast<std::uint8_t>(~(a >> 16) & 3);
}

// The main shift as three groups of eight clocks, one serial byte each (M, L, value). A group
// is 40 steps, 80 bytes: five whole 16-byte pieces from a 16-byte boundary. The groups' steps
// are the same but for the serial bits, so one table of 256 groups serves all three.
constexpr std::size_t kGroupClocks = 8;
constexpr std::size_t kGroupSteps = kGroupClocks * kClockSteps;
constexpr std::size_t kGroups = kClocks / kGroupClocks;
using ClockGroup = std::array<PortStep, kGroupSteps>;
static_assert(sizeof(PortStep) == 2 && (kGroupSteps * sizeof(PortStep)) % 16 == 0);

template <std::size_t N>
constexpr bool GroupsAlike(const SequenceTemplate<N>& t) {
  for (std::size_t g = 0; g < kGroups; ++g) {
    for (std::size_t i = 0; i < kGroupSteps; ++i) {
      if (t.steps[kMainStart + g * kGroupSteps + i] != t.steps[kMainStart + i]) return false;
    }
  }
  return kMainStart % 8 == 0;
}
static_assert(GroupsAlike(kWriteTemplate) && GroupsAlike(kReadTemplate));

struct alignas(16) GroupTable {
  std::array<ClockGroup, 256> groups;
};

// Group b sends the complement of byte b on D0, MSB first (the first clock's D1 is added for
// the first group only).
constexpr GroupTable MakeGroupTable() {
  GroupTable t{};
  for (unsigned b = 0; b < 256; ++b) {
    for (std::size_t i = 0; i < kGroupSteps; ++i) t.groups[b][i] = kWriteTemplate.steps[kMainStart + i];
    for (std::size_t k = 0; k < kGroupClocks; ++k) {
      t.groups[b][k * kClockSteps].value = static_cast<std::uint8_t>((~b >> (kGroupClocks - 1 - k)) & 1);
    }
  }
  return t;
}
constexpr GroupTable kGroupTable = MakeGroupTable();

// The same sequences as Patch, piece by piece.
template <std::size_t N>
constexpr bool GroupsAsPatched(const SequenceTemplate<N>& t) {
  for (unsigned b = 0; b < 256; b += 17) {
    std::array<PortStep, N> s = t.steps;
    Patch(s, static_cast<std::uint8_t>(b), static_cast<std::int32_t>(b << 8 | b));
    for (std::size_t g = 1; g < kGroups; ++g) {
      for (std::size_t i = 0; i < kGroupSteps; ++i) {
        if (s[kMainStart + g * kGroupSteps + i] != kGroupTable.groups[b][i]) return false;
      }
    }
  }
  return true;
}
static_assert(GroupsAsPatched(kWriteTemplate) && GroupsAsPatched(kReadTemplate));

}  // namespace

template <std::size_t N>
void Link::Rewrite(Kept<N>& kept, std::uint8_t value, std::int32_t address) {
  PortStep* main = kept.steps.data() + kMainStart;
  const auto a = static_cast<std::uint32_t>(address);
  // M with address bits 16 and 17: the first group and the upper shift's first data; they change
  // once in 256 bytes of a load.
  const std::uint32_t high = (a >> 8) & 0x3FF;
  if (high != kept.high) {
    kept.high = high;
    std::memcpy(main, kGroupTable.groups[high & 0xFF].data(), sizeof(ClockGroup));
    main[0].value |= static_cast<std::uint8_t>(((a >> 16) & 1) << 1);
    kept.steps[kUpperStart].value = static_cast<std::uint8_t>(~(a >> 16) & 3);
  }
  // L changes with nearly every byte of a load, so it is not asked.
  std::memcpy(main + kGroupSteps, kGroupTable.groups[a & 0xFF].data(), sizeof(ClockGroup));
  if (value != kept.value) {
    kept.value = value;
    std::memcpy(main + 2 * kGroupSteps, kGroupTable.groups[value].data(), sizeof(ClockGroup));
  }
}

Link::Link(ParallelPort* port) : port_(port) {
  write_.steps = BuildWriteSequence(0, 0);
  write_.high = 0;
  write_.value = 0;
  read_.steps = BuildReadSequence(0);
  read_.high = 0;
  read_.value = 0;
}

WriteSequence BuildWriteSequence(std::uint8_t value, std::int32_t address) {
  WriteSequence s = kWriteTemplate.steps;
  Patch(s, value, address);
  return s;
}

ReadSequence BuildReadSequence(std::int32_t address) {
  ReadSequence s = kReadTemplate.steps;
  Patch(s, 0x00, address);
  return s;
}

namespace {

// Bit 7 of sample k moved to bit 63 - k by one multiply: each sample's bit lands on its own place
// in the top byte, and no two partial products meet there (checked for every byte below).
constexpr std::uint64_t kBusyBits = 0x8080808080808080ull;
constexpr std::uint64_t kGather = 0x8040201008040201ull;

constexpr std::uint8_t GatherBusy(std::uint64_t samples) {
  return static_cast<std::uint8_t>(((samples & kBusyBits) >> 7) * kGather >> 56);
}

constexpr bool GathersEveryByte() {
  for (unsigned b = 0; b < 256; ++b) {
    std::uint64_t samples = 0x7F7F7F7F7F7F7F7Full;  // the other status bits set, as a port reads
    for (unsigned k = 0; k < 8; ++k) samples |= std::uint64_t{(b >> (7 - k)) & 1} << (8 * k + 7);
    if (GatherBusy(samples) != b) return false;
  }
  return true;
}
static_assert(GathersEveryByte());

}  // namespace

std::uint8_t AssembleReadByte(const std::uint8_t* status) {
  std::uint64_t samples;
  std::memcpy(&samples, status, sizeof samples);
  if constexpr (std::endian::native == std::endian::little) {
    return GatherBusy(samples);
  } else {
    std::uint8_t value = 0;
    for (int k = 0; k < 8; ++k) value = static_cast<std::uint8_t>(value << 1 | (status[k] >> 7));
    return value;
  }
}

void Link::EmuWriteByte(std::uint8_t value, std::int32_t address) {
  if (!port_) throw RuntimeFailure(152, "no printer port selected for the emulator");
  Rewrite(write_, value, address);
  port_->Run(write_.steps, nullptr);
}

void Link::EmuWriteBytes(std::span<const std::uint8_t> values, std::int32_t address) {
  if (values.empty()) return;
  if (!port_) throw RuntimeFailure(152, "no printer port selected for the emulator");
  for (const std::uint8_t value : values) {
    Rewrite(write_, value, address++);
    port_->Run(write_.steps, nullptr);
  }
}

void Link::EmuReadByte(std::uint8_t& value, std::int32_t address) {
  if (!port_) throw RuntimeFailure(152, "no printer port selected for the emulator");
  Rewrite(read_, 0x00, address);
  std::uint8_t status[8] = {};
  port_->Run(read_.steps, status);
  value = AssembleReadByte(status);
}

}  // namespace velda
