// The program in a real terminal (tmux): what the user sees, and a terminal left as found.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/run_velda.h"
#include "support/golden_screen.h"
#include "support/shell_words.h"
#include "support/tmux_terminal.h"
#include "support/usage_golden.h"
#include "terminal/vt_screen.h"

namespace velda::e2e {
namespace {

namespace fs = std::filesystem;
using test::Quoted;
using test::Repeat;
using test::ExpectAttrs;
using test::ExpectScreen;
using test::ScreenImage;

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

class VeldaTerminal : public ::testing::Test, protected test::TmuxTerminal {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velda-tty-XXXXXX";
    dir_ = mkdtemp(pattern);
    Open(dir_ + "/tmux");
  }
  void TearDown() override {
    Stop();
    fs::remove_all(dir_);
  }

  // Runs velda with args in an 80x25 pane, then the shell prints "EXIT=<status>" as the next
  // program would print its first line; the pane is read once that line is on it.
  End RunVelda(const std::string& args) {
    const ::testing::AssertionResult started =
        Start({.command = "LC_ALL=C.UTF-8 VELDA_SIMULATE=1 XDG_STATE_HOME=" +
                          Quoted(dir_ + "/state") + " " + Quoted(VELDA_EXE) + " " + args});
    EXPECT_TRUE(started);
    return started ? Finish() : End{};
  }

  std::string dir_;
};

TEST_F(VeldaTerminal, LoadShowsBannerAndCompletion) {
  WriteAll(dir_ + "/fw.hex", ":0400100001020304E2\n:00000001FF\n");
  const End pane = RunVelda(Quoted(dir_ + "/fw.hex") + " -h");
  EXPECT_EQ(pane.status, 0);
  ExpectScreen(pane.screen, BannerThen({"", " Loading...  complete", "", "EXIT=0"}));
}

TEST_F(VeldaTerminal, AttributesAreResetAfterTheRun) {
  WriteAll(dir_ + "/fw.hex", ":0400100001020304E2\n:00000001FF\n");
  const End pane = RunVelda(Quoted(dir_ + "/fw.hex") + " -h");
  ASSERT_EQ(pane.status, 0);
  // The progress text blinked, and was then written again plain; the shell's line is plain.
  ExpectAttrs(pane.screen, {.width = 80}, kLegend, NormalBut({}));
}

TEST_F(VeldaTerminal, RuntimeErrorWhileLoadingBlinksLeavesTheTerminalPlain) {
  // Reading a process's own memory fails after a successful open, while " Loading..." blinks.
  const End pane = RunVelda("/proc/self/mem");
  EXPECT_EQ(pane.status, 100);
  ExpectScreen(pane.screen,
               BannerThen({"", " Loading...",
                           "Runtime error 100: cannot read /proc/self/mem: Input/output error",
                           "EXIT=100"}));
  // The blink stays on the progress text; the report and the next program's line are plain.
  ExpectAttrs(pane.screen, {.width = 80}, kLegend, NormalBut({{8, std::string(11, 'b')}}));
}

// On a dumb terminal, and for a user who wants no colours, the progress text neither blinks nor
// is placed with an escape sequence: it is written again after a carriage return. What velda
// sends is read as it leaves the pane, so no escape sequence can hide in it.
TEST_F(VeldaTerminal, DumbTerminalAndNoColourGetNoEscapeSequence) {
  WriteAll(dir_ + "/fw.hex", ":0400100001020304E2\n:00000001FF\n");
  for (const std::string env : {"TERM=dumb", "NO_COLOR=1"}) {
    SCOPED_TRACE(env);
    const std::string sent = dir_ + "/sent";
    fs::remove(sent);
    // The shell waits for a line before it starts velda, until the pane's output is followed.
    ASSERT_TRUE(Start({.command = env + " VELDA_SIMULATE=1 XDG_STATE_HOME=" +
                                  Quoted(dir_ + "/state") + " " + Quoted(VELDA_EXE) + " " +
                                  Quoted(dir_ + "/fw.hex") + " -h",
                       .before = "read go; "}));
    Tmux({"pipe-pane", "-o", "-t", "t", "cat >" + Quoted(sent)});
    Keys({"Enter"});
    const End pane = Finish();
    EXPECT_EQ(pane.status, 0);
    std::vector<std::string> rows = BannerThen({"", " Loading...  complete", "", "EXIT=0"});
    rows.insert(rows.begin(), "");  // the line typed for the shell
    ExpectScreen(pane.screen, rows);
    ExpectAttrs(pane.screen, {.width = 80}, kLegend, NormalBut({}));
    ASSERT_TRUE(Until([&] { return e2e::ReadAll(sent).find("EXIT=0") != std::string::npos; }));
    const std::string bytes = e2e::ReadAll(sent);
    EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << test::Printable(bytes);
    EXPECT_NE(bytes.find(" Loading...\r Loading...  complete"), std::string::npos)
        << test::Printable(bytes);
  }
}

TEST_F(VeldaTerminal, HelpOnATerminalIsTextToo) {
  const End pane = RunVelda("--help");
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
