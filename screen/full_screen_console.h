#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "os/posix.h"
#include "screen/console.h"
#include "screen/renderer.h"
#include "screen/video_memory.h"

namespace velda {

// Where the full-screen console gets its keys from.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual int ReadKey() = 0;
  // Console::ReadCommandKey: keys that cannot be told from a character are taken as commands.
  virtual int ReadCommandKey() { return ReadKey(); }
  // Console::WaitForInput with these keys: Esc gives the wait up, other keys are dropped. A
  // source that cannot wait on a descriptor waits on fd alone.
  virtual int WaitForInput(int fd) { return WaitReadable(fd); }
};

// A source with no keys, for a screen drawn only to be read back (the usage pages printed as
// text): nothing there asks for a key, so a read or a wait is a fault and throws
// std::logic_error, never waits.
class NoKeys : public KeySource {
 public:
  int ReadKey() override;
  int WaitForInput(int fd) override;
};

// A Console over VideoMemory. A renderer, when present, is called before every key read, at
// every bell and at every flush, never per character; flushes come no closer together than
// the renderer's FlushInterval. Without one (the test harness) the screen exists only in
// VideoMemory.
class FullScreenConsole : public Console {
 public:
  using Clock = std::chrono::steady_clock;

  FullScreenConsole(VideoMemory& video, KeySource& keys) : video_(video), keys_(keys) {}

  void PutCell(int col, int row, std::uint8_t ch, std::uint8_t attr) override;
  void ScrollUp(const Rect& r, std::uint8_t attr) override;
  void Fill(const Rect& r, std::uint8_t attr) override;
  void SetCursor(int col, int row) override;
  void SetCursorLook(CursorLook look) override { cursor_.look = look; }
  void Select(const SelectionSpan& span) override { cursor_.selection = span; }
  void Bell() override;
  int ReadKey() override;
  int ReadCommandKey() override;
  int WaitForInput(int fd) override;
  void Flush() override;

  // Not owned; nullptr takes it away.
  void SetRenderer(Renderer* renderer) {
    renderer_ = renderer;
    lastFlush_.reset();
  }
  // Where the flush interval is measured from (tests step a clock of their own).
  void SetClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }
  int CursorCol() const { return cursor_.col; }
  int CursorRow() const { return cursor_.row; }
  CursorLook Look() const { return cursor_.look; }
  const SelectionSpan& Selection() const { return cursor_.selection; }
  int Bells() const { return bells_; }
  VideoMemory& Video() { return video_; }

 private:
  void Render();

  VideoMemory& video_;
  KeySource& keys_;
  Renderer* renderer_ = nullptr;
  std::function<Clock::time_point()> now_ = Clock::now;
  std::optional<Clock::time_point> lastFlush_;  // of the last flush that rendered
  CursorState cursor_;
  int bells_ = 0;
};

}  // namespace velda
