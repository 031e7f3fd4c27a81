#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/parallel_port.h"
#include "link/sequences.h"

namespace velda {

// The register sequence that stores value at address (bits 0..17 of it reach the wire).
WriteSequence BuildWriteSequence(std::uint8_t value, std::int32_t address);
// The register sequence that reads the byte at address back over Busy.
ReadSequence BuildReadSequence(std::int32_t address);
// The byte a read assembles from its eight status samples, first sample the MSB.
std::uint8_t AssembleReadByte(const std::uint8_t* status);

// EmuWriteByte / EmuReadByte over one port. The port can be changed between operations; it
// takes effect with the next one.
class Link {
 public:
  explicit Link(ParallelPort* port = nullptr);
  void SetPort(ParallelPort* port) { port_ = port; }
  ParallelPort* Port() const { return port_; }

  void EmuWriteByte(std::uint8_t value, std::int32_t address);
  // EmuWriteByte of each value in turn, at address, address + 1 and on.
  void EmuWriteBytes(std::span<const std::uint8_t> values, std::int32_t address);
  void EmuReadByte(std::uint8_t& value, std::int32_t address);

 private:
  // A sequence as the last operation of its kind left it, and what its varying pieces carry.
  // Only the pieces whose byte or address bits differ from the last operation's are rewritten,
  // in whole 16-byte pieces, so a backend's 16-byte loads are forwarded from these stores.
  template <std::size_t N>
  struct Kept {
    alignas(16) std::array<PortStep, N> steps;
    std::uint32_t high;  // address bits 8 to 17: the first group of main clocks, the upper shift
    std::uint8_t value;  // the last group
  };
  template <std::size_t N>
  static void Rewrite(Kept<N>& kept, std::uint8_t value, std::int32_t address);

  ParallelPort* port_;
  Kept<kWriteSequenceSteps> write_;
  Kept<kReadSequenceSteps> read_;
};

}  // namespace velda
