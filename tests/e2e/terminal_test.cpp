// The program in a real terminal (tmux): what the user sees, and a terminal left as found.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_velda.h"
#include "support/golden_screen.h"
#include "support/shell_words.h"
#include "support/usage_golden.h"

namespace velda::e2e {
namespace {

namespace fs = std::filesystem;
using test::Quoted;
using test::Repeat;
using test::ExpectAttrs;
using test::ExpectScreen;
using test::ScreenImage;

constexpr std::chrono::seconds kPaneDeadline{20};

// What every command-line run shows first, on the simulated emulator, from the top row.
const std::vector<std::string> kBanner{
    "",
    "\u2554" + Repeat("\u2550", 42) + "\u2557",
    "\u2551 QZ-VELDA                    Version 1.1  \u2551",
    "\u2551" + std::string(42, ' ') + "\u2551",
    "\u2551 Printer Port  LPT1  simulated emulator   \u2551",
    "\u255A" + Repeat("\u2550", 42) + "\u255D",
};

std::vector<std::string> BannerThen(const std::vector<std::string>& rows) {
  std::vector<std::string> all = kBanner;
  all.insert(all.end(), rows.begin(), rows.end());
  return all;
}

// Attribute rows of the whole pane: all normal but the given rows.
std::vector<std::string> NormalBut(const std::vector<std::pair<int, std::string>>& rows) {
  std::vector<std::string> all(25, std::string(80, 'n'));
  for (const auto& [y, letters] : rows) all[y - 1].replace(0, letters.size(), letters);
  return all;
}
const test::AttrLegend kLegend{{'n', 0x07}, {'b', 0x87}};

struct Pane {
  int status = -1;  // of the shell, which exits with velda's status
  ScreenImage screen{80, 25};
};

class VeldaTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velda-tty-XXXXXX";
    dir_ = mkdtemp(pattern);
    fs::create_directories(dir_ + "/run");
    // A server of its own for every test: one being killed may still hold the last name.
    static int tests = 0;
    socket_ = "velda-test-" + std::to_string(getpid()) + "-" + std::to_string(++tests);
  }
  void TearDown() override {
    Tmux({"kill-server"});
    fs::remove_all(dir_);
  }

  RunResult Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
    return RunProcess(args, {"LC_ALL=C.UTF-8"}, dir_ + "/run");
  }

  // Runs velda with args under /bin/sh in an 80x25 pane, then the shell prints "EXIT=<status>"
  // as the next program would print its first line. The pane stays after the shell ends, without
  // tmux's own notice, so the screen is exactly what they left; it is read once the pane is dead.
  Pane RunVelda(const std::string& args) {
    const std::string script = "LC_ALL=C.UTF-8 VELDA_SIMULATE=1 XDG_STATE_HOME=" +
                               Quoted(dir_ + "/state") + " " + Quoted(VELDA_EXE) + " " + args +
                               "; s=$?; echo EXIT=$s; exit $s";
    const RunResult started =
        Tmux({"set-option", "-g", "remain-on-exit", "on", ";",
              "set-option", "-g", "remain-on-exit-format", "", ";",
              "new-session", "-d", "-x", "80", "-y", "25", "-s", "t", "/bin/sh", "-c", script});
    Pane pane;
    if (started.status != 0) {
      ADD_FAILURE() << "tmux did not start: " << started.err;
      return pane;
    }
    // tmux may see the terminal close before it learns the exit status: wait for both. A tmux
    // built with libutempter can miss the SIGCHLD of a child that ends at once (the library's
    // own handler is in place while the pane starts); a SIGCHLD sent again makes it reap.
    const auto deadline = std::chrono::steady_clock::now() + kPaneDeadline;
    int dead = 0, status = -1;
    for (;;) {
      const std::string state =
          Tmux({"display-message", "-p", "-t", "t", "#{pid} #{pane_dead} #{pane_dead_status}"})
              .out;
      int server = 0;
      const int fields = std::sscanf(state.c_str(), "%d %d %d", &server, &dead, &status);
      if (fields == 3 && dead == 1) break;
      if (std::chrono::steady_clock::now() >= deadline) break;
      if (fields == 2 && dead == 1 && server > 0) ::kill(server, SIGCHLD);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string capture = Tmux({"capture-pane", "-p", "-e", "-t", "t"}).out;
    if (dead != 1 || status < 0) {
      ADD_FAILURE() << "the pane did not end within " << kPaneDeadline.count() << " s:\n"
                    << capture;
      return pane;
    }
    pane.status = status;
    pane.screen = ScreenImage::OfPane(capture);
    return pane;
  }

  std::string dir_, socket_;
};

TEST_F(VeldaTerminal, LoadShowsBannerAndCompletion) {
  WriteAll(dir_ + "/fw.hex", ":0400100001020304E2\n:00000001FF\n");
  const Pane pane = RunVelda(Quoted(dir_ + "/fw.hex") + " -h");
  EXPECT_EQ(pane.status, 0);
  ExpectScreen(pane.screen, BannerThen({"", " Loading...  complete", "", "EXIT=0"}));
}

TEST_F(VeldaTerminal, AttributesAreResetAfterTheRun) {
  WriteAll(dir_ + "/fw.hex", ":0400100001020304E2\n:00000001FF\n");
  const Pane pane = RunVelda(Quoted(dir_ + "/fw.hex") + " -h");
  ASSERT_EQ(pane.status, 0);
  // The progress text blinked, and was then written again plain; the shell's line is plain.
  ExpectAttrs(pane.screen, {.width = 80}, kLegend, NormalBut({}));
}

TEST_F(VeldaTerminal, RuntimeErrorWhileLoadingBlinksLeavesTheTerminalPlain) {
  // Reading a process's own memory fails after a successful open, while " Loading..." blinks.
  const Pane pane = RunVelda("/proc/self/mem");
  EXPECT_EQ(pane.status, 100);
  ExpectScreen(pane.screen,
               BannerThen({"", " Loading...",
                           "Runtime error 100: cannot read /proc/self/mem: Input/output error",
                           "EXIT=100"}));
  // The blink stays on the progress text; the report and the next program's line are plain.
  ExpectAttrs(pane.screen, {.width = 80}, kLegend, NormalBut({{8, std::string(11, 'b')}}));
}

TEST_F(VeldaTerminal, HelpOnATerminalIsTextToo) {
  const Pane pane = RunVelda("--help");
  EXPECT_EQ(pane.status, 0);
  // The last rows of the text, scrolled up as any command's output, then the next line.
  std::vector<std::string> rows;
  rows.insert(rows.end(), test::kLongOptionRows.begin(), test::kLongOptionRows.end());
  rows.push_back("");
  rows.insert(rows.end(), test::kDiagramRows.begin(), test::kDiagramRows.end());
  rows.push_back("EXIT=0");
  // The pane's 25 rows hold the last 24 of them and the empty row the cursor is on.
  if (rows.size() > 24) rows.erase(rows.begin(), rows.end() - 24);
  ExpectScreen(pane.screen, rows);
  ExpectAttrs(pane.screen, {.width = 80}, kLegend, NormalBut({}));
}

}  // namespace
}  // namespace velda::e2e
