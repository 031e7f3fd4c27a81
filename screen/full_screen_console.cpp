#include "screen/full_screen_console.h"

#include <algorithm>
#include <stdexcept>

namespace velda {
namespace {

constexpr std::uint16_t Blank(std::uint8_t attr) {
  return static_cast<std::uint16_t>(attr << 8 | ' ');
}

// Callers outside the text service may hand rectangles that reach past the screen; only the
// part on the screen is touched.
bool ClipToScreen(const Rect& r, Rect& out) {
  out.left = std::max(r.left, 0);
  out.top = std::max(r.top, 0);
  out.right = std::min(r.right, VideoMemory::kCols - 1);
  out.bottom = std::min(r.bottom, VideoMemory::kRows - 1);
  return out.left <= out.right && out.top <= out.bottom;
}

}  // namespace

int NoKeys::ReadKey() { throw std::logic_error("a key read where no key is asked for"); }

int NoKeys::WaitForInput(int) { return ReadKey(); }

void FullScreenConsole::PutCell(int col, int row, std::uint8_t ch, std::uint8_t attr) {
  if (col < 0 || col >= VideoMemory::kCols || row < 0 || row >= VideoMemory::kRows) return;
  video_.Cell(col, row) = static_cast<std::uint16_t>(attr << 8 | ch);
}

void FullScreenConsole::ScrollUp(const Rect& r, std::uint8_t attr) {
  Rect c;
  if (!ClipToScreen(r, c)) return;
  for (int row = c.top; row < c.bottom; ++row)
    for (int col = c.left; col <= c.right; ++col) video_.Cell(col, row) = video_.Cell(col, row + 1);
  for (int col = c.left; col <= c.right; ++col) video_.Cell(col, c.bottom) = Blank(attr);
}

void FullScreenConsole::Fill(const Rect& r, std::uint8_t attr) {
  Rect c;
  if (!ClipToScreen(r, c)) return;
  for (int row = c.top; row <= c.bottom; ++row)
    for (int col = c.left; col <= c.right; ++col) video_.Cell(col, row) = Blank(attr);
}

void FullScreenConsole::SetCursor(int col, int row) {
  cursor_.col = col;
  cursor_.row = row;
}

void FullScreenConsole::Bell() {
  ++bells_;
  Render();
  if (renderer_) renderer_->Bell();
}

int FullScreenConsole::ReadKey() {
  Render();
  return keys_.ReadKey();
}

int FullScreenConsole::ReadCommandKey() {
  Render();
  return keys_.ReadCommandKey();
}

// The screen is shown as it is: the wait may be long.
int FullScreenConsole::WaitForInput(int fd) {
  Render();
  return keys_.WaitForInput(fd);
}

// Only flushes are held back: they come from progress texts, which may change thousands of
// times a second. A key read or a bell is where the user looks, so it always shows the screen.
void FullScreenConsole::Flush() {
  if (!renderer_) return;
  const auto interval = renderer_->FlushInterval();
  if (interval.count() > 0) {
    const Clock::time_point now = now_();
    if (lastFlush_ && now - *lastFlush_ < interval) return;
    lastFlush_ = now;
  }
  Render();
}

void FullScreenConsole::Render() {
  if (renderer_) renderer_->Render(video_, cursor_);
}

}  // namespace velda
