#pragma once
// The emulator's side of the printer-port cable: which register bit drives which pin, and what
// a change of the control lines means to the emulator. Private to the device.
#include <array>
#include <cstdint>

namespace velda::device {

// Wiring: which register bit drives which connector pin, and whether the port inverts it. This
// is the only place that knows the inverted lines; everything else works on pin levels.
struct Wire {
  std::uint8_t bit;
  bool inverted;  // register bit 1 gives a low pin
};

constexpr Wire kStrobeWire{0, true};    // nStrobe, pin 1
constexpr Wire kAutoFdWire{1, true};    // nAutoFd, pin 14
constexpr Wire kInitWire{2, false};     // nInit, pin 16
constexpr Wire kSelectInWire{3, true};  // nSelectIn, pin 17
constexpr Wire kD0Wire{0, false};       // D0, pin 2
constexpr Wire kD1Wire{1, false};       // D1, pin 3
constexpr Wire kBusyWire{7, true};      // Busy, pin 11: status bit 7 reads 1 while the pin is low

constexpr bool PinHigh(std::uint8_t reg, Wire w) {
  return (((reg >> w.bit) & 1) != 0) != w.inverted;
}

// The two data lines as levels, D1:D0 (1 = high). D2..D7 are not wired to the emulator.
constexpr std::uint8_t DataLines(std::uint8_t reg) {
  return static_cast<std::uint8_t>((PinHigh(reg, kD1Wire) ? 2 : 0) | (PinHigh(reg, kD0Wire) ? 1 : 0));
}

// The data lines as register bits, and DataLines as one XOR and AND for the hot paths.
constexpr std::uint8_t kD0Line = 1 << kD0Wire.bit, kD1Line = 1 << kD1Wire.bit;
constexpr std::uint8_t kDataInvert =
    static_cast<std::uint8_t>((kD0Wire.inverted ? 1 << kD0Wire.bit : 0) | (kD1Wire.inverted ? 1 << kD1Wire.bit : 0));
static_assert(kD0Wire.bit == 0 && kD1Wire.bit == 1, "history packs D1:D0 as register bits 1:0");
static_assert(DataLines(0x01) == 1 && DataLines(0x02) == 2 && DataLines(0x0C) == 0);

// The status register a Busy pin level gives; the other status lines are not wired and read as
// an idle port shows them (all 1).
constexpr std::uint8_t StatusFor(bool busyHigh) {
  const std::uint8_t others = static_cast<std::uint8_t>(~(1u << kBusyWire.bit));
  const bool bit = busyHigh != kBusyWire.inverted;
  return static_cast<std::uint8_t>(others | (bit ? 1u << kBusyWire.bit : 0));
}

// ---------------------------------------------------------------------------------------------
// What a change of the control lines means to the emulator. Indexed by old and new control
// value (bits 0..3 each), built from the pin levels above.
//
// The shift clocks take the data lines at their trailing edge, when the clock lines go high
// again: the link holds the data steady over the whole pulse, and a clock line already low when
// an operation begins (left so by a claim, a BIOS or a cut-off operation) still clocks the
// first bit at the end of its pulse. A shift clock going low does nothing yet. The read-back
// clock moves Busy on as nStrobe falls, since the PC samples Busy just before it.
enum Action : std::uint8_t {
  kIdle,         // no line changed
  kLinesMoved,   // lines changed, nothing clocked: a clock going low, a read clock's end
  kMainClock,    // nStrobe and nAutoFd rose together, nSelectIn high: a main-shift clock
  kUpperClock,   // nStrobe rose alone, nSelectIn high: an upper-shift clock
  kReadClock,    // nStrobe fell alone, nSelectIn asserted
  kAutoFdDown,   // first half of a lone nAutoFd pulse, nSelectIn high
  kTurnBegin,    // first half of a lone nAutoFd pulse that asserts nSelectIn with it
  kTransfer,     // nAutoFd rose alone, nSelectIn high
  kTurnAround,   // nAutoFd rose alone, nSelectIn asserted
  kCloseBegin,   // nInit rose alone
  kCommit,       // nInit fell as nSelectIn was asserted
  kStray,        // any other clock edge or nInit movement
};

struct Lines {
  bool strobe, autoFd, init, selectIn;  // true = pin high
};

constexpr Lines LinesOf(std::uint8_t control) {
  return {PinHigh(control, kStrobeWire), PinHigh(control, kAutoFdWire), PinHigh(control, kInitWire),
          PinHigh(control, kSelectInWire)};
}

constexpr std::uint8_t Classify(std::uint8_t oldControl, std::uint8_t newControl) {
  const Lines o = LinesOf(oldControl), n = LinesOf(newControl);
  if (o.strobe == n.strobe && o.autoFd == n.autoFd && o.init == n.init && o.selectIn == n.selectIn) {
    return kIdle;
  }
  const bool strobeHigh = o.strobe && n.strobe, autoFdHigh = o.autoFd && n.autoFd;
  const bool selectHigh = o.selectIn && n.selectIn, selectLow = !o.selectIn && !n.selectIn;
  if (o.init != n.init) {  // the closing step, with every other line still
    if (n.init && strobeHigh && autoFdHigh && selectHigh) return kCloseBegin;
    if (!n.init && strobeHigh && autoFdHigh && o.selectIn && !n.selectIn) return kCommit;
    return kStray;
  }
  if (n.init) return kStray;  // nInit is high only for the closing step
  const bool strobeRose = !o.strobe && n.strobe, autoFdRose = !o.autoFd && n.autoFd;
  const bool strobeFell = o.strobe && !n.strobe, autoFdFell = o.autoFd && !n.autoFd;
  if (strobeRose || autoFdRose) {  // trailing edges
    if (strobeRose && autoFdRose && selectHigh) return kMainClock;
    if (strobeRose && autoFdHigh && selectHigh) return kUpperClock;
    if (strobeRose && autoFdHigh && selectLow) return kLinesMoved;
    if (autoFdRose && strobeHigh && selectHigh) return kTransfer;
    if (autoFdRose && strobeHigh && selectLow) return kTurnAround;
    return kStray;
  }
  if (strobeFell || autoFdFell) {  // leading edges
    if (strobeFell && autoFdHigh && selectLow) return kReadClock;
    if (autoFdFell && strobeHigh && selectHigh) return kAutoFdDown;
    if (autoFdFell && strobeHigh && o.selectIn && !n.selectIn) return kTurnBegin;
    // A shift clock going low; nSelectIn may be released with it (the first clock of an
    // operation after the lines were left selected).
    return n.selectIn ? kLinesMoved : kStray;
  }
  return n.selectIn ? kLinesMoved : kStray;  // nSelectIn alone
}

constexpr std::array<std::uint8_t, 256> MakeTransitions() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned o = 0; o < 16; ++o) {
    for (unsigned n = 0; n < 16; ++n) {
      table[o << 4 | n] = Classify(static_cast<std::uint8_t>(o), static_cast<std::uint8_t>(n));
    }
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kTransitions = MakeTransitions();

// The protocol's own transitions decode as intended.
static_assert(kTransitions[0x08 << 4 | 0x03] == kLinesMoved);
static_assert(kTransitions[0x00 << 4 | 0x03] == kLinesMoved);
static_assert(kTransitions[0x03 << 4 | 0x00] == kMainClock);
static_assert(kTransitions[0x00 << 4 | 0x02] == kAutoFdDown);
static_assert(kTransitions[0x02 << 4 | 0x00] == kTransfer);
static_assert(kTransitions[0x00 << 4 | 0x01] == kLinesMoved);
static_assert(kTransitions[0x01 << 4 | 0x00] == kUpperClock);
static_assert(kTransitions[0x00 << 4 | 0x04] == kCloseBegin);
static_assert(kTransitions[0x04 << 4 | 0x08] == kCommit);
static_assert(kTransitions[0x00 << 4 | 0x0A] == kTurnBegin);
static_assert(kTransitions[0x0A << 4 | 0x08] == kTurnAround);
static_assert(kTransitions[0x08 << 4 | 0x09] == kReadClock);
static_assert(kTransitions[0x09 << 4 | 0x08] == kLinesMoved);
static_assert(kTransitions[0x08 << 4 | 0x08] == kIdle);

}  // namespace velda::device
