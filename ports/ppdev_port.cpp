#include "ports/ppdev_port.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/file_layer.h"
#include "core/runtime_failure.h"

namespace velda {

namespace {

std::string ErrorText(int err) { return std::strerror(err); }

bool IsPermissionError(int err) { return err == EACCES || err == EPERM; }

// The whole line for a refused open or claim. stage is empty for the open itself.
std::string OpenFailureMessage(const std::string& device, const char* stage, int err) {
  if (IsPermissionError(err)) return device + ": " + ErrorText(err) + "; " + PermissionAdvice(device);
  if (*stage != '\0') {
    // The kernel refuses a claim with EBUSY, or, with PPEXCL, ENXIO when any other driver
    // (lp binds every port at load) or program has registered on the port.
    if (err == EBUSY)
      return device + ": port busy (claimed by another program or the lp driver): " +
             ErrorText(err);
    if (err == ENXIO)
      return device + ": port busy or gone (claimed by another program or the lp driver?): " +
             ErrorText(err);
    return device + ": " + stage + ": " + ErrorText(err);
  }
  if (err == ENXIO || err == ENODEV)
    return device + ": " + ErrorText(err) + " (no parallel port behind this node)";
  return device + ": " + ErrorText(err);
}

// One register access. ppdev's register ioctls do not sleep, so EINTR is only a safeguard.
int Access(int fd, unsigned long request, unsigned char* value) {
  int r;
  do {
    r = ::ioctl(fd, request, value);
  } while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

std::string PermissionAdvice(const std::string& device) {
  std::string group = "lp";
  struct stat st {};
  if (::stat(device.c_str(), &st) == 0) {
    if (st.st_gid == 0)
      return "only root may open it; a udev rule giving it to the lp group lets your user in";
    if (const struct group* gr = ::getgrgid(st.st_gid); gr != nullptr && gr->gr_name != nullptr)
      group = gr->gr_name;
  }
  return "add your user to the " + group + " group (sudo usermod -aG " + group +
         " $USER, then log in again)";
}

std::unique_ptr<PpdevPort> PpdevPort::Open(const std::string& device, ResultCode& code,
                                           std::string& message) {
  code = kResultOk;
  message.clear();
  const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    code = ErrnoToResult(err);
    message = OpenFailureMessage(device, "", err);
    return nullptr;
  }
  // PPEXCL first: an exclusive claim fails at once when someone else holds the port, where a
  // shared one would block until they let go. The port stays in compatibility mode, ppdev's
  // default, which gives plain register access.
  const char* stage = nullptr;
  if (::ioctl(fd, PPEXCL) != 0)
    stage = "cannot claim the port exclusively";
  else if (::ioctl(fd, PPCLAIM) != 0)
    stage = "cannot claim the port";
  if (stage != nullptr) {
    const int err = errno;
    ::close(fd);
    code = err == EBUSY ? kResultAccessDenied : ErrnoToResult(err);
    message = OpenFailureMessage(device, stage, err);
    return nullptr;
  }
  return std::unique_ptr<PpdevPort>(new PpdevPort(device, fd));
}

PpdevPort::~PpdevPort() {
  ::ioctl(fd_, PPRELEASE);
  ::close(fd_);
}

void PpdevPort::Fail(const char* access, int err, bool writing) const {
  throw RuntimeFailure(ErrnoToResult(err, writing),
                       device_ + ": " + access + " failed: " + ErrorText(err));
}

void PpdevPort::Run(std::span<const PortStep> steps, std::uint8_t* status) {
  std::size_t reads = 0;
  for (const PortStep& step : steps) {
    unsigned char value = step.value;
    switch (step.op) {
      case PortOp::WriteData:
        if (Access(fd_, PPWDATA, &value) != 0) Fail("writing the data register", errno, true);
        break;
      case PortOp::WriteControl:
        if (Access(fd_, PPWCONTROL, &value) != 0) Fail("writing the control register", errno, true);
        break;
      case PortOp::ReadStatus:
        if (Access(fd_, PPRSTATUS, &value) != 0) Fail("reading the status register", errno, false);
        status[reads++] = value;
        break;
      case PortOp::Delay:
        // The shortest pause the processor makes; the ioctls around it take far longer.
        __asm__ __volatile__("nop");
        break;
    }
  }
}

}  // namespace velda
