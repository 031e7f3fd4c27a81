#pragma once
#include <cstdint>
#include <string>

#include "core/result_code.h"

namespace velda {

enum class PortKind { Absent, Ppdev, Simulated };

// How the simulated emulator's messages begin.
inline constexpr char kSimulatedWho[] = "Simulated emulator: ";

// Why a claim of a printer port was refused.
enum class PortRefusalReason {
  None,              // granted
  Busy,              // another holds it: the kernel refused the claim (EBUSY, or ENXIO, which a
                     // port gone gives too), or another velda has the simulated emulator's image
  Permission,        // the node is not the user's to open (EACCES, EPERM): the group to join
  Absent,            // LPTn is not there; ppdev's module brings it when the kernel has the port
  NoPortBehindNode,  // the node opens with ENXIO or ENODEV
  NoHome,            // no folder for the image: no XDG_STATE_HOME and no home
  AnotherUsers,      // the image, or the folder holding it, is another user's
  OthersMayWrite,    // the image or its folder may be written by its group or others
  LinkRefused,       // a link on the way that the kernel's rule would not follow
  NotRegularFile,    // the image is no regular file
  WrongSize,         // the image holds another size than the emulator's memory
  Errno,             // a step failed with an error number
};

// The step an Errno refusal failed at.
enum class PortOpenStep {
  OpenNode,          // ppdev: the node's open
  ClaimExclusively,  // ppdev: PPEXCL
  Claim,             // ppdev: PPCLAIM
  CreateFolder,      // the image's folders
  FollowLink,
  ReadLink,
  Open,
  Create,
  Lock,
  Examine,
  Map,
};

// A refused claim as facts; the texts are made of them in one place, Line and Brief.
struct PortRefusal {
  PortRefusalReason reason = PortRefusalReason::None;
  PortKind kind = PortKind::Absent;  // who refused: the node, the simulated emulator, the table
  int port = 0;                      // Absent: n of LPTn
  bool kernelHasPort = false;        // Absent: only ppdev's node is missing
  std::string path;                  // the node, or the image or folder the refusal is about
  int err = 0;                       // Busy (ppdev), Permission, NoPortBehindNode, Errno
  PortOpenStep step = PortOpenStep::OpenNode;  // Errno
  std::string group;                 // Permission: to join; empty when only root may open it
  std::uint32_t owner = 0;           // AnotherUsers: the uid
  std::uint32_t mode = 0;            // OthersMayWrite: the permission bits
  std::int64_t size = 0;             // WrongSize: what the image holds

  bool Refused() const { return reason != PortRefusalReason::None; }
  // The file-layer number, the exit status of a command refused the port; kResultOk when granted.
  ResultCode Code() const;
  // The whole refusal in one line, naming who refused and what to do: the command line's, the
  // tools' and the watch's message. Empty when granted.
  std::string Line() const;
  // The same in a few words for row 25, which names the port already: "port busy", "no
  // permission: add your user to the lp group"; empty when nothing helps an absent port.
  std::string Brief() const;
};

}  // namespace velda
