#include "ports/port_refusal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "os/file_layer.h"
#include "os/posix.h"

namespace velda {
namespace {

using Reason = PortRefusalReason;

// DOS has no word for a missing device; "drive not ready" is the nearest.
constexpr ResultCode kResultNotPresent = 152;

constexpr char kLoadPpdev[] = "load the ppdev module: sudo modprobe ppdev";
constexpr char kRootOnly[] = "only root may open it";
// What mends a state folder that is not the user's alone.
constexpr char kRemoveIt[] = "remove it or set XDG_STATE_HOME";
constexpr char kChmodIt[] = "chmod go-w it or set XDG_STATE_HOME";

// What was being done, as the line says it; the node's open needs no words, the node is named.
const char* StepText(PortOpenStep step) {
  switch (step) {
    case PortOpenStep::OpenNode: return "";
    case PortOpenStep::ClaimExclusively: return "cannot claim the port exclusively";
    case PortOpenStep::Claim: return "cannot claim the port";
    case PortOpenStep::CreateFolder: return "cannot create folder";
    case PortOpenStep::FollowLink: return "cannot follow";
    case PortOpenStep::ReadLink: return "cannot read the link";
    case PortOpenStep::Open: return "cannot open";
    case PortOpenStep::Create: return "cannot create";
    case PortOpenStep::Lock: return "cannot lock";
    case PortOpenStep::Examine: return "cannot examine";
    case PortOpenStep::Map: return "cannot map";
  }
  return "";
}

std::string JoinGroup(const std::string& group) {
  return "add your user to the " + group + " group";
}

// How the line begins: the node's name or the simulated emulator; an absent port's line names
// LPTn itself.
std::string Who(const PortRefusal& refusal) {
  switch (refusal.kind) {
    case PortKind::Ppdev: return refusal.path + ": ";
    case PortKind::Simulated: return kSimulatedWho;
    case PortKind::Absent: break;
  }
  return "";
}

// The rest of the line, after Who.
std::string Said(const PortRefusal& r) {
  const std::string error = r.err != 0 ? std::strerror(r.err) : "";
  switch (r.reason) {
    case Reason::None: return "";
    case Reason::Busy:
      if (r.kind == PortKind::Simulated) return "port busy (another velda is using " + r.path + ")";
      if (r.err == ENXIO)
        return "port busy or gone (claimed by another program or the lp driver?): " + error;
      return "port busy (claimed by another program or the lp driver): " + error;
    case Reason::Permission:
      if (r.group.empty())
        return error + "; " + kRootOnly +
               "; a udev rule giving it to the lp group lets your user in";
      return error + "; " + JoinGroup(r.group) + " (sudo usermod -aG " + r.group +
             " $USER, then log in again)";
    case Reason::Absent:
      return "LPT" + std::to_string(r.port) + " is not present" +
             (r.kernelHasPort ? std::string(": ") + kLoadPpdev : "");
    case Reason::NoPortBehindNode: return error + " (no parallel port behind this node)";
    case Reason::NoHome: return "no home folder for the image: set XDG_STATE_HOME";
    case Reason::AnotherUsers:
      return r.path + " is another user's (uid " + std::to_string(r.owner) + "); " + kRemoveIt;
    case Reason::OthersMayWrite: {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(r.mode & 07777));
      return r.path + " may be written by other users (mode " + mode + "); " + kChmodIt;
    }
    case Reason::LinkRefused:
      return std::string(StepText(PortOpenStep::FollowLink)) + " " + r.path + ": " +
             kLinkNotFollowed + "; " + kRemoveIt;
    case Reason::NotRegularFile: return r.path + " is not a regular file";
    case Reason::WrongSize:
      return r.path + " holds " + std::to_string(r.size) + " bytes, not the " +
             std::to_string(kEmulatorSize) +
             " of an emulator image; it is left as it is (move it away to start with an erased "
             "emulator)";
    case Reason::Errno: {
      const std::string step = StepText(r.step);
      if (r.kind != PortKind::Simulated) return (step.empty() ? "" : step + ": ") + error;
      return step + " " + r.path + ": " + error;
    }
  }
  return "";
}

}  // namespace

ResultCode PortRefusal::Code() const {
  ResultCode code = kResultAccessDenied;
  switch (reason) {
    case Reason::None: return kResultOk;
    case Reason::Absent: code = kResultNotPresent; break;
    case Reason::NoHome: code = ErrnoToResult(ENOENT); break;  // no such folder
    case Reason::Busy:
      // ENXIO may mean the port went as well.
      if (kind == PortKind::Ppdev && err == ENXIO) code = ErrnoToResult(err);
      break;
    case Reason::Permission:
    case Reason::NoPortBehindNode: code = ErrnoToResult(err); break;
    case Reason::Errno:
      code = ErrnoToResult(err, step == PortOpenStep::CreateFolder || step == PortOpenStep::Create);
      break;
    case Reason::AnotherUsers:
    case Reason::OthersMayWrite:
    case Reason::LinkRefused:
    case Reason::NotRegularFile:
    case Reason::WrongSize: break;
  }
  return code != kResultOk ? code : kResultAccessDenied;  // a refusal never reads as success
}

std::string PortRefusal::Line() const { return Refused() ? Who(*this) + Said(*this) : ""; }

std::string PortRefusal::Brief() const {
  switch (reason) {
    case Reason::Busy: return "port busy";
    case Reason::Permission:
      return "no permission: " + (group.empty() ? kRootOnly : JoinGroup(group));
    case Reason::AnotherUsers:
    case Reason::LinkRefused: return std::string("no permission: ") + kRemoveIt;
    case Reason::OthersMayWrite: return std::string("no permission: ") + kChmodIt;
    // Row 25 says "not present" already; only a way to fix it adds anything.
    case Reason::Absent: return kernelHasPort ? kLoadPpdev : "";
    case Reason::WrongSize: return "image of the wrong size: move it away";
    case Reason::None:
    case Reason::NoPortBehindNode:
    case Reason::NoHome:
    case Reason::NotRegularFile:
    case Reason::Errno: break;
  }
  return Said(*this);
}

}  // namespace velda
