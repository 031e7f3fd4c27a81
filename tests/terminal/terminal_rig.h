#pragma once
// A session with its renderer on a pseudo-terminal, and the in-memory terminal that shows what
// they sent: the fixture of the renderer and session tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>

#include "support/golden_screen.h"
#include "terminal/expect_image.h"
#include "terminal/curses_renderer.h"
#include "terminal/pty_terminal.h"
#include "terminal/terminal_session.h"
#include "terminal/vt_screen.h"

namespace velda::test {

struct RigOptions {
  const char* term = "xterm-256color";
  const char* locale = "C.UTF-8";
  ScreenMode mode = ScreenMode::Alternate;
  int cols = 80, rows = 25;
  int rowLeftOutOn24 = 2;
  bool colours = true;
};

class TerminalRig {
 public:
  explicit TerminalRig(const RigOptions& options = {})
      : pty(options.cols, options.rows),
        vt(std::max(options.cols, 80), std::max(options.rows, 25)) {
    ::setenv("TERM", options.term, 1);
    ::setenv("LC_ALL", options.locale, 1);
    found = pty.Modes();
    std::string error;
    session = TerminalSession::Start(
        TerminalOptions{.mode = options.mode,
                        .rowLeftOutOn24 = options.rowLeftOutOn24,
                        .in = pty.Slave(),
                        .out = pty.Slave(),
                        .colours = options.colours},
        error);
    if (!session) {
      ADD_FAILURE() << "the session did not start: " << error;
      return;
    }
    renderer.emplace(*session);
  }
  ~TerminalRig() {
    renderer.reset();
    session.reset();
  }

  // What the terminal shows once it has taken in everything sent to it.
  VtScreen& Shown() {
    vt.Feed(pty.Take());
    return vt;
  }

  PtyTerminal pty;
  VtScreen vt;
  termios found{};
  std::unique_ptr<TerminalSession> session;
  std::optional<CursesRenderer> renderer;
};

}  // namespace velda::test
