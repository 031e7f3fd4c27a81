#pragma once
// A port wrapper that makes the device not read back what was written: it corrupts one data
// bit of a chosen write sequence on its way to the device, or inverts one Busy sample of a
// chosen read sequence on its way back. Which bit is picked comes from a seed, so a failing
// run can be repeated exactly.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/parallel_port.h"

namespace velda::test {

class FaultyPort : public ParallelPort {
 public:
  FaultyPort(ParallelPort& inner, std::uint32_t seed) : inner_(inner), rng_(seed) {}

  // The writeIndex-th write sequence (from 0) stores its byte with one bit inverted: one of the
  // eight data clocks sends the complement of its bit.
  void CorruptWrite(std::size_t writeIndex) {
    corruptWrite_ = writeIndex;
    corruptBit_ = static_cast<int>(rng_() % 8);
  }
  // The readIndex-th read sequence (from 0) sees one of its eight Busy samples inverted.
  void FlipReadBit(std::size_t readIndex) {
    flipRead_ = readIndex;
    flipSample_ = static_cast<int>(rng_() % 8);
  }

  // The bit (0 = least significant) the armed fault changes in the byte.
  int CorruptedBit() const { return 7 - corruptBit_; }
  int FlippedBit() const { return 7 - flipSample_; }

  void Run(std::span<const PortStep> steps, std::uint8_t* status) override {
    std::size_t reads = 0;
    for (const PortStep& s : steps) reads += s.op == PortOp::ReadStatus;
    if (reads == 0) {
      RunWrite(steps, status);
    } else {
      RunRead(steps, status, reads);
    }
  }
  std::string Describe() const override { return inner_.Describe() + " (faulty)"; }

  std::size_t Writes() const { return writes_; }
  std::size_t Reads() const { return reads_; }
  std::size_t FaultsInjected() const { return faults_; }

 private:
  void RunWrite(std::span<const PortStep> steps, std::uint8_t* status) {
    const std::size_t index = writes_++;
    if (corruptWrite_ != index) {
      inner_.Run(steps, status);
      return;
    }
    // Data-register writes 17..24 of the main shift carry the byte, most significant bit first,
    // on D0 (complemented on the wire; inverting D0 inverts the stored bit either way).
    std::vector<PortStep> copy(steps.begin(), steps.end());
    int dataWrites = 0;
    for (PortStep& s : copy) {
      if (s.op != PortOp::WriteData) continue;
      if (dataWrites++ == 16 + corruptBit_) {
        s.value ^= 0x01;
        ++faults_;
        break;
      }
    }
    inner_.Run(copy, status);
  }

  void RunRead(std::span<const PortStep> steps, std::uint8_t* status, std::size_t samples) {
    const std::size_t index = reads_++;
    inner_.Run(steps, status);
    if (flipRead_ == index && static_cast<std::size_t>(flipSample_) < samples) {
      status[flipSample_] ^= 0x80;
      ++faults_;
    }
  }

  ParallelPort& inner_;
  std::mt19937 rng_;
  std::optional<std::size_t> corruptWrite_;
  std::optional<std::size_t> flipRead_;
  int corruptBit_ = 0;
  int flipSample_ = 0;
  std::size_t writes_ = 0, reads_ = 0, faults_ = 0;
};

}  // namespace velda::test
