#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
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

// Keys given in advance. Reading past the end throws ScriptExhausted so a test fails at once
// instead of hanging. A wait for input takes the keys in turn while fd is not ready, so
// nothing hangs there either.
class ScriptedKeys : public KeySource {
 public:
  struct ScriptExhausted : std::exception {
    const char* what() const noexcept override { return "key script exhausted"; }
  };
  ScriptedKeys() = default;
  explicit ScriptedKeys(std::string_view chars) { Type(chars); }
  void Type(std::string_view chars);       // ordinary characters
  void Extended(std::uint8_t scanCode);    // 0, then the scan code
  // Alt-A as xterm sends it, in bytes that are also the key "á": Alt-A (0, 30) to
  // ReadCommandKey, "á" (160) to ReadKey.
  void EighthBitAltA();
  int ReadKey() override;
  int ReadCommandKey() override;
  int WaitForInput(int fd) override;
  bool Empty() const { return keys_.empty(); }

 private:
  static constexpr int kEighthBitAltA = 0x100;  // no key's code
  std::deque<int> keys_;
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
