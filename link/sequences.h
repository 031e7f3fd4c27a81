#pragma once
// The register sequences of the link protocol as data. A write is 148 register writes and 100
// short delays; a read 170 writes, 8 status reads and 101 delays. They are the emulator's
// hardware interface: every value and the order are binding. The link patches a byte and an
// address into them (link.h); the simulated emulator recognises whole frames by them.
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/parallel_port.h"

namespace velda {

constexpr std::size_t kWriteSequenceSteps = 148 + 100;
constexpr std::size_t kReadSequenceSteps = 170 + 8 + 101;

using WriteSequence = std::array<PortStep, kWriteSequenceSteps>;
using ReadSequence = std::array<PortStep, kReadSequenceSteps>;

// One operation's sequence before a byte and an address go in: the steps, with every value bit
// they fill in 0, and per step the value bits they fill in (a read sends the byte 0).
template <std::size_t N>
struct SequenceTemplate {
  std::array<PortStep, N> steps{};
  std::array<std::uint8_t, N> varies{};
};

namespace sequence_detail {

constexpr std::size_t kClocks = 24;  // per shift

constexpr std::uint8_t kMainClock = 0x03;      // nStrobe and nAutoFd
constexpr std::uint8_t kUpperClock = 0x01;     // nStrobe
constexpr std::uint8_t kIdle = 0x00;
constexpr std::uint8_t kTransferPulse = 0x02;  // nAutoFd
constexpr std::uint8_t kClosing = 0x04;        // nInit high
constexpr std::uint8_t kSelected = 0x08;       // nSelectIn asserted
constexpr std::uint8_t kReadClock = 0x09;      // nStrobe with nSelectIn
constexpr std::uint8_t kTurnPulse = 0x0A;      // nAutoFd with nSelectIn

constexpr std::uint8_t kD0 = 0x01, kD1 = 0x02;

template <std::size_t N>
struct Builder {
  SequenceTemplate<N> t;
  std::size_t size = 0;

  constexpr void Put(PortOp op, std::uint8_t value = 0, std::uint8_t varies = 0) {
    t.steps[size] = PortStep{op, static_cast<std::uint8_t>(value & ~varies)};
    t.varies[size++] = varies;
  }
  constexpr void Data(std::uint8_t v, std::uint8_t varies = 0) { Put(PortOp::WriteData, v, varies); }
  constexpr void Control(std::uint8_t v) { Put(PortOp::WriteControl, v); }
  constexpr void Delay(int n = 1) {
    for (int i = 0; i < n; ++i) Put(PortOp::Delay);
  }
  constexpr void Read() { Put(PortOp::ReadStatus); }
  // Data, clock, two delays, end of clock.
  constexpr void ShiftClock(std::uint8_t data, std::uint8_t varies, std::uint8_t clock) {
    Data(data, varies);
    Control(clock);
    Delay(2);
    Control(kIdle);
  }
  // Main shift, transfer pulse and upper shift: the same for a write and a read. The main
  // clocks carry the serial bits on D0, the first of them address bit 16 on D1 too; the first
  // upper clock carries address bits 16 and 17, the others both lines high.
  constexpr void Address() {
    for (std::size_t k = 0; k < kClocks; ++k) ShiftClock(0, k == 0 ? kD0 | kD1 : kD0, kMainClock);
    Control(kTransferPulse);
    Control(kIdle);
    ShiftClock(0, kD0 | kD1, kUpperClock);
    for (std::size_t k = 1; k < kClocks; ++k) ShiftClock(kD0 | kD1, 0, kUpperClock);
  }
};

constexpr SequenceTemplate<kWriteSequenceSteps> MakeWriteTemplate() {
  Builder<kWriteSequenceSteps> b;
  b.Address();
  b.Control(kClosing);
  b.Delay(4);
  b.Control(kSelected);
  return b.size == kWriteSequenceSteps ? b.t : SequenceTemplate<kWriteSequenceSteps>{};
}

constexpr SequenceTemplate<kReadSequenceSteps> MakeReadTemplate() {
  Builder<kReadSequenceSteps> b;
  b.Address();
  // Turn-around: D0 falls, D1 pulses low, then nAutoFd alone with nSelectIn asserted.
  b.Control(kIdle);
  b.Delay(2);
  b.Data(kD1);
  b.Delay();
  b.Control(kIdle);
  b.Data(0x00);
  b.Data(kD1);
  b.Control(kTurnPulse);
  b.Delay(2);
  b.Control(kSelected);
  for (int bit = 0; bit < 8; ++bit) {  // sample first, then clock the next bit out
    b.Read();
    b.Control(kSelected);
    b.Control(kReadClock);
  }
  b.Control(kSelected);
  return b.size == kReadSequenceSteps ? b.t : SequenceTemplate<kReadSequenceSteps>{};
}

}  // namespace sequence_detail

inline constexpr SequenceTemplate<kWriteSequenceSteps> kWriteTemplate =
    sequence_detail::MakeWriteTemplate();
inline constexpr SequenceTemplate<kReadSequenceSteps> kReadTemplate =
    sequence_detail::MakeReadTemplate();

}  // namespace velda
