// A refused claim's texts, made of its facts: the whole line of the command line, the tools and
// the watch, and the few words of row 25 in menu mode.
#include "ports/port_refusal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

namespace velda {
namespace {

using Reason = PortRefusalReason;

// Puts a refusal together from plain facts, with no port opened, so errors that are hard to bring
// about can be tested too. Group, port, kernelHasPort, owner, mode and size keep their defaults
// unless another helper sets them. Reasons that tell no error leave err at 0.
PortRefusal Made(Reason reason, PortKind kind, const std::string& path, int err = 0,
                 PortOpenStep step = PortOpenStep::OpenNode) {
  PortRefusal refusal;
  refusal.reason = reason;
  refusal.kind = kind;
  refusal.path = path;
  refusal.err = err;
  refusal.step = step;
  return refusal;
}

// Refusals of the parallel port's device node. Their lines begin with the node's path, as in
// "/dev/parport0: No such file or directory".
PortRefusal Node(Reason reason, int err, PortOpenStep step = PortOpenStep::OpenNode) {
  return Made(reason, PortKind::Ppdev, "/dev/parport0", err, step);
}

// Refusals of the simulated emulator's image. Their lines begin with "Simulated emulator:" instead
// of the path, so the path shows up only where the text names it. With no home folder there is
// none, and it is passed empty.
PortRefusal Image(Reason reason, const std::string& path, int err = 0,
                  PortOpenStep step = PortOpenStep::OpenNode) {
  return Made(reason, PortKind::Simulated, path, err, step);
}

// The group decides the advice. With "lp" the line tells the user to join that group; with an
// empty one it says that only root may open the node. The error gives the words before the advice:
// EACCES is "Permission denied", EPERM "Operation not permitted".
PortRefusal JoinGroup(const std::string& group, int err) {
  PortRefusal refusal = Node(Reason::Permission, err);
  refusal.group = group;
  return refusal;
}

// kernelHasPort decides whether there is advice. Absent(2, false) has no path, gives just "LPT2 is
// not present" and leaves row 25 nothing to say. Absent(1, true) has the node's path and adds the
// modprobe command to both texts.
PortRefusal Absent(int n, bool kernelHasPort) {
  PortRefusal refusal =
      Made(Reason::Absent, PortKind::Absent, kernelHasPort ? "/dev/parport0" : "");
  refusal.port = n;
  refusal.kernelHasPort = kernelHasPort;
  return refusal;
}

// The figure a reason tells, whichever it is: the owner's uid, the mode, the size.
PortRefusal WithNumber(PortRefusal refusal, std::int64_t number) {
  // All three get the same number, and the text must show the one that fits its reason, in the
  // right base: 65534 as a decimal uid, the octal 01777 as mode 1777, and 1000 as a size in bytes.
  refusal.owner = static_cast<std::uint32_t>(number);
  refusal.mode = static_cast<std::uint32_t>(number);
  refusal.size = number;
  return refusal;
}

TEST(PortRefusalTest, EachReasonHasItsLineAndItsFewWordsForRowTwentyFive) {
  // The code depends on the step as well as the error: EIO gives 100 when claiming or examining,
  // but 101 when creating a folder or an image. Errors can also share a code: ELOOP and ENOTDIR
  // give 3, while EACCES, EINVAL, ENOLCK and ENOMEM give 5. The system's own words are expected in
  // glibc's untranslated English.
  const struct {
    const char* what;
    PortRefusal refusal;
    ResultCode code;
    std::string line;
    std::string brief;
  } cases[] = {
      {"granted", PortRefusal{}, 0, "", ""},
      {"claimed by another", Node(Reason::Busy, EBUSY, PortOpenStep::Claim), 5,
       "/dev/parport0: port busy (claimed by another program or the lp driver): Device or "
       "resource busy",
       "port busy"},
      {"claimed by a driver, or gone", Node(Reason::Busy, ENXIO, PortOpenStep::ClaimExclusively),
       152,
       "/dev/parport0: port busy or gone (claimed by another program or the lp driver?): No such "
       "device or address",
       "port busy"},
      {"image in use", Image(Reason::Busy, "/s/velda/lpt1.rom"), 5,
       "Simulated emulator: port busy (another velda is using /s/velda/lpt1.rom)", "port busy"},
      {"a group to join", JoinGroup("lp", EACCES), 5,
       "/dev/parport0: Permission denied; add your user to the lp group (sudo usermod -aG lp "
       "$USER, then log in again)",
       "no permission: add your user to the lp group"},
      {"only root", JoinGroup("", EPERM), 5,
       "/dev/parport0: Operation not permitted; only root may open it; a udev rule giving it to "
       "the lp group lets your user in",
       "no permission: only root may open it"},
      {"absent", Absent(2, false), 152, "LPT2 is not present", ""},
      {"absent for want of ppdev", Absent(1, true), 152,
       "LPT1 is not present: load the ppdev module: sudo modprobe ppdev",
       "load the ppdev module: sudo modprobe ppdev"},
      {"no port behind the node", Node(Reason::NoPortBehindNode, ENODEV), 152,
       "/dev/parport0: No such device (no parallel port behind this node)",
       "No such device (no parallel port behind this node)"},
      {"no home", Image(Reason::NoHome, ""), 2,
       "Simulated emulator: no home folder for the image: set XDG_STATE_HOME",
       "no home folder for the image: set XDG_STATE_HOME"},
      {"another user's folder", WithNumber(Image(Reason::AnotherUsers, "/s/velda"), 65534), 5,
       "Simulated emulator: /s/velda is another user's (uid 65534); remove it or set "
       "XDG_STATE_HOME",
       "no permission: remove it or set XDG_STATE_HOME"},
      {"a folder others may write", WithNumber(Image(Reason::OthersMayWrite, "/s/velda"), 01777),
       5,
       "Simulated emulator: /s/velda may be written by other users (mode 1777); chmod go-w it or "
       "set XDG_STATE_HOME",
       "no permission: chmod go-w it or set XDG_STATE_HOME"},
      {"a planted link", Image(Reason::LinkRefused, "/tmp/velda"), 5,
       "Simulated emulator: cannot follow /tmp/velda: another user's link in a sticky folder "
       "anyone may write; remove it or set XDG_STATE_HOME",
       "no permission: remove it or set XDG_STATE_HOME"},
      {"no regular file", Image(Reason::NotRegularFile, "/s/lpt1.rom"), 5,
       "Simulated emulator: /s/lpt1.rom is not a regular file",
       "/s/lpt1.rom is not a regular file"},
      {"the wrong size", WithNumber(Image(Reason::WrongSize, "/s/lpt1.rom"), 1000), 5,
       "Simulated emulator: /s/lpt1.rom holds 1000 bytes, not the 131072 of an emulator image; it "
       "is left as it is (move it away to start with an erased emulator)",
       "image of the wrong size: move it away"},
      {"the node's open", Node(Reason::Errno, ENOENT), 2,
       "/dev/parport0: No such file or directory", "No such file or directory"},
      {"the exclusive claim", Node(Reason::Errno, EINVAL, PortOpenStep::ClaimExclusively), 5,
       "/dev/parport0: cannot claim the port exclusively: Invalid argument",
       "cannot claim the port exclusively: Invalid argument"},
      {"the claim", Node(Reason::Errno, EIO, PortOpenStep::Claim), 100,
       "/dev/parport0: cannot claim the port: Input/output error",
       "cannot claim the port: Input/output error"},
      // Words of a path are the path's: no "port busy", no permission hint after "; ".
      {"a folder's creation, a write",
       Image(Reason::Errno, "/s/port busy; x", EIO, PortOpenStep::CreateFolder), 101,
       "Simulated emulator: cannot create folder /s/port busy; x: Input/output error",
       "cannot create folder /s/port busy; x: Input/output error"},
      {"a link too deep", Image(Reason::Errno, "/s/l", ELOOP, PortOpenStep::FollowLink), 3,
       "Simulated emulator: cannot follow /s/l: Too many levels of symbolic links",
       "cannot follow /s/l: Too many levels of symbolic links"},
      {"a link unread", Image(Reason::Errno, "/s/l", ENOTDIR, PortOpenStep::ReadLink), 3,
       "Simulated emulator: cannot read the link /s/l: Not a directory",
       "cannot read the link /s/l: Not a directory"},
      {"the image's open", Image(Reason::Errno, "/s/lpt1.rom", EACCES, PortOpenStep::Open), 5,
       "Simulated emulator: cannot open /s/lpt1.rom: Permission denied",
       "cannot open /s/lpt1.rom: Permission denied"},
      {"the image's creation", Image(Reason::Errno, "/s/lpt1.rom", EIO, PortOpenStep::Create), 101,
       "Simulated emulator: cannot create /s/lpt1.rom: Input/output error",
       "cannot create /s/lpt1.rom: Input/output error"},
      {"the lock", Image(Reason::Errno, "/s/lpt1.rom", ENOLCK, PortOpenStep::Lock), 5,
       "Simulated emulator: cannot lock /s/lpt1.rom: No locks available",
       "cannot lock /s/lpt1.rom: No locks available"},
      {"the look at it", Image(Reason::Errno, "/s/lpt1.rom", EIO, PortOpenStep::Examine), 100,
       "Simulated emulator: cannot examine /s/lpt1.rom: Input/output error",
       "cannot examine /s/lpt1.rom: Input/output error"},
      {"the mapping", Image(Reason::Errno, "/s/lpt1.rom", ENOMEM, PortOpenStep::Map), 5,
       "Simulated emulator: cannot map /s/lpt1.rom: Cannot allocate memory",
       "cannot map /s/lpt1.rom: Cannot allocate memory"},
  };
  // Gathers the reasons that had a case, for the loop at the end. That loop runs from None to
  // Errno, so a new reason must stand between the two in the enum, or it is not asked for.
  std::set<Reason> told;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    told.insert(c.refusal.reason);
    // Whether a claim was refused hangs on the reason alone. A default PortRefusal has the reason
    // None and so counts as granted, with code 0 and empty texts.
    EXPECT_EQ(c.refusal.Refused(), c.refusal.reason != Reason::None);
    EXPECT_EQ(c.refusal.Code(), c.code);
    EXPECT_EQ(c.refusal.Line(), c.line);
    // The few words are not always a part of the line: for ENXIO on an exclusive claim the line
    // says "port busy or gone", the few words just "port busy". They are empty for a granted claim
    // and for an absent port with no advice to give.
    EXPECT_EQ(c.refusal.Brief(), c.brief);
  }
  // A reason added without its texts here is missed.
  for (int r = static_cast<int>(Reason::None); r <= static_cast<int>(Reason::Errno); ++r)
    EXPECT_EQ(told.count(static_cast<Reason>(r)), 1u) << "no case for reason " << r;
}

}  // namespace
}  // namespace velda
