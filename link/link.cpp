#include "link/link.h"

#include "core/runtime_failure.h"

namespace velda {
namespace {

constexpr std::size_t kClocks = 24;        // per shift
constexpr std::size_t kClockSteps = 5;     // data, clock, delay, delay, end of clock
constexpr std::size_t kMainStart = 0;
constexpr std::size_t kUpperStart = kMainStart + kClocks * kClockSteps + 2;  // after the transfer

constexpr std::uint8_t kMainClock = 0x03;   // nStrobe and nAutoFd
constexpr std::uint8_t kUpperClock = 0x01;  // nStrobe
constexpr std::uint8_t kIdle = 0x00;
constexpr std::uint8_t kTransferPulse = 0x02;  // nAutoFd
constexpr std::uint8_t kClosing = 0x04;        // nInit high
constexpr std::uint8_t kSelected = 0x08;       // nSelectIn asserted
constexpr std::uint8_t kReadClock = 0x09;      // nStrobe with nSelectIn
constexpr std::uint8_t kTurnPulse = 0x0A;      // nAutoFd with nSelectIn

template <std::size_t N>
struct Builder {
  std::array<PortStep, N> steps{};
  std::size_t size = 0;

  constexpr void Put(PortOp op, std::uint8_t value = 0) { steps[size++] = PortStep{op, value}; }
  constexpr void Data(std::uint8_t v) { Put(PortOp::WriteData, v); }
  constexpr void Control(std::uint8_t v) { Put(PortOp::WriteControl, v); }
  constexpr void Delay(int n = 1) {
    for (int i = 0; i < n; ++i) Put(PortOp::Delay);
  }
  constexpr void Read() { Put(PortOp::ReadStatus); }
  constexpr void ShiftClock(std::uint8_t data, std::uint8_t clock) {
    Data(data);
    Control(clock);
    Delay(2);
    Control(kIdle);
  }
  // Main shift, transfer pulse and upper shift: the same for a write and a read. The data of
  // the main clocks and of the first upper clock are patched in per byte.
  constexpr void Address() {
    for (std::size_t k = 0; k < kClocks; ++k) ShiftClock(0, kMainClock);
    Control(kTransferPulse);
    Control(kIdle);
    for (std::size_t k = 0; k < kClocks; ++k) ShiftClock(0x03, kUpperClock);
  }
};

constexpr WriteSequence MakeWriteTemplate() {
  Builder<kWriteSequenceSteps> b;
  b.Address();
  b.Control(kClosing);
  b.Delay(4);
  b.Control(kSelected);
  return b.size == kWriteSequenceSteps ? b.steps : WriteSequence{};
}

constexpr ReadSequence MakeReadTemplate() {
  Builder<kReadSequenceSteps> b;
  b.Address();
  // Turn-around: D0 falls, D1 pulses low, then nAutoFd alone with nSelectIn asserted.
  b.Control(kIdle);
  b.Delay(2);
  b.Data(0x02);
  b.Delay();
  b.Control(kIdle);
  b.Data(0x00);
  b.Data(0x02);
  b.Control(kTurnPulse);
  b.Delay(2);
  b.Control(kSelected);
  for (int bit = 0; bit < 8; ++bit) {  // sample first, then clock the next bit out
    b.Read();
    b.Control(kSelected);
    b.Control(kReadClock);
  }
  b.Control(kSelected);
  return b.size == kReadSequenceSteps ? b.steps : ReadSequence{};
}

constexpr WriteSequence kWriteTemplate = MakeWriteTemplate();
constexpr ReadSequence kReadTemplate = MakeReadTemplate();

template <std::size_t N>
constexpr std::size_t Count(const std::array<PortStep, N>& s, PortOp op) {
  std::size_t n = 0;
  for (const PortStep& p : s) n += p.op == op;
  return n;
}
static_assert(Count(kWriteTemplate, PortOp::WriteData) + Count(kWriteTemplate, PortOp::WriteControl) == 148);
static_assert(Count(kWriteTemplate, PortOp::Delay) == 100);
static_assert(Count(kReadTemplate, PortOp::WriteData) + Count(kReadTemplate, PortOp::WriteControl) == 170);
static_assert(Count(kReadTemplate, PortOp::ReadStatus) == 8);
static_assert(Count(kReadTemplate, PortOp::Delay) == 101);

// The patched positions are the data writes of the main clocks and of the first upper clock.
template <std::size_t N>
constexpr bool PatchesData(const std::array<PortStep, N>& s) {
  for (std::size_t k = 0; k < kClocks; ++k) {
    if (s[kMainStart + k * kClockSteps].op != PortOp::WriteData) return false;
    if (s[kMainStart + k * kClockSteps + 1] != PortStep{PortOp::WriteControl, kMainClock}) return false;
  }
  return s[kUpperStart].op == PortOp::WriteData &&
         s[kUpperStart + 1] == PortStep{PortOp::WriteControl, kUpperClock};
}
static_assert(PatchesData(kWriteTemplate) && PatchesData(kReadTemplate));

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
  WriteSequence s = kWriteTemplate;
  Patch(s, value, address);
  return s;
}

ReadSequence BuildReadSequence(std::int32_t address) {
  ReadSequence s = kReadTemplate;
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
