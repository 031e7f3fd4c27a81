// What the renderer sends to a terminal per render: one cell changed, the whole screen changed,
// nothing changed; then menu mode's own renders: a bar move, a pull-down opened and closed, a
// dump page drawn again and one a page further, one byte of the page changed. The terminal is
// a pseudo-terminal (xterm-256color, UTF-8) whose output a thread drains and counts; the
// counters are bytes per render.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "link/link.h"
#include "ports/port_table.h"
#include "ports/simulated_port.h"
#include "screen/full_screen_console.h"
#include "screen/keys.h"
#include "screen/text_screen.h"
#include "screen/video_memory.h"
#include "terminal/curses_renderer.h"
#include "terminal/terminal_session.h"
#include "ui/dump_page.h"
#include "ui/menu_mode.h"
#include "ui/shell.h"
#include "widgets/areas.h"
#include "widgets/display.h"
#include "widgets/menu_tables.h"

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

// A folder of its own for the simulated emulator's image (and empty system folders, so LPT1 is
// the simulated emulator whatever the machine has), removed at the end.
class TempImage {
 public:
  TempImage() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velda_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    roots_ = {(root_ / "dev").string(), (root_ / "sys").string(), (root_ / "proc").string()};
    std::filesystem::create_directories(roots_.dev);
    // Bytes that differ from page to page and row to row, as a real image's do.
    std::string bytes(kEmulatorSize, '\0');
    for (std::int32_t a = 0; a < kEmulatorSize; ++a)
      bytes[static_cast<std::size_t>(a)] = static_cast<char>((a * 7 + (a >> 8) * 13) & 0xFF);
    std::ofstream(Path(), std::ios::binary) << bytes;
  }
  ~TempImage() {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }
  bool Ok() const { return !root_.empty(); }
  std::string Path() const { return (root_ / "lpt1.rom").string(); }
  PortTable Ports() const { return PortTable::Detect(roots_, Path()); }

 private:
  std::filesystem::path root_;
  SystemRoots roots_;
};

// Keys for RunMenuMode that step the benchmark. Each iteration presses the keys of its steps;
// the console renders before every key read, so the bytes that come between the read that
// starts a step and the one that starts the next are what that step's keys cost. When the
// benchmark has run enough the keys walk the bar to Quit.
class SteppingKeys : public KeySource {
 public:
  struct Step {
    std::vector<int> keys;  // an extended key as 0 and its scan code
    std::string counter;
  };

  SteppingKeys(benchmark::State& state, CountingTerminal& terminal, const Settings& settings,
               std::vector<int> prelude, std::vector<Step> steps)
      : state_(state), terminal_(terminal), settings_(settings), steps_(std::move(steps)) {
    pending_.assign(prelude.begin(), prelude.end());
  }

  int ReadKey() override {
    if (!pending_.empty()) return Next();
    if (quitting_) {
      // On the bar: Right until Quit is highlighted, then Enter.
      if (settings_.MainMenuIndex == kQuitTitle) return kEnter;
      pending_ = {0, kRight};
      return Next();
    }
    if (!counting_) {
      counting_ = true;  // the prelude is drawn: from here on it counts
      last_ = terminal_.Sync();
    } else {
      Account();
    }
    if (step_ == 0 && !state_.KeepRunning()) {
      quitting_ = true;
      return ReadKey();
    }
    pending_.assign(steps_[step_].keys.begin(), steps_[step_].keys.end());
    current_ = step_;
    step_ = (step_ + 1) % steps_.size();
    return Next();
  }

  void Report() {
    for (const Step& s : steps_)
      state_.counters[s.counter] = benchmark::Counter(static_cast<double>(bytes_[s.counter]),
                                                      benchmark::Counter::kAvgIterations);
  }

 private:
  int Next() {
    const int key = pending_.front();
    pending_.pop_front();
    return key;
  }
  // What came out since the last step began goes to that step.
  void Account() {
    state_.PauseTiming();
    const std::size_t now = terminal_.Sync();
    bytes_[steps_[current_].counter] += now - last_;
    last_ = now;
    state_.ResumeTiming();
  }

  benchmark::State& state_;
  CountingTerminal& terminal_;
  const Settings& settings_;
  std::vector<Step> steps_;
  std::deque<int> pending_;
  std::size_t step_ = 0, current_ = 0, last_ = 0;
  bool counting_ = false, quitting_ = false;
  std::map<std::string, std::size_t> bytes_;
};

// The steps measured start no shell.
class NoChildren : public ChildRunner {
 public:
  ChildEnd RunChild(const std::vector<std::string>&, std::string_view) override { return {}; }
};

