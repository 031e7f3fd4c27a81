#include "link/link.h"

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
inline void Patch(std::array<PortStep, N>& s, std::uint8_t value, std::int32_t address) {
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

}  // namespace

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

std::uint8_t AssembleReadByte(const std::uint8_t* status) {
  std::uint8_t value = 0;
  for (int k = 0; k < 8; ++k) value = static_cast<std::uint8_t>(value << 1 | (status[k] >> 7));
  return value;
}

void Link::EmuWriteByte(std::uint8_t value, std::int32_t address) {
  if (!port_) throw RuntimeFailure(152, "no printer port selected for the emulator");
  Patch(write_, value, address);
  port_->Run(write_, nullptr);
}

void Link::EmuReadByte(std::uint8_t& value, std::int32_t address) {
  if (!port_) throw RuntimeFailure(152, "no printer port selected for the emulator");
  Patch(read_, 0x00, address);
  std::uint8_t status[8] = {};
  port_->Run(read_, status);
  value = AssembleReadByte(status);
}

}  // namespace velda
