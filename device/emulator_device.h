#pragma once
#include <cstdint>
#include <span>

#include "core/parallel_port.h"

namespace velda {

// The VELDA emulator as seen from the far side of the printer port, modelled at pin level.
// It sees only the levels the registers drive (nStrobe, nAutoFd, nInit, nSelectIn, D0, D1) and
// drives Busy; every protocol fault therefore shows as a wrong or missing store or read.
// Memory is kEmulatorSize bytes (131,072) supplied by the owner (an image file mapping, or a
// plain array).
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
// The device has no notion of time: short delays mean nothing to it. D2..D7 and control bits
// 4..7 are not wired to it.
//
// Speed: Execute takes a span that is exactly one whole write or read frame in bulk, whatever
// lines it starts from. The frames are the link's own sequence templates, every bit of every
// step as the link sends it but those its byte and address fill in (unwired lines and delay
// values too, so most of a frame is compared without a mask), checked at compile time to decode
// through the step decoder's transitions as the bulk code assumes. Every other span (the same
// frame at the pins with unwired bits set, say), and the single-register calls, go through the
// step decoder, with the same result.
// How Execute recognises whole frames: in 16-byte vectors (SSE2, where the build has it) or in
// 64-bit words. Same result; the choice is there so that tests hold both to the step decoder.
enum class FrameMatcher : std::uint8_t { Vector, Portable };

// The bytes a device reads, and where it stores: the same bytes, or nowhere on a device that
// may only read them.
struct DeviceMemory {
  const std::uint8_t* bytes;
  std::uint8_t* store;  // bytes, or null
};

class EmulatorDevice {
 public:
  explicit EmulatorDevice(std::uint8_t* memory, FrameMatcher matcher = FrameMatcher::Vector)
      : EmulatorDevice(DeviceMemory{memory, memory}, matcher) {}
  // A device over memory it may only read (an image claimed for reading): it holds nothing to
  // store through, so a write it decodes stores nothing, and StoreRefused tells of it.
  static EmulatorDevice ReadOnly(const std::uint8_t* memory,
                                 FrameMatcher matcher = FrameMatcher::Vector);

  // Register writes as the PC port receives them (raw register values).
  void WriteData(std::uint8_t value);
  void WriteControl(std::uint8_t value);
  // The status register as the PC port presents it: bit 7 is 1 while the Busy pin is low.
  std::uint8_t ReadStatus() const;

  // Executes a whole step sequence, as the port backend hands it over; the k-th ReadStatus
  // step stores into status[k]. Same effect as the single-register calls, much faster.
  void Execute(std::span<const PortStep> steps, std::uint8_t* status);

  // How many spans Execute took as whole frames. Tests hold the link's own sequences to it, so a
  // protocol change cannot quietly send every frame down the step decoder.
  std::uint64_t FramesInBulk() const { return framesInBulk_; }

  // A read-only device decoded a write (set for good): whoever drives it must not think it stored.
  bool StoreRefused() const { return state_.storeRefused; }

  // The decoder's state, all of it derived from pin activity since power-up.
  struct State {
    std::uint64_t dataHistory = 3;   // D1:D0 of every data write, newest in the low bits
    std::uint64_t mainShift = 0;     // D1:D0 pairs of the main clocks, newest in the low bits
    std::uint64_t upperShift = 0;    // D1:D0 pairs of the upper clocks
    std::uint64_t mainClocks = 0;    // in the current run of main clocks (never wraps)
    std::uint32_t upperClocks = 0;   // since the transfer pulse
    std::uint32_t latchAddress = 0;  // address bits 0..16 taken by the transfer pulse
    std::uint16_t busy = 0xFFFF;     // bits still to present on Busy, next in bit 15
    std::uint8_t control = 0x08;     // last control value (bits 0..3); idle lines at power-up
    std::uint8_t latchValue = 0;
    std::uint8_t pending = 0;        // a half pulse waiting for its second edge
    bool latchValid = false;
    bool broken = false;             // a stray edge since the frame began
    bool storeRefused = false;       // a write decoded with nowhere to store it
  };

 private:
  EmulatorDevice(DeviceMemory memory, FrameMatcher matcher) : memory_(memory), matcher_(matcher) {}

  DeviceMemory memory_;
  FrameMatcher matcher_;
  State state_;
  std::uint64_t framesInBulk_ = 0;
};

}  // namespace velda
