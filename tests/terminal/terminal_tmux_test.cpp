// The terminal layer in a real terminal (tmux): the probe's screen as the user sees it, its
// size message, and the terminal left as found however the probe ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_velda.h"
#include "support/golden_screen.h"
#include "support/shell_words.h"
#include "terminal/probe_screen.h"
#include "terminal/expect_image.h"

namespace velda {
namespace {

namespace fs = std::filesystem;
using test::Quoted;
using test::Trimmed;
using test::ExpectImage;
using test::ExpectScreen;
using test::ProbeScreen;
using test::ScreenImage;

constexpr std::chrono::seconds kDeadline{20};

class ProbeInTmux : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velda-probe-XXXXXX";
    dir_ = mkdtemp(pattern);
    fs::create_directories(dir_ + "/run");
    NewServerName();
  }
  // A server of its own for each start: a server just killed may still hold its socket while
  // it exits, and a new one under the same name would be refused ("server exited unexpectedly").
  void NewServerName() {
    static int servers = 0;
    socket_ = "velda-probe-" + std::to_string(getpid()) + "-" + std::to_string(++servers);
  }
  void NewServer() {
    Tmux({"kill-server"});
    NewServerName();
  }

  void TearDown() override {
    Tmux({"kill-server"});
    fs::remove_all(dir_);
  }

  e2e::RunResult Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-u", "-L", socket_, "-f", "/dev/null"});
    return e2e::RunProcess(args, {"LC_ALL=C.UTF-8"}, dir_ + "/run");
  }

  // The probe under /bin/sh in an 80x25 pane that stays when it ends: the modes before and
  // after it go to files, "BEFORE" is the user's text on the screen, and the shell prints the
  // probe's status, waits for a line (so that the pane is still alive to be looked at) and ends
  // with that status. With job control the probe runs as a job of its own, as it would from an
  // interactive shell, and the shell goes on when it stops: it notes the modes, prints
  // "STOPPED", waits for a line and continues the probe.
  void StartProbe(const std::string& probeArgs, const std::string& env = "",
                  bool jobControl = false) {
    const std::string probe = env + " " + Quoted(PROBE_EXE) + " --pid " + Quoted(dir_ + "/pid") +
                              " " + probeArgs + "; ";
    std::string script = "stty -a >" + Quoted(dir_ + "/before") + "; echo BEFORE; " + probe;
    if (jobControl)
      script = "set -m; " + script + "stty -a >" + Quoted(dir_ + "/stopped") +
               "; echo STOPPED; read x; fg >/dev/null; ";
    script += "s=$?; stty -a >" + Quoted(dir_ + "/after") + "; echo EXIT=$s; read x; exit $s";
    const e2e::RunResult started =
        Tmux({"set-option", "-g", "remain-on-exit", "on", ";", "set-option", "-g",
              "remain-on-exit-format", "", ";", "new-session", "-d", "-x", "80", "-y", "25", "-s",
              "t", "/bin/sh", "-c", "LC_ALL=C.UTF-8; export LC_ALL; " + script});
    ASSERT_EQ(started.status, 0) << started.err;
  }

  // What the user has once the probe has ended: the screen and the terminal's state while the
  // shell still runs, then the shell's status.
  struct End {
    int status = -1;
    ScreenImage screen{80, 25};
    std::string alternateAndCursor;  // "0 1": the normal screen, the cursor visible
  };
  End Finish() {
    End end;
    if (!Shows("EXIT=")) {
      ADD_FAILURE() << "the probe did not end:\n" << Capture();
      return end;
    }
    end.screen = Pane();
    end.alternateAndCursor = Format("#{alternate_on} #{cursor_flag}");
    Tmux({"send-keys", "-t", "t", "Enter"});
    end.status = Ended();
    return end;
  }

  std::string Format(const std::string& format) {
    return Trimmed(Tmux({"display-message", "-p", "-t", "t", format}).out);
  }
  std::string Capture(bool escapes = false) {
    std::vector<std::string> args{"capture-pane", "-p", "-J", "-t", "t"};
    if (escapes) args.insert(args.begin() + 1, "-e");
    return Tmux(args).out;
  }

  // Polls until the condition holds; false at the deadline.
  bool Until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  bool Shows(const std::string& text) {
    return Until([&] { return Capture().find(text) != std::string::npos; });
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

  // The shell's exit status once the pane has ended; -1 at the deadline.
  int Ended() {
    int status = -1;
    const bool ended = Until([&] {
      int server = 0, dead = 0;
      const int fields = std::sscanf(
          Format("#{pid} #{pane_dead} #{pane_dead_status}").c_str(), "%d %d %d", &server, &dead,
          &status);
      // A tmux built with libutempter may miss the SIGCHLD of a quick child: send it again.
      if (fields == 2 && dead == 1 && server > 0) ::kill(server, SIGCHLD);
      return fields == 3 && dead == 1;
    });
    if (!ended) ADD_FAILURE() << "the pane did not end:\n" << Capture();
    return ended ? status : -1;
  }

  ScreenImage Pane(int cols = 80, int rows = 25) {
    return ScreenImage::OfPane(Capture(true), cols, rows);
  }

  // The modes the shell saw before the probe and after it.
  void ExpectModesAsFound() {
    const std::string before = e2e::ReadAll(dir_ + "/before");
    EXPECT_NE(before, "");
    EXPECT_EQ(e2e::ReadAll(dir_ + "/after"), before);
  }

  std::string dir_, socket_;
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

  Tmux({"send-keys", "-t", "t", "a", "C-c", "C-z", "C-\\", "Enter"});
  ASSERT_TRUE(Shows(" keys: 97 3 26 28 13")) << Capture();
  Tmux({"send-keys", "-t", "t", "q"});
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
  ASSERT_TRUE(Shows("Terminal too small: 80x25 needed, this is 70x20")) << Capture();
  ExpectScreen(Pane(70, 20), {"Terminal too small: 80x25 needed, this is 70x20"});
  Tmux({"resize-window", "-t", "t", "-x", "80", "-y", "25"});
  ASSERT_TRUE(Shows("velda terminal probe")) << Capture();
  ExpectImage(Pane(), ScreenImage::Of(ProbeScreen()));
  Tmux({"send-keys", "-t", "t", "q"});
  EXPECT_EQ(Finish().status, 0);
  ExpectModesAsFound();
}

TEST_F(ProbeInTmux, TerminatingSignalsGiveTheTerminalBack) {
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    NewServer();
    fs::remove(dir_ + "/pid");
    fs::remove(dir_ + "/after");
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
  Tmux({"send-keys", "-t", "t", "q"});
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
  EXPECT_EQ(e2e::ReadAll(dir_ + "/stopped"), e2e::ReadAll(dir_ + "/before"));

  Tmux({"send-keys", "-t", "t", "Enter"});  // the shell continues the probe
  ASSERT_TRUE(Shows("velda terminal probe")) << Capture();
  ExpectImage(Pane(), ScreenImage::Of(ProbeScreen()));
  EXPECT_EQ(Format("#{alternate_on}"), "1");
  Tmux({"send-keys", "-t", "t", "x"});
  ASSERT_TRUE(Shows(" keys: 120")) << Capture();
  Tmux({"send-keys", "-t", "t", "q"});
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
