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

// The group whose members may open the node, from the node's own (the usual ppdev nodes are
// lp's); empty when only root may.
std::string NodeGroup(const std::string& device) {
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) return "lp";
  if (st.st_gid == 0) return "";
  const struct group* gr = ::getgrgid(st.st_gid);
  return gr != nullptr && gr->gr_name != nullptr ? gr->gr_name : "lp";
}

// What an error number of the node's open or claim means.
PortRefusal Refused(const std::string& device, PortOpenStep step, int err) {
  PortRefusal refusal;
  refusal.kind = PortKind::Ppdev;
  refusal.path = device;
  refusal.err = err;
  refusal.step = step;
  const bool claiming = step != PortOpenStep::OpenNode;
  if (err == EACCES || err == EPERM) {
    refusal.reason = PortRefusalReason::Permission;
    refusal.group = NodeGroup(device);
  } else if (claiming && (err == EBUSY || err == ENXIO)) {
    // The kernel refuses a claim with EBUSY, or, with PPEXCL, ENXIO when any other driver
    // (lp binds every port at load) or program has registered on the port.
    refusal.reason = PortRefusalReason::Busy;
  } else if (!claiming && (err == ENXIO || err == ENODEV)) {
    refusal.reason = PortRefusalReason::NoPortBehindNode;
  } else {
    refusal.reason = PortRefusalReason::Errno;
  }
  return refusal;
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

std::unique_ptr<PpdevPort> PpdevPort::Open(const std::string& device, PortRefusal& refusal) {
  refusal = {};
  const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    refusal = Refused(device, PortOpenStep::OpenNode, errno);
    return nullptr;
  }
  // PPEXCL first: an exclusive claim fails at once when someone else holds the port, where a
  // shared one would block until they let go. The port stays in compatibility mode, ppdev's
  // default, which gives plain register access.
  PortOpenStep failed = PortOpenStep::OpenNode;
  if (::ioctl(fd, PPEXCL) != 0)
    failed = PortOpenStep::ClaimExclusively;
  else if (::ioctl(fd, PPCLAIM) != 0)
    failed = PortOpenStep::Claim;
  if (failed != PortOpenStep::OpenNode) {
    const int err = errno;
    ::close(fd);
    refusal = Refused(device, failed, err);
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
