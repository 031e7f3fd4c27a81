#pragma once
#include <memory>
#include <string>
#include <utility>

#include "core/parallel_port.h"
#include "core/result_code.h"

namespace velda {

// A real parallel port through Linux ppdev: claimed exclusively on open (PPEXCL, PPCLAIM),
// driven with PPWDATA / PPWCONTROL / PPRSTATUS (one ioctl per register access), released and
// closed on destruction.
class PpdevPort : public ParallelPort {
 public:
  ~PpdevPort() override;
  PpdevPort(const PpdevPort&) = delete;
  PpdevPort& operator=(const PpdevPort&) = delete;

  // On failure returns nullptr, code = the file-layer number of the errno, message = one line
  // naming the device and the errno text (and, for a permission error, the lp group).
  static std::unique_ptr<PpdevPort> Open(const std::string& device, ResultCode& code,
                                         std::string& message);

  void Run(std::span<const PortStep> steps, std::uint8_t* status) override;
  std::string Describe() const override { return device_; }

 private:
  PpdevPort(std::string device, int fd) : device_(std::move(device)), fd_(fd) {}
  // Throws RuntimeFailure naming the device and the register access that failed.
  [[noreturn]] void Fail(const char* access, int err, bool writing) const;
  std::string device_;
  int fd_;
};

// The advice for a device node that the user may not open: which group to join, from the
// node's group (the usual ppdev nodes belong to "lp").
std::string PermissionAdvice(const std::string& device);

}  // namespace velda
