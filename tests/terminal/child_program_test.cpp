// A child program on the session's pseudo-terminal: it gets the terminal as found on a cleared
// screen under its heading, its Ctrl-C does not reach us, and the screen comes back after.
#include "terminal/child_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "terminal/probe_screen.h"
#include "terminal/terminal_rig.h"

namespace velda {
namespace {

using test::ExpectImage;
using test::ProbeScreen;
using test::ScreenImage;
using test::TerminalRig;

const CursorState kCursor{6, 24, CursorLook::Hidden};

struct sigaction ActionOf(int sig) {
  struct sigaction action {};
  ::sigaction(sig, nullptr, &action);
  return action;
}

TEST(ChildProgram, RunsOnTheTerminalAsFoundUnderItsHeadingAndTheScreenComesBack) {
  TerminalRig rig;
  ASSERT_TRUE(rig.session);
  const termios raw = rig.pty.Modes();
  rig.renderer->Render(ProbeScreen(), kCursor);
  rig.Shown();
  const auto intBefore = ActionOf(SIGINT).sa_handler;
  const auto quitBefore = ActionOf(SIGQUIT).sa_handler;

  const std::string tty = "&" + std::to_string(rig.pty.Slave());
  // Canonical mode is back for the child; its Ctrl-C and Ctrl-\ would reach its parent too.
  const std::string script = "stty -a <" + tty + " | grep -q ' icanon' || exit 4; "
                             "printf 'child here' >" + tty + "; "
                             "kill -INT $PPID; kill -QUIT $PPID; exit 3";
  int startError = -1;
  const int status =
      RunChildProgram(*rig.session, {"/bin/sh", "-c", script}, "Heading...", startError);
  EXPECT_EQ(startError, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(ActionOf(SIGINT).sa_handler, intBefore);
  EXPECT_EQ(ActionOf(SIGQUIT).sa_handler, quitBefore);

  const std::string sent = rig.pty.Take();
  const std::size_t heading = sent.find("\x1b[H\x1b[2JHeading...\r");
  ASSERT_NE(heading, std::string::npos) << sent;
  EXPECT_NE(sent.find("child here", heading), std::string::npos);
  rig.vt.Feed(sent);
  EXPECT_TRUE(test::SameModes(rig.pty.Modes(), raw));
  EXPECT_TRUE(rig.vt.Alternate());
  ExpectImage(rig.vt.Image(), ScreenImage::Of(ProbeScreen()));
}

// No program to run, a child killed by a signal: the terminal is taken back at once all the
// same, and the result says what happened: why it did not start, or how it ended.
TEST(ChildProgram, AChildThatCannotStartOrIsKilledGivesTheTerminalBack) {
  struct Case {
    std::vector<std::string> argv;
    int startError;
    int signal;  // what ended a child that started
  } const cases[] = {
      {{"/no/such/shell"}, ENOENT, 0},
      {{"/dev/null"}, EACCES, 0},
      {{"/bin/sh", "-c", "kill -KILL $$"}, 0, SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    TerminalRig rig;
    ASSERT_TRUE(rig.session);
    const termios raw = rig.pty.Modes();
    rig.renderer->Render(ProbeScreen(), kCursor);
    int startError = -1;
    const int status = RunChildProgram(*rig.session, c.argv, "Heading...", startError);
    EXPECT_EQ(startError, c.startError);
    if (c.startError != 0) {
      EXPECT_EQ(status, -1);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.signal);
    }
    EXPECT_TRUE(test::SameModes(rig.pty.Modes(), raw));
    ExpectImage(rig.Shown().Image(), ScreenImage::Of(ProbeScreen()));
  }
}

}  // namespace
}  // namespace velda
