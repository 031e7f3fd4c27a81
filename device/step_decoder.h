#pragma once
// The step decoder: the emulator's shift registers, latch and Busy, moved on by one register
// access at a time. Private to the device.
//
// How it decodes (levels and edges only, never register values):
// - shift clocks take D0 and D1 at their trailing edge, as the clock lines rise again (the link
//   holds the data steady over the pulse, so a clock line left low before an operation still
//   clocks its first bit right);
// - main-shift clock: nStrobe and nAutoFd rise together (nSelectIn high, nInit low): D0 and D1
//   enter the main and companion shift registers;
// - a frame begins with the first main clock after any other line activity: it clears the
//   latch and the upper shift, and stops what Busy presents; what came before (a cut-off
//   operation, lines left by a claim or a BIOS) is forgotten there;
// - upper-shift clock: nStrobe rises with nAutoFd high (nSelectIn high, nInit low);
// - transfer pulse: nAutoFd falls and rises alone while nStrobe stays high: when at least 24
//   main clocks came since the lines last did anything else and the later 23 of the last 24 had
//   D1 low, the complemented main register gives address bits 0-15 and the data byte, the
//   companion's first bit address bit 16 (more than 24 are a cut-off operation's clocks and a
//   whole shift after them);
// - closing step: nInit rises alone, then falls as nSelectIn is asserted: stores the byte
//   when the latch is valid and the upper shift was exactly 24 clocks of all ones but its
//   first (D0 = NOT address bit 16, D1 = NOT address bit 17; bit-17 addresses are dropped);
// - read turn-around: after an upper shift as above (and a main shift carrying the byte 0x00),
//   D0 falls and D1 pulses low, then nAutoFd pulses alone, asserting nSelectIn as it falls:
//   the addressed byte (0xFF at bit-17 addresses) is put on Busy MSB first, and each nStrobe
//   fall with nSelectIn asserted moves to the next bit;
// - any other clock edge or nInit movement breaks the frame: nothing is stored or presented
//   until the next frame begins. With nothing presented Busy reads as 1 bits.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/parallel_port.h"
#include "device/emulator_device.h"
#include "device/wiring.h"

