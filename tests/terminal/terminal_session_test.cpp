// The session on a pseudo-terminal: the terminal taken, given back as found, and its size.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "terminal/probe_screen.h"
#include "terminal/terminal_keys.h"
#include "terminal/terminal_rig.h"

namespace velda {
namespace {

using test::ExpectImage;
using test::ExpectScreen;
using test::ProbeScreen;
using test::RigOptions;
using test::SameModes;
using test::ScreenImage;
using test::TerminalRig;

// Column 6 of row 24, counted from 0, is just after the " keys:" label of the probe screen. The
// look is Hidden so that a visible cursor after a restore or suspend can't be left over from the
// page.
const CursorState kCursor{6, 24, CursorLook::Hidden};

// Unusable() gives the reason as text, empty for a usable terminal, and Start() must refuse with
// the same words. TERM belongs to the whole process, so each round sets or unsets it before
// asking.
TEST(TerminalSession, TerminalsThatCannotShowTheFullScreenAreRefusedWithTheReason) {
  test::PtyTerminal pty(80, 25);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  struct Case {
    const char* term;  // nullptr: unset
    bool onPipe;
    // A part of the message, looked up with find(). In the row with an escape sequence in TERM,
    // the ESC byte must come out as "?", so that the message itself can't colour the user's
    // screen.
    const char* reason;
  } const cases[] = {
      {nullptr, false, "TERM is not set"},
      {"", false, "TERM is not set"},
      {"dumb", false, "\"dumb\" cannot show the full screen"},
      {"no-such-terminal", false, "\"no-such-terminal\" cannot show the full screen"},
      {"xterm\x1b[31m", false, "\"xterm?[31m\" cannot"},
      {"xterm-256color", true, "not a terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term ? c.term : "unset");
    if (c.term)
      ::setenv("TERM", c.term, 1);
    else
      ::unsetenv("TERM");
    // The pipe case has a good TERM, which leaves the descriptors as the sole ground for refusal.
    const TerminalOptions options{.in = c.onPipe ? pipeFds[0] : pty.Slave(),
                                  .out = c.onPipe ? pipeFds[1] : pty.Slave()};
    const std::string why = TerminalSession::Unusable(options);
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    std::string error;
    EXPECT_EQ(TerminalSession::Start(options, error), nullptr);
    EXPECT_EQ(error, why);
  }
  ::setenv("TERM", "xterm-256color", 1);
  EXPECT_EQ(TerminalSession::Unusable({.in = pty.Slave(), .out = pty.Slave()}), "");
  // Take() writes its own mark and returns what came before it, so an empty string covers all the
  // rounds above.
  EXPECT_EQ(pty.Take(), "") << "a refused terminal is not written to";
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

// Raw: Ctrl-C, Ctrl-Z and Ctrl-\ are keys, not signals; Enter is CR; nothing is echoed.
TEST(TerminalSession, KeysArriveRawAndUnechoed) {
  TerminalRig rig;
  ASSERT_TRUE(rig.session);
  const termios raw = rig.pty.Modes();
  // With ISIG off, bytes 3, 26 and 28 reach the reader instead of raising signals; with ICRNL off,
  // Enter stays 13 and doesn't become 10.
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
  rig.renderer->Render(ProbeScreen(), kCursor);
  // Discards the drawn page, so that the last check sees just what was sent after it, such as an
  // echo of the typed keys.
  rig.pty.Take();
  TerminalKeys keys(*rig.session);
  rig.pty.Type("a\x03\x1a\x1c\r");
  for (const int expected : {int{'a'}, 3, 26, 28, 13}) EXPECT_EQ(keys.ReadKey(), expected);
  EXPECT_EQ(rig.pty.Take(), "");
}

// While the program waits for an input, the keys typed meanwhile are taken and dropped, but Esc
// (a lone one, not the start of an arrow key's sequence) gives the wait up.
TEST(TerminalSession, EscGivesUpAWaitForInputAndOtherKeysAreDropped) {
  const struct {
    const char* name;
    const char* typed;
    int expected;
  } cases[] = {
      {"Esc", "x\x1b", ECANCELED},
      {"other keys, then the input", "\x1b[Aq\x01", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalRig rig;
    ASSERT_TRUE(rig.session);
    TerminalKeys keys(*rig.session);
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    rig.pty.Type(c.typed);
    std::future<int> waited =
        std::async(std::launch::async, [&] { return keys.WaitForInput(input[0]); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rig.pty.Unread() != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_EQ(rig.pty.Unread(), 0) << "the keys were not read";
    if (c.expected == 0) {
      ASSERT_EQ(::write(input[1], "d", 1), 1);
      ASSERT_EQ(waited.wait_until(deadline), std::future_status::ready);
    } else if (waited.wait_until(deadline) != std::future_status::ready) {
      ASSERT_EQ(::write(input[1], "d", 1), 1);  // lets the wait go, to fail
    }
    EXPECT_EQ(waited.get(), c.expected);
    rig.pty.Type("z");
    EXPECT_EQ(keys.ReadKey(), 'z') << "a key typed during the wait was kept";
    ::close(input[0]);
    ::close(input[1]);
  }
}

// A terminal closed under the session ends the program as the hang-up does: by SIGHUP, or with
// 129 where SIGHUP is ignored (nohup), not by a run-time error.
TEST(TerminalSession, ClosedTerminalEndsTheProgramAsItsHangUp) {
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGHUP ignored" : "SIGHUP at its default");
    // The session has to end its whole process, so it runs in a child. The child leaves through
    // _exit and never returns into the test runner; its codes tell the failures apart: 2 no
    // session, 3 an exception, 4 ReadKey() returned.
    const pid_t child = ::fork();
    if (child == 0) {
      if (ignored) ::signal(SIGHUP, SIG_IGN);
      TerminalRig rig;
      if (!rig.session) ::_exit(2);
      TerminalKeys keys(*rig.session);
      // The pseudo-terminal isn't the child's controlling terminal, so the kernel sends no SIGHUP
      // here: ReadKey() has to notice the hang-up and end the process.
      rig.pty.CloseMaster();
      try {
        keys.ReadKey();
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (ignored) {
      // A failure prints the raw wait status, where exit code 4 appears as 1024 (4 << 8).
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGHUP) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
    }
  }
}

struct ModeCase {
  ScreenMode mode;
  const char* name;
};
class EachScreen : public testing::TestWithParam<ModeCase> {};

// The alternate screen is left and the user's text is back; the normal one keeps the last page
// with the cursor on row 20. Either way the modes are as found and the cursor visible.
TEST_P(EachScreen, EndGivesTheTerminalBackAsFound) {
  TerminalRig rig(RigOptions{.mode = GetParam().mode});
  ASSERT_TRUE(rig.session);
  // Goes straight into the emulator as the user's earlier text. What the session has sent since
  // its start still waits in the pseudo-terminal until Shown(), so this text does come first.
  rig.vt.Feed("$ velda\r\n");
  rig.renderer->Render(ProbeScreen(), kCursor);
  EXPECT_EQ(rig.Shown().Alternate(), GetParam().mode == ScreenMode::Alternate);
  ExpectImage(rig.vt.Image(), ScreenImage::Of(ProbeScreen()));
  rig.session->Restore();
  rig.session->Restore();  // idempotent
  rig.renderer->Render(VideoMemory(), kCursor);  // draws nothing once the session is over
  const test::VtScreen& shown = rig.Shown();
  EXPECT_TRUE(SameModes(rig.pty.Modes(), rig.found));
  EXPECT_FALSE(shown.Alternate());
  EXPECT_TRUE(shown.CursorVisible());
  if (GetParam().mode == ScreenMode::Alternate) {
    ExpectScreen(shown.Image(), {"$ velda"});
  } else {
    ExpectImage(shown.Image(), ScreenImage::Of(ProbeScreen()));
    // Counted from 0: row 20 of the screen.
    EXPECT_EQ(shown.CursorRow(), 19);
    EXPECT_EQ(shown.CursorCol(), 0);
  }
  EXPECT_EQ(shown.Unknown(), std::vector<std::string>{});
}

// What a handler of SIGINT, SIGTERM or SIGHUP does before the signal ends the program.
TEST_P(EachScreen, RestoreFromASignalHandlerGivesTheTerminalBack) {
  TerminalRig rig(RigOptions{.mode = GetParam().mode});
  ASSERT_TRUE(rig.session);
  rig.vt.Feed("$ velda\r\n");
  rig.renderer->Render(ProbeScreen(), kCursor);
  rig.Shown();
  TerminalSession::RestoreActiveFromSignal();
  const test::VtScreen& shown = rig.Shown();
  EXPECT_TRUE(SameModes(rig.pty.Modes(), rig.found));
  EXPECT_FALSE(shown.Alternate());
  EXPECT_TRUE(shown.CursorVisible());
  const ScreenImage image = shown.Image();
  EXPECT_EQ(shown.AttrInForce(), kNormalAttr);
  if (GetParam().mode == ScreenMode::Alternate) {
    ExpectScreen(image, {"$ velda"});
  } else {
    ExpectImage(image, ScreenImage::Of(ProbeScreen()));
    EXPECT_EQ(shown.CursorRow(), 19);
  }
  TerminalSession::RestoreActiveFromSignal();
  EXPECT_EQ(rig.pty.Take(), "") << "once is enough";
}

// TERM changes twice here while a session is live, and another terminal is asked about under each
// value. The live session must go on with the description it started with.
TEST(TerminalSession, AskingAboutATerminalLeavesTheLiveSessionDrawing) {
  TerminalRig rig;
  ASSERT_TRUE(rig.session);
  test::PtyTerminal other(80, 25);
  ::setenv("TERM", "dumb", 1);
  EXPECT_NE(TerminalSession::Unusable({.in = other.Slave(), .out = other.Slave()}), "");
  ::setenv("TERM", "screen", 1);
  EXPECT_EQ(TerminalSession::Unusable({.in = other.Slave(), .out = other.Slave()}), "");
  rig.renderer->Render(ProbeScreen(), kCursor);
  ExpectImage(rig.Shown().Image(), ScreenImage::Of(ProbeScreen()));
  EXPECT_EQ(rig.vt.Unknown(), std::vector<std::string>{}) << "still drawn for xterm";
}

// What the run-time error report does first.
TEST(TerminalSession, RestoreActiveEndsTheLiveSession) {
  TerminalRig rig;
  ASSERT_TRUE(rig.session);
  rig.renderer->Render(ProbeScreen(), kCursor);
  TerminalSession::RestoreActive();
  EXPECT_TRUE(SameModes(rig.pty.Modes(), rig.found));
  EXPECT_FALSE(rig.Shown().Alternate());
  EXPECT_TRUE(rig.vt.CursorVisible());
  rig.session->Restore();
  TerminalSession::RestoreActive();
  EXPECT_EQ(rig.pty.Take(), "") << "the session is over";
  // The next one may start.
  TerminalRig next;
  // The first session object still exists here; having ended is enough to make room for another.
  EXPECT_TRUE(next.session);
}

// Around a child program: the terminal as found, then taken again and drawn anew, with what
// was rendered meanwhile.
TEST_P(EachScreen, SuspendGivesTheTerminalToAChildAndResumeRedraws) {
  TerminalRig rig(RigOptions{.mode = GetParam().mode});
  ASSERT_TRUE(rig.session);
  const termios raw = rig.pty.Modes();
  // A blank page, so that the probe screen seen at the end can only come from the render made
  // during the suspension.
  rig.renderer->Render(VideoMemory(), kCursor);
  rig.session->Suspend();
  EXPECT_TRUE(SameModes(rig.pty.Modes(), rig.found));
  EXPECT_FALSE(rig.Shown().Alternate());
  EXPECT_TRUE(rig.vt.CursorVisible());
  // Bypasses the pseudo-terminal, so the renderer can't know its page was overwritten.
  rig.vt.Feed("\x1b[2J\x1b[Hthe child's output");
  rig.renderer->Render(ProbeScreen(), kCursor);
  EXPECT_EQ(rig.pty.Take(), "") << "nothing is drawn while the child has the terminal";
  // No Render() follows: Resume() itself must draw the page rendered last.
  rig.session->Resume();
  EXPECT_TRUE(SameModes(rig.pty.Modes(), raw));
  const test::VtScreen& shown = rig.Shown();
  EXPECT_EQ(shown.Alternate(), GetParam().mode == ScreenMode::Alternate);
  ExpectImage(shown.Image(), ScreenImage::Of(ProbeScreen()));
  EXPECT_FALSE(shown.CursorVisible());
}

// The name ends up in the test's name, so it must be unique and hold no blanks or dashes.
INSTANTIATE_TEST_SUITE_P(Screens, EachScreen,
                         testing::Values(ModeCase{ScreenMode::Alternate, "Alternate"},
                                         ModeCase{ScreenMode::Normal, "Normal"}),
                         [](const auto& p) { return std::string(p.param.name); });

// A stop the session did not see (SIGSTOP), or anything else that left the screen unknown:
// SIGCONT draws everything again.
TEST(TerminalSession, ContinueRedrawsEverything) {
  TerminalRig rig;
  ASSERT_TRUE(rig.session);
  rig.renderer->Render(ProbeScreen(), kCursor);
  rig.Shown();
  rig.vt.Feed("\x1b[2J\x1b[Hthe shell wrote here");
  ::kill(::getpid(), SIGCONT);
  // The same page and cursor as before: sending differences alone would send nothing and leave the
  // shell's text standing.
  rig.renderer->Render(ProbeScreen(), kCursor);
  ExpectImage(rig.Shown().Image(), ScreenImage::Of(ProbeScreen()));
}

TEST(TerminalSession, TooSmallShowsOnlyAMessageUntilTheTerminalIsLargeEnough) {
  TerminalRig rig(RigOptions{.cols = 70, .rows = 20});
  ASSERT_TRUE(rig.session);
  EXPECT_TRUE(rig.session->TooSmall());
  rig.renderer->Render(ProbeScreen(), kCursor);
  rig.renderer->Bell();
  const test::VtScreen& small = rig.Shown();
  ExpectScreen(small.Image(), {"Terminal too small: 80x24 needed, this is 70x20"});
  EXPECT_EQ(small.Bells(), 0);

  // One column or one row short of 80x24.
  for (const auto& [cols, rows] : {std::pair{79, 25}, std::pair{80, 23}}) {
    rig.pty.Resize(cols, rows);
    ::kill(::getpid(), SIGWINCH);
    rig.renderer->Render(ProbeScreen(), kCursor);
    EXPECT_TRUE(rig.session->TooSmall());
    ExpectScreen(rig.Shown().Image(), {"Terminal too small: 80x24 needed, this is " +
                                       std::to_string(cols) + "x" + std::to_string(rows)});
  }

  // 80x24 is large enough: the screen without its row 2.
  rig.pty.Resize(80, 24);
  ::kill(::getpid(), SIGWINCH);
  rig.session->Service();
  EXPECT_FALSE(rig.session->TooSmall());
  ExpectImage(rig.Shown().Image(), test::WithoutRow(ScreenImage::Of(ProbeScreen()), 2));
  EXPECT_FALSE(rig.vt.CursorVisible());
  EXPECT_EQ(rig.vt.CursorRow(), 23);
}

TEST(TerminalSession, LargerTerminalShowsTheScreenAtItsTopLeft) {
  TerminalRig rig(RigOptions{.cols = 100, .rows = 30});
  ASSERT_TRUE(rig.session);
  rig.renderer->Render(ProbeScreen(), kCursor);
  const ScreenImage shown = rig.Shown().Image();
  ExpectImage(shown, ScreenImage::Of(ProbeScreen()));
  for (int y = 1; y <= 30; ++y)
    for (int x = y <= 25 ? 81 : 1; x <= 100; ++x) {
      ASSERT_EQ(shown.At(x, y).glyph, " ") << x << "," << y;
      ASSERT_EQ(shown.At(x, y).attr, kNormalAttr) << x << "," << y;
    }
}

// Typing at a screen the user cannot see does nothing: those keys are dropped.
TEST(TerminalSession, KeysTypedWhileTooSmallAreDropped) {
  TerminalRig rig(RigOptions{.cols = 70, .rows = 20});
  ASSERT_TRUE(rig.session);
  rig.renderer->Render(ProbeScreen(), kCursor);
  TerminalKeys keys(*rig.session);
  rig.pty.Type("x");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (rig.pty.Unread() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_EQ(rig.pty.Unread(), 1);
  // ReadKey() drops the "x" and goes on waiting, so it needs a thread of its own while the test
  // resizes and types.
  std::future<int> key = std::async(std::launch::async, [&] { return keys.ReadKey(); });
  // The "x" must be read while the terminal is still too small; growing it earlier would make "x"
  // a valid key.
  while (rig.pty.Unread() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_EQ(rig.pty.Unread(), 0) << "the key was not read";
  rig.pty.Resize(80, 25);
  ::kill(::getpid(), SIGWINCH);
  rig.pty.Type("y");
  ASSERT_EQ(key.wait_until(deadline), std::future_status::ready);
  EXPECT_EQ(key.get(), 'y');
  // Nothing was rendered after the resize, so the page was drawn while ReadKey() waited.
  ExpectImage(rig.Shown().Image(), ScreenImage::Of(ProbeScreen()));
}

}  // namespace
}  // namespace velda