// The program's own menu mode on the terminal, over the simulated emulator.
void RunMenuModeSteps(benchmark::State& state, std::vector<int> prelude,
                      std::vector<SteppingKeys::Step> steps) {
  TempImage image;
  if (!image.Ok()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  Rig rig(state);
  if (!rig.renderer) return;
  const PortTable ports = image.Ports();
  Settings settings;
  SetDefaults(settings, ports.Word(1));
  SteppingKeys keys(state, rig.terminal, settings, std::move(prelude), std::move(steps));
  VideoMemory video;
  FullScreenConsole console(video, keys);
  console.SetRenderer(rig.renderer.get());
  TextScreen text(console);
  Display display{video, text};
  DetectVideo(display);
  NoChildren children;
  RunMenuMode(settings, display, ports, children);
  keys.Report();
}

// The highlight one title on, wrapping round the five: the old title back to grey, the new
// one green.
void BM_MenuBarMove(benchmark::State& state) {
  RunMenuModeSteps(state, {}, {{{0, kRight}, "bytes_per_render"}});
}
BENCHMARK(BM_MenuBarMove);

// The File pull-down opened with Enter and closed with Esc, the cells under it restored.
void BM_PullDownOpenClose(benchmark::State& state) {
  RunMenuModeSteps(state, {0, kRight}, {{{kEnter}, "open_bytes"}, {{kEsc}, "close_bytes"}});
}
BENCHMARK(BM_PullDownOpenClose);

// The main screen's dump page drawn by DrawDumpPage over a link to the simulated emulator on
// a temporary image, on the menu desktop, rendered with the text cursor hidden as menu mode
// has it while the bar waits.
struct DumpRig {
  TempImage image;
  Rig rig;
  std::unique_ptr<SimulatedPort> port;
  Link link;
  Settings settings;
  VideoMemory video;
  NoKeys keys;
  FullScreenConsole console{video, keys};
  TextScreen text{console};
  Display display{video, text};
  DumpWorld world{display, link, settings};

  explicit DumpRig(benchmark::State& state) : rig(state) {
    if (!rig.renderer) return;
    PortRefusal refusal;
    std::unique_ptr<RomImage> rom = image.Ok() ? RomImage::Open(image.Path(), refusal) : nullptr;
    if (!rom) {
      state.SkipWithError(("no image: " + refusal.Line()).c_str());
      return;
    }
    port = std::make_unique<SimulatedPort>(std::move(rom));
    link.SetPort(port.get());
    DetectVideo(display);
    text.SetTextAttr(0x0F);
    text.ClrScr();
    ShadeArea(display, 1, 3, 79, 24, 9);
  }
  bool Ok() const { return port != nullptr; }
  void Render(const CursorState& cursor) { rig.renderer->Render(video, cursor); }
};

const CursorState kHidden{0, 0, CursorLook::Hidden};

void BM_DumpPageSameAgain(benchmark::State& state) {
  DumpRig dump(state);
  if (!dump.Ok()) return;
  DrawDumpPage(dump.world, 0x12300);
  dump.Render(kHidden);
  const std::size_t before = dump.rig.terminal.Sync();
  for (auto _ : state) {
    DrawDumpPage(dump.world, 0x12300);
    dump.Render(kHidden);
  }
  Report(state, dump.rig.terminal.Sync() - before);
}
BENCHMARK(BM_DumpPageSameAgain);

// The next page, as PgDn shows it: every byte cell and the addresses change.
void BM_DumpPageNext(benchmark::State& state) {
  DumpRig dump(state);
  if (!dump.Ok()) return;
  std::int32_t address = 0;
  DrawDumpPage(dump.world, address);
  dump.Render(kHidden);
  const std::size_t before = dump.rig.terminal.Sync();
  for (auto _ : state) {
    address = (address + 0x100) % kEmulatorSize;
    DrawDumpPage(dump.world, address);
    dump.Render(kHidden);
  }
  Report(state, dump.rig.terminal.Sync() - before);
}
BENCHMARK(BM_DumpPageNext);

// One byte changed in the emulator and the page drawn again. The byte goes between 'A' and
// 'r', so both hex digits and the character change every time. The cursor stands on the next
// byte's first hex digit, where an editor moves it after the second digit typed.
void BM_EditorByte(benchmark::State& state) {
  DumpRig dump(state);
  if (!dump.Ok()) return;
  constexpr std::int32_t kPage = 0x12300;
  constexpr std::uint8_t kOne = 'A', kOther = 'r';
  for (int k = 0; k < 256; ++k) dump.link.EmuWriteByte(kOne, kPage + k);
  DrawDumpPage(dump.world, kPage);
  dump.Render(kHidden);
  const std::size_t before = dump.rig.terminal.Sync();
  int k = 0;
  for (auto _ : state) {
    std::uint8_t value = 0;
    dump.link.EmuReadByte(value, kPage + k);
    dump.link.EmuWriteByte(value == kOne ? kOther : kOne, kPage + k);
    DrawDumpPage(dump.world, kPage);
    k = (k + 1) % 256;
    // Screen column 2 + first digit column of the byte in its row, rows from 7.
    const int col = 1 + (k % 16 < 8 ? 8 + 3 * (k % 16) : 10 + 3 * (k % 16)) - 1;
    dump.Render({col, 6 + k / 16, CursorLook::Normal});
  }
  Report(state, dump.rig.terminal.Sync() - before);
}
BENCHMARK(BM_EditorByte);

}  // namespace
}  // namespace velda

BENCHMARK_MAIN();
