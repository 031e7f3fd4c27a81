// The terminal layer in a real terminal (tmux): the probe's screen as the user sees it, its
// size message, and the terminal left as found however the probe ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "e2e/run_velda.h"
#include "support/golden_screen.h"
#include "support/shell_words.h"
#include "support/tmux_terminal.h"
#include "terminal/probe_screen.h"
#include "terminal/expect_image.h"

namespace velda {
namespace {

namespace fs = std::filesystem;
using test::Quoted;
using test::ExpectImage;
using test::ExpectScreen;
using test::ProbeScreen;
using test::ScreenImage;

class ProbeInTmux : public testing::Test, protected test::TmuxTerminal {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velda-probe-XXXXXX";
    dir_ = mkdtemp(pattern);
    Open(dir_ + "/tmux");
  }
  void TearDown() override {
    Stop();
    fs::remove_all(dir_);
  }

  // The probe in an 80x25 pane, "BEFORE" the user's text on the screen. With job control the
  // probe runs as a job of its own, as it would from an interactive shell, and the shell goes
  // on when it stops: it notes the modes, prints "STOPPED", waits for a line and continues the
  // probe.
  void StartProbe(const std::string& probeArgs, const std::string& env = "",
                  bool jobControl = false) {
    std::string probe = env + " " + Quoted(PROBE_EXE) + " --pid " + Quoted(dir_ + "/pid") + " " +
                        probeArgs;
    if (jobControl)
      probe += "; stty -a >" + Quoted(dir_ + "/stopped") + "; echo STOPPED; read x; fg >/dev/null";
    ASSERT_TRUE(Start({.command = probe, .before = jobControl ? "set -m; " : "",
                       .greeting = "BEFORE"}));
  }

  // The probe's process id, once its screen is up.
  pid_t ProbePid() {
    pid_t pid = 0;
    Until([&] {
      pid = static_cast<pid_t>(std::atoi(e2e::ReadAll(dir_ + "/pid").c_str()));
      return pid > 0;
    });
    return pid;
  }

  std::string dir_;
};

struct TermCase {
  const char* term;
};
class ProbeColours : public ProbeInTmux, public testing::WithParamInterface<TermCase> {};

// With 8 colours (screen) the bright ones are bold; with 256 they are colours 8 to 15.
TEST_P(ProbeColours, ScreenShowsInColourAndKeysArriveRaw) {
  StartProbe("", std::string("TERM=") + GetParam().term);
  ASSERT_TRUE(Shows("velda terminal probe")) << Capture();
  ExpectImage(Pane(), ScreenImage::Of(ProbeScreen()));
  EXPECT_EQ(Format("#{alternate_on}"), "1");

  Keys({"a", "C-c", "C-z", "C-\\", "Enter"});
  ASSERT_TRUE(Shows(" keys: 97 3 26 28 13")) << Capture();
  Keys({"q"});
  const End end = Finish();
  EXPECT_EQ(end.status, 0);
  ExpectScreen(end.screen, {"BEFORE", "EXIT=0"});
  EXPECT_EQ(end.alternateAndCursor, "0 1");
  ExpectModesAsFound();
}

INSTANTIATE_TEST_SUITE_P(Terms, ProbeColours,
                         testing::Values(TermCase{"screen"}, TermCase{"screen-256color"},
                                         TermCase{"tmux-256color"}),
                         [](const auto& p) {
                           std::string name = p.param.term;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

TEST_F(ProbeInTmux, TooSmallShowsAMessageAndTheScreenComesBack) {
  StartProbe("");
  ASSERT_TRUE(Shows("velda terminal probe")) << Capture();
  Tmux({"resize-window", "-t", "t", "-x", "70", "-y", "20"});
  ASSERT_TRUE(Shows("Terminal too small: 80x24 needed, this is 70x20")) << Capture();
  ExpectScreen(Pane(70, 20), {"Terminal too small: 80x24 needed, this is 70x20"});
  Tmux({"resize-window", "-t", "t", "-x", "80", "-y", "25"});
  ASSERT_TRUE(Shows("velda terminal probe")) << Capture();
  ExpectImage(Pane(), ScreenImage::Of(ProbeScreen()));
  Keys({"q"});
  EXPECT_EQ(Finish().status, 0);
  ExpectModesAsFound();
}

TEST_F(ProbeInTmux, TerminatingSignalsGiveTheTerminalBack) {
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    fs::remove(dir_ + "/pid");
    StartProbe("");
    ASSERT_TRUE(Shows("velda terminal probe")) << Capture();
    const pid_t pid = ProbePid();
    ASSERT_GT(pid, 0);
    ::kill(pid, sig);
    const End end = Finish();
    EXPECT_EQ(end.status, 128 + sig);
    // The user's text is back, then what the shell says about the signal.
    EXPECT_EQ(end.screen.Text(1), "BEFORE");
    EXPECT_NE(Capture().find("EXIT=" + std::to_string(128 + sig)), std::string::npos);
    EXPECT_EQ(Capture().find("velda terminal probe"), std::string::npos);
    EXPECT_EQ(end.alternateAndCursor, "0 1");
    ExpectModesAsFound();
  }
}

// On the normal screen the last page stays, and the shell goes on from row 20.
TEST_F(ProbeInTmux, NormalScreenKeepsTheLastPage) {
  StartProbe("--normal");
  ASSERT_TRUE(Shows("velda terminal probe")) << Capture();
  EXPECT_EQ(Format("#{alternate_on}"), "0");
  Keys({"q"});
  const End end = Finish();
  EXPECT_EQ(end.status, 0);
  VideoMemory expected = ProbeScreen();
  test::PutText(expected, 0, 19, "EXIT=0", 0x07);
  ExpectImage(end.screen, ScreenImage::Of(expected));
  EXPECT_EQ(end.alternateAndCursor, "0 1");
  ExpectModesAsFound();
}

// A stop from outside (Ctrl-Z is a key) gives the terminal back while stopped; the continue
// takes it again and draws everything.
TEST_F(ProbeInTmux, StopGivesTheTerminalBackAndContinueRedraws) {
  StartProbe("", "", true);
  ASSERT_TRUE(Shows("velda terminal probe")) << Capture();
  const pid_t pid = ProbePid();
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTSTP);
  ASSERT_TRUE(Shows("STOPPED")) << Capture();
  EXPECT_EQ(Pane().Text(1), "BEFORE");
  EXPECT_EQ(Format("#{alternate_on} #{cursor_flag}"), "0 1");
  EXPECT_EQ(e2e::ReadAll(dir_ + "/stopped"), ModesBefore());

  Keys({"Enter"});  // the shell continues the probe
  ASSERT_TRUE(Shows("velda terminal probe")) << Capture();
  ExpectImage(Pane(), ScreenImage::Of(ProbeScreen()));
  EXPECT_EQ(Format("#{alternate_on}"), "1");
  Keys({"x"});
  ASSERT_TRUE(Shows(" keys: 120")) << Capture();
  Keys({"q"});
  const End end = Finish();
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.alternateAndCursor, "0 1");
  ExpectModesAsFound();
}

TEST_F(ProbeInTmux, DumbTerminalIsRefusedWithAMessage) {
  StartProbe("", "TERM=dumb");
  const End end = Finish();
  EXPECT_EQ(end.status, 1);
  ExpectScreen(end.screen, {"BEFORE",
                            "terminal_probe: the terminal \"dumb\" cannot show the full screen",
                            "EXIT=1"});
  ExpectModesAsFound();
}

}  // namespace
}  // namespace velda
