#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace velda {

// One access to the printer port's registers, or one short pause.
enum class PortOp : std::uint8_t { WriteData, WriteControl, ReadStatus, Delay };

struct PortStep {
  PortOp op;
  std::uint8_t value;  // the register value written; unused for ReadStatus and Delay
  friend bool operator==(const PortStep&, const PortStep&) = default;
};

// The three registers of a PC parallel port, driven with raw register values (the hardware
// inversions of nStrobe, nAutoFd, nSelectIn and Busy are not undone anywhere).
class ParallelPort {
 public:
  virtual ~ParallelPort() = default;
  // Executes the steps in order, as fast as the backend can. The value of the k-th ReadStatus
  // step is stored in status[k]; status holds at least as many entries as there are reads.
  // A failure of the underlying device throws RuntimeFailure.
  virtual void Run(std::span<const PortStep> steps, std::uint8_t* status) = 0;
  // What the port is, for the banner and messages: "/dev/parport0", "simulated emulator".
  virtual std::string Describe() const = 0;
  // An operation (a load, a fill, a save, an editor byte) has ended: what the far side holds is
  // made to last. The simulated emulator writes its image file to the disk, once for the whole
  // operation; a real emulator stores every byte as it comes, so a real port has nothing to do.
  virtual void Sync() {}
};

}  // namespace velda
