#pragma once
// A load on a text screen: the console side of LoadProgress, and the command line's last words.
#include <cstdint>
#include <optional>

#include "loaders/load_progress.h"
#include "loaders/loaders.h"
#include "screen/progress_pace.h"
#include "screen/text_screen.h"

namespace velda {

// " Loading..." blinks while the load reads and sends, and at its end the closing text is
// written over it, then what the load found. Given a clock, a load that runs longer than a
// second shows how far it is behind " Loading..." (the share of the file read), and the
// closing text replaces that figure as if it had never been there. The texts are those of
// outcome_text.h.
class ScreenLoadProgress : public LoadProgress {
 public:
  // clock: where a long load may show how far it is (command-line mode on a terminal); none
  // (empty) where no figure may be shown: menu mode's dialogs, a stream.
  explicit ScreenLoadProgress(TextScreen& screen, ProgressClock clock = {});

  // Through the screen, where Esc gives the wait up.
  int WaitForInput(int fd) override;
  void Begin(std::optional<std::uint64_t> size) override;
  void Read(std::uint64_t position) override;
  // A refused line's reason or the read-back error behind " Loading...", still blinking, so the
  // user sees what stopped the load; the closing text over the progress text without blink, and
  // the bell; then what the load found, a line each. A record load ends its lines; a binary load
  // leaves the cursor behind its last text, where ShowLoadResult goes on.
  void End(const LoadOutcome& outcome) override;

 private:
  // Where a text begins, in window coordinates.
  struct Place {
    int x = 1;
    int y = 1;
  };
  void EraseFigure();

  TextScreen& screen_;
  ProgressClock clock_;
  Place place_;   // of " Loading..."
  Place figure_;  // right behind it
  std::optional<ProgressPace> pace_;
  std::uint64_t size_ = 0;
  int shown_ = -1;  // the percent on the screen, -1 for none
};

// The command line's words after a load's own: the open's error; for a binary load, behind
// " Loading...", "  Complete" or the read-back error, and the line ends.
void ShowLoadResult(TextScreen& screen, const LoadOutcome& outcome);

}  // namespace velda
