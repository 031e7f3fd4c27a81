#pragma once
#include <string>

#include "core/settings.h"
#include "link/link.h"
#include "ports/port_table.h"
#include "screen/video_memory.h"
#include "ui/claim_port.h"
#include "widgets/key_hints.h"

namespace velda {

// Menu mode holds the printer port only while one operation runs (a dump page, a load, a fill,
// a save, an editor key) and lets it go after, so a shell, a build script or a second velda
// can use the emulator in between. Row 25 always names the port the keys act on, says why
// when a claim on it was refused, and gives the keys of the moment at its right.
class PortClaims : public HintLine {
 public:
  PortClaims(const PortTable& ports, const Settings& settings, VideoMemory& video);

  // LPTn of DataPort; LPT1 when DataPort is no present port's word, as the Options menu falls
  // back to LPT1 then too.
  int PortInUse() const;

  // Claims the port in use, runs operation with a link on it and releases the port. A refused
  // claim runs nothing, shows its reason on row 25 and gives false; a granted one clears the
  // reason.
  bool Run(const PortOperation& operation);
  // Run as the editor and the dialogs take it; the claims must outlive it.
  ClaimPort Claim() {
    return [this](const PortOperation& operation) { return Run(operation); };
  }

  // Row 25: "LPT1  simulated emulator" dim, the port's note, and the refusal of the last claim
  // when it was on the port in use; right-aligned, in the same dim, the keys of the hint in
  // force, shortened or left out where the port's text leaves them no room. Written straight
  // into the cells: row 25 is no window's.
  void ShowStatusLine() const;

  KeyHint Hint() const override { return hint_; }
  void ShowHint(KeyHint hint) override;

 private:
  const PortTable& ports_;
  const Settings& settings_;
  VideoMemory& video_;
  int refusedPort_ = 0;
  std::string refusal_;
  KeyHint hint_ = KeyHint::None;
};

}  // namespace velda
