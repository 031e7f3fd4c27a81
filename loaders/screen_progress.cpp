#include "loaders/screen_progress.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "core/result_code.h"
#include "loaders/outcome_text.h"
#include "screen/show_result.h"

namespace velda {
namespace {

constexpr std::uint8_t kBlinkBit = 0x80;

void ClearBlink(TextScreen& screen) {
  screen.SetTextAttr(static_cast<std::uint8_t>(screen.TextAttr() & ~kBlinkBit));
}

}  // namespace

ScreenLoadProgress::ScreenLoadProgress(TextScreen& screen, ProgressClock clock)
    : screen_(screen), clock_(std::move(clock)) {}

int ScreenLoadProgress::WaitForInput(int fd) { return screen_.WaitForInput(fd); }

// Blink on, then LF, CR and " Loading...". The place is taken right after the CR: that is where
// the text starts, and it stays right even in a window too narrow to hold the text.
void ScreenLoadProgress::Begin(std::optional<std::uint64_t> size) {
  screen_.SetTextAttr(static_cast<std::uint8_t>(screen_.TextAttr() | kBlinkBit));
  screen_.Write("\n\r");
  place_ = {screen_.WhereX(), screen_.WhereY()};
  screen_.Write(kLoadingText);
  // The load holds the program for as long as the port takes; show the text before it starts.
  screen_.Flush();
  figure_ = {screen_.WhereX(), screen_.WhereY()};
  // A pipe or a device has no share to show.
  if (clock_ && size && *size > 0) {
    size_ = *size;
    pace_.emplace(clock_);
  }
}

// When a figure is due and it has changed, it is shown behind " Loading...", the cursor back
// where the load's own texts go on.
void ScreenLoadProgress::Read(std::uint64_t position) {
  if (!pace_ || !pace_->Due()) return;
  const int percent = static_cast<int>(static_cast<double>(std::min(position, size_)) * 100.0 /
                                       static_cast<double>(size_));
  if (percent == shown_) return;
  char text[8];
  std::snprintf(text, sizeof text, " %3d%%", percent);
  const std::uint8_t attr = screen_.TextAttr();
  ClearBlink(screen_);  // a figure that blinks is hard to read
  screen_.GotoXY(figure_.x, figure_.y);
  screen_.Write(text);
  screen_.SetTextAttr(attr);
  screen_.GotoXY(figure_.x, figure_.y);
  screen_.Flush();
  shown_ = percent;
}

// Takes the figure away, before anything else is written behind " Loading...".
void ScreenLoadProgress::EraseFigure() {
  if (shown_ < 0) return;
  screen_.GotoXY(figure_.x, figure_.y);
  screen_.ClrEol();
  shown_ = -1;
}

void ScreenLoadProgress::End(const LoadOutcome& outcome) {
  EraseFigure();
  if (outcome.stop == LoadStop::Refused) {
    screen_.Write(RefusalText(outcome.refused));
    screen_.Write('\a');
  } else if (outcome.stop == LoadStop::VerifyMismatch && outcome.records) {
    screen_.Write(kVerifyErrorText);
    screen_.Write('\a');
  }
  screen_.GotoXY(place_.x, place_.y);
  ClearBlink(screen_);
  if (!outcome.records) {
    screen_.Write(kLoadingText);
    screen_.Write('\a');
    // ShowLoadResult's line end, or the caller's, follows these texts.
    if (outcome.bytesBeyond > 0) {
      screen_.WriteLn();
      screen_.Write(BeyondText(outcome.bytesBeyond));
    }
    if (outcome.endless) {
      screen_.WriteLn();
      screen_.Write(kEndlessText);
    }
    return;
  }
  screen_.WriteLn(outcome.stop == LoadStop::None ? kRecordsCompleteText : kLoadingText);
  screen_.Write('\a');
  screen_.WriteLn();
  if (outcome.bytesBeyond > 0) screen_.WriteLn(BeyondText(outcome.bytesBeyond));
  if (outcome.bytesOverwritten > 0) screen_.WriteLn(OverwroteText(outcome.bytesOverwritten));
  if (outcome.noData) screen_.WriteLn(kNoDataText);
}

void ShowLoadResult(TextScreen& screen, const LoadOutcome& outcome) {
  if (outcome.records) {
    ShowResult(screen, outcome.result);
    return;
  }
  if (outcome.result == kResultVerifyError) {
    screen.Write(std::string(kVerifyErrorText) + '\a');
  } else if (outcome.result == kResultOk) {
    if (outcome.bytesBeyond == 0) screen.Write(kImageCompleteText);
    screen.WriteLn();
  } else {
    ShowResult(screen, outcome.result);
  }
  screen.WriteLn();
}

}  // namespace velda
