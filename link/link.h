#pragma once
#include <cstdint>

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
  explicit Link(ParallelPort* port = nullptr) : port_(port) {}
  void SetPort(ParallelPort* port) { port_ = port; }
  ParallelPort* Port() const { return port_; }

  void EmuWriteByte(std::uint8_t value, std::int32_t address);
  void EmuReadByte(std::uint8_t& value, std::int32_t address);

 private:
  ParallelPort* port_;
  // The sequences of the last operations: every call rewrites all of their data values, so
  // only those are written per byte (the hot path of a load).
  WriteSequence write_ = BuildWriteSequence(0, 0);
  ReadSequence read_ = BuildReadSequence(0);
};

}  // namespace velda
