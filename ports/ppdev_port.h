#pragma once
#include <memory>
#include <string>
#include <utility>

#include "core/parallel_port.h"
#include "ports/port_refusal.h"

namespace velda {

// A real parallel port through Linux ppdev: claimed exclusively on open (PPEXCL, PPCLAIM),
// driven with PPWDATA / PPWCONTROL / PPRSTATUS (one ioctl per register access), released and
// closed on destruction.
class PpdevPort : public ParallelPort {
 public:
  ~PpdevPort() override;
  PpdevPort(const PpdevPort&) = delete;
  PpdevPort& operator=(const PpdevPort&) = delete;

  // On failure returns nullptr and says why in refusal (for a permission error, with the group
  // to join).
  static std::unique_ptr<PpdevPort> Open(const std::string& device, PortRefusal& refusal);

  void Run(std::span<const PortStep> steps, std::uint8_t* status) override;
  std::string Describe() const override { return device_; }

 private:
  PpdevPort(std::string device, int fd) : device_(std::move(device)), fd_(fd) {}
  // Throws RuntimeFailure naming the device and the register access that failed.
  [[noreturn]] void Fail(const char* access, int err, bool writing) const;
  std::string device_;
  int fd_;
};

}  // namespace velda
