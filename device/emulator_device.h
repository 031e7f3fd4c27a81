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
// A write frame of the link stores its byte (none at bit-17 addresses); a read frame puts the
// addressed byte (0xFF at bit-17 addresses) on Busy, MSB first, one bit a read clock. A frame
// begins with the first main clock after any other line activity, so what came before it (a
// cut-off operation, lines left by a claim or a BIOS) is forgotten there; a stray edge breaks
// it, and nothing is stored or presented until the next frame begins. With nothing presented
// Busy reads as 1 bits. The device has no notion of time: short delays mean nothing to it.
// D2..D7 and control bits 4..7 are not wired to it. Edge by edge: step_decoder.h.
//
// Execute takes a span that is exactly one of the link's whole frames in bulk, whatever lines
// it starts from, and every other span, and the single-register calls, step by step: the same
// result either way (frame_matcher.h, bulk_apply.cpp).
//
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
