// What the renderer sends to a terminal per render: one cell changed, the whole screen changed,
// nothing changed. The terminal is a pseudo-terminal (xterm-256color, UTF-8) whose output a
// thread drains and counts; the counters are bytes per render.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "screen/video_memory.h"
#include "terminal/curses_renderer.h"
#include "terminal/terminal_session.h"

namespace velda {
namespace {

constexpr std::string_view kMark = "\x1b_bench-mark\x1b\\";

// A pseudo-terminal whose output is counted as it comes.
class CountingTerminal {
 public:
  CountingTerminal() {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    reader_ = std::thread([this] { Drain(); });
  }
  ~CountingTerminal() {
    stop_ = true;
    Sync();
    reader_.join();
    ::close(slave_);
    ::close(master_);
  }
  int Slave() const { return slave_; }

  // Bytes sent so far, once all of them have come through.
  std::size_t Sync() {
    const std::size_t marks = marks_.load();
    if (::write(slave_, kMark.data(), kMark.size()) < 0) return bytes_.load();
    while (marks_.load() == marks) std::this_thread::yield();
    return bytes_.load();
  }

 private:
  void Drain() {
    std::string tail;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return;
      tail.append(buffer, static_cast<std::size_t>(n));
      std::size_t sent = static_cast<std::size_t>(n), found = 0;
      for (std::size_t at; (at = tail.find(kMark)) != std::string::npos;) {
        tail.erase(at, kMark.size());
        ++found;
      }
      sent -= found * kMark.size();
      bytes_ += sent;
      if (found > 0) {
        marks_ += found;
        if (stop_) return;
      }
      if (tail.size() > kMark.size()) tail.erase(0, tail.size() - kMark.size());
    }
  }

  int master_ = -1, slave_ = -1;
  std::thread reader_;
  std::atomic<std::size_t> bytes_{0}, marks_{0};
  std::atomic<bool> stop_{false};
};

// A full screen of text in many colours, different for each seed.
VideoMemory Busy(int seed) {
  VideoMemory video;
  for (int row = 0; row < VideoMemory::kRows; ++row)
    for (int col = 0; col < VideoMemory::kCols; ++col) {
      const int n = row * VideoMemory::kCols + col + seed;
      const auto ch = static_cast<std::uint8_t>(0x21 + n % 0xDE);
      const auto attr = static_cast<std::uint8_t>(((n / 7 + seed) % 8) << 4 | (n / 3) % 16);
      video.Cell(col, row) = static_cast<std::uint16_t>(attr << 8 | ch);
    }
  return video;
}

struct Rig {
  CountingTerminal terminal;
  std::unique_ptr<TerminalSession> session;
  std::unique_ptr<CursesRenderer> renderer;

  explicit Rig(benchmark::State& state) {
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    std::string error;
    session = TerminalSession::Start({.in = terminal.Slave(), .out = terminal.Slave()}, error);
    if (!session) {
      state.SkipWithError(error.c_str());
      return;
    }
    renderer = std::make_unique<CursesRenderer>(*session);
  }
};

void Report(benchmark::State& state, std::size_t bytes) {
  state.counters["bytes_per_render"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

const CursorState kCursor{0, 24, CursorLook::Normal};

void BM_RenderOneCellChanged(benchmark::State& state) {
  Rig rig(state);
  if (!rig.renderer) return;
  VideoMemory video = Busy(0);
  rig.renderer->Render(video, kCursor);
  const std::size_t before = rig.terminal.Sync();
  std::uint8_t ch = 'a';
  for (auto _ : state) {
    video.Cell(40, 12) = static_cast<std::uint16_t>(0x1E00 | ch);
    ch = ch == 'z' ? 'a' : static_cast<std::uint8_t>(ch + 1);
    rig.renderer->Render(video, kCursor);
  }
  Report(state, rig.terminal.Sync() - before);
}
BENCHMARK(BM_RenderOneCellChanged);

void BM_RenderWholeScreenChanged(benchmark::State& state) {
  Rig rig(state);
  if (!rig.renderer) return;
  const VideoMemory screens[2] = {Busy(0), Busy(1)};
  rig.renderer->Render(screens[0], kCursor);
  const std::size_t before = rig.terminal.Sync();
  int which = 1;
  for (auto _ : state) {
    rig.renderer->Render(screens[which], kCursor);
    which ^= 1;
  }
  Report(state, rig.terminal.Sync() - before);
}
BENCHMARK(BM_RenderWholeScreenChanged);

void BM_RenderNothingChanged(benchmark::State& state) {
  Rig rig(state);
  if (!rig.renderer) return;
  const VideoMemory video = Busy(0);
  rig.renderer->Render(video, kCursor);
  const std::size_t before = rig.terminal.Sync();
  for (auto _ : state) rig.renderer->Render(video, kCursor);
  Report(state, rig.terminal.Sync() - before);
}
BENCHMARK(BM_RenderNothingChanged);

}  // namespace
}  // namespace velda

BENCHMARK_MAIN();