namespace velda::device {

// Shift registers hold the D1:D0 pair of each clock, newest in the low bits; after 24 clocks the
// first clock's pair is in bits 47:46.
constexpr std::uint32_t kClocksPerShift = 24;
constexpr std::uint64_t kLaterD0 = 0x0000155555555555ull;  // D0 of clocks 2..24
constexpr std::uint64_t kLaterD1 = kLaterD0 << 1;            // D1 of clocks 2..24
constexpr unsigned kFirstD0 = 2 * kClocksPerShift - 2, kFirstD1 = kFirstD0 + 1;

// The D0 bits of the last 24 clocks, first clock in bit 23.
constexpr std::uint32_t D0Bits(std::uint64_t pairs) {
  std::uint64_t x = pairs & 0x5555555555555555ull;
  x = (x | (x >> 1)) & 0x3333333333333333ull;
  x = (x | (x >> 2)) & 0x0F0F0F0F0F0F0F0Full;
  x = (x | (x >> 4)) & 0x00FF00FF00FF00FFull;
  x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
  x = (x | (x >> 16)) & 0x00000000FFFFFFFFull;
  return static_cast<std::uint32_t>(x) & 0xFFFFFF;
}
static_assert(D0Bits(0x0000400000000001ull) == 0x800001);

// The upper shift that closes a frame: 24 clocks, all lines high but at the first clock, whose
// D0 must be the complement of the latched address bit 16. Gives D1 of the first clock, the
// complement of address bit 17.
inline bool UpperShiftValid(const EmulatorDevice::State& s, bool& d1First) {
  // A main clock after the transfer began a new frame and took the latch with it.
  if (!s.latchValid || s.broken || s.upperClocks != kClocksPerShift) return false;
  const std::uint64_t later = kLaterD0 | kLaterD1;
  if ((s.upperShift & later) != later) return false;
  const bool d0First = (s.upperShift >> kFirstD0) & 1;
  const bool bit16 = (s.latchAddress >> 16) & 1;
  if (d0First == bit16) return false;
  d1First = (s.upperShift >> kFirstD1) & 1;
  return true;
}

// The data lines of the turn-around, newest first, counting only changes: D0 fell (3 -> 2),
// then D1 pulsed low (2 -> 0 -> 2).
constexpr bool TurnAroundSeen(std::uint64_t history) {
  constexpr std::uint8_t kExpected[] = {2, 0, 2, 3};
  std::size_t matched = 0;
  std::uint8_t last = 0xFF;
  for (int i = 0; i < 32 && matched < 4; ++i, history >>= 2) {
    const std::uint8_t lines = history & 3;
    if (lines == last) continue;
    if (lines != kExpected[matched]) return false;
    last = lines;
    ++matched;
  }
  return matched == 4;
}

// A frame begins with the first main clock after any other line activity: whatever came before
// (a cut-off operation, lines left by someone else) is forgotten there.
inline void BeginFrame(EmulatorDevice::State& s) {
  s.mainShift = 0;
  s.mainClocks = 0;
  s.upperShift = 0;
  s.upperClocks = 0;
  s.latchValid = false;
  s.broken = false;
  s.busy = 0xFFFF;
}

// The pulses. Each takes the half pulse that was pending before it.
[[gnu::always_inline]] inline void Transfer(EmulatorDevice::State& s, std::uint8_t pending) {
  if (pending != kAutoFdDown) {
    s.broken = true;
    s.mainClocks = 0;
    return;
  }
  const std::uint32_t serial = ~D0Bits(s.mainShift) & 0xFFFFFF;  // D0 carries the complement
  // The last 24 main clocks, all since the lines last did anything else; a run of main clocks
  // longer than 24 is a cut-off operation's clocks followed by a whole shift.
  s.latchValid = !s.broken && s.mainClocks >= kClocksPerShift && (s.mainShift & kLaterD1) == 0;
  s.mainClocks = 0;
  s.latchAddress = (serial >> 8) | static_cast<std::uint32_t>(((s.mainShift >> kFirstD1) & 1) << 16);
  s.latchValue = static_cast<std::uint8_t>(serial);
  s.upperShift = 0;
  s.upperClocks = 0;
}

// store is null on a device that may only read its memory: there the byte goes nowhere, and
// the device says so.
[[gnu::always_inline]] inline void Commit(EmulatorDevice::State& s, std::uint8_t pending,
                                          std::uint8_t* store) {
  bool d1First = false;
  if (pending == kCloseBegin && UpperShiftValid(s, d1First) && d1First) {
    if (store != nullptr) {
      store[s.latchAddress] = s.latchValue;
    } else {
      s.storeRefused = true;
    }
  }
  if (pending != kCloseBegin) s.broken = true;
  s.latchValid = false;
}

[[gnu::always_inline]] inline void TurnBegin(EmulatorDevice::State& s) {
  // The data lines have made their turn-around moves before nAutoFd goes down.
  if (TurnAroundSeen(s.dataHistory)) {
    s.pending = kTurnBegin;
  } else {
    s.broken = true;
  }
}

[[gnu::always_inline]] inline void TurnAround(EmulatorDevice::State& s, std::uint8_t pending,
                                              const std::uint8_t* memory, bool turnSeen) {
  bool d1First = false;
  // A read shifts a zero data byte; anything else is not a read sequence.
  if (pending == kTurnBegin && s.latchValue == 0 && turnSeen &&
      UpperShiftValid(s, d1First)) {
    const std::uint8_t byte = d1First ? memory[s.latchAddress] : 0xFF;
    s.busy = static_cast<std::uint16_t>(byte << 8 | 0xFF);
  }
  if (pending != kTurnBegin) s.broken = true;
  s.latchValid = false;
}

// Whether an action ends a run of main clocks. Only lines going low and the first half of the
// transfer pulse let it go on; the transfer takes the run's count itself before it ends it.
constexpr bool EndsMainRun(std::uint8_t action) {
  return action != kIdle && action != kLinesMoved && action != kMainClock &&
         action != kAutoFdDown && action != kTransfer;
}

// The actions that come a few times per frame, and faults; the step decoder's slow path.
[[gnu::noinline]] void SlowAction(EmulatorDevice::State& s, std::uint8_t action, DeviceMemory memory);

inline std::uint8_t BusyStatus(const EmulatorDevice::State& s) {
  // The device pulls Busy low for a 1 bit; with nothing presented (all 1s) it is low too.
  return StatusFor(!(s.busy & 0x8000));
}

// ---------------------------------------------------------------------------------------------
// The step decoder: the hot part of State in locals (registers), the rest handed to SlowAction.
// Members would be reloaded after every store into memory (a byte store may alias anything).
class Decoder {
 public:
  explicit Decoder(EmulatorDevice::State& s, DeviceMemory memory) : state_(s), memory_(memory) {
    Load();
  }
  ~Decoder() { Flush(); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  [[gnu::always_inline]] void Data(std::uint8_t value) {
    history_ = (history_ << 2) | ((value ^ kDataInvert) & 3);
  }

  [[gnu::always_inline]] void Control(std::uint8_t value) {
    const std::uint8_t next = value & 0x0F;
    const std::uint8_t action = kTransitions[static_cast<unsigned>(control_) << 4 | next];
    control_ = next;
    // The actions of every shift clock stay inline; the first main clock of a frame does not.
    switch (action) {
      case kIdle:
        return;
      case kLinesMoved:
        state_.pending = 0;
        return;
      case kMainClock:
        if (mainClocks_ == 0) break;
        mainShift_ = (mainShift_ << 2) | (history_ & 3);
        ++mainClocks_;
        state_.pending = 0;
        return;
      case kUpperClock:
        upperShift_ = (upperShift_ << 2) | (history_ & 3);
        ++upperClocks_;
        mainClocks_ = 0;
        state_.pending = 0;
        return;
      default:
        break;
    }
    Flush();
    SlowAction(state_, action, memory_);
    Load();
  }

  [[gnu::always_inline]] std::uint8_t Status() const { return device::BusyStatus(state_); }

  void Flush() {
    state_.dataHistory = history_;
    state_.mainShift = mainShift_;
    state_.upperShift = upperShift_;
    state_.mainClocks = mainClocks_;
    state_.upperClocks = upperClocks_;
    state_.control = control_;
  }
  void Load() {
    history_ = state_.dataHistory;
    mainShift_ = state_.mainShift;
    upperShift_ = state_.upperShift;
    mainClocks_ = state_.mainClocks;
    upperClocks_ = state_.upperClocks;
    control_ = state_.control;
  }

 private:
  EmulatorDevice::State& state_;
  const DeviceMemory memory_;
  std::uint64_t history_ = 0, mainShift_ = 0, upperShift_ = 0;
  std::uint64_t mainClocks_ = 0;
  std::uint32_t upperClocks_ = 0;
  std::uint8_t control_ = 0;
};

// Any span, one step at a time: what Execute does with every span that is not a whole frame.
[[gnu::noinline]] void DecodeSteps(EmulatorDevice::State& state, DeviceMemory memory,
                                   std::span<const PortStep> steps, std::uint8_t* status);

}  // namespace velda::device
