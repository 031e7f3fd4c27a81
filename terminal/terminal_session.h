#pragma once
#include <memory>
#include <string>

namespace velda {

class CursesRenderer;

// Where the full screen is drawn, which decides what the terminal shows after it.
enum class ScreenMode {
  // Menu mode: the terminal's alternate screen, cleared and left at the end, so the user's
  // screen comes back as it was.
  Alternate,
  // The usage screen: the normal screen, whose last page stays after the program.
  Normal,
};

struct TerminalOptions {
  ScreenMode mode = ScreenMode::Alternate;
  // Normal screen: the row, from 1, the cursor is left on at the end.
  int leaveRow = 20;
  // A terminal of exactly 24 rows shows the 80x25 screen without this row (from 1), the rows
  // below it one higher: menu mode's row 2 is always blank, the usage screen writes nothing on
  // row 25.
  int rowLeftOutOn24 = 2;
  // The terminal's descriptors, not owned. -1: standard input and output where they are
  // terminals, else /dev/tty.
  int in = -1;
  int out = -1;
  // false: no colours whatever the terminal has (the user set NO_COLOR); the renderer then
  // draws as on a terminal without them.
  bool colours = true;
};

// The terminal taken for the full screen, through curses: raw input (Ctrl-C, Ctrl-Z and Ctrl-\ are
// keys), no echo, the screen drawn by a CursesRenderer. It always gives the terminal back as
// found (`stty -a` the same, the cursor visible): at the end, before a run-time error is
// reported, on SIGINT, SIGTERM and SIGHUP (through RestoreActiveFromSignal, called by the
// program's handlers), on SIGTSTP (and takes it again on SIGCONT, redrawn), and around a child
// program. One session at a time.
class TerminalSession {
 public:
  // The smallest terminal that shows the full screen: on 24 rows one of its 25 is left out.
  static constexpr int kMinCols = 80;
  static constexpr int kMinRows = 24;

  // Takes the terminal; nullptr when it cannot show the full screen, with the reason in error
  // as one line for the user (the caller prints it and ends with status 1).
  static std::unique_ptr<TerminalSession> Start(const TerminalOptions& options,
                                                std::string& error);
  // Why the terminal Start would take cannot show the full screen (TERM unset, a dumb or
  // unknown terminal, no terminal at all); empty when it can.
  static std::string Unusable(const TerminalOptions& options = {});

  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Gives the terminal back; the session draws nothing after it. Idempotent.
  void Restore();
  // The terminal as found, for a child program; Resume takes it again and redraws everything.
  void Suspend();
  void Resume();

  // Acts on what signals have left to do (a new size, a continue after a stop): the attached
  // renderer draws anew. Called before each render and whenever WakeFd is readable.
  void Service();
  // Smaller than 80x24: the renderer shows only a message and keys are not taken.
  bool TooSmall() const;
  // The row of the 80x25 screen, from 0, that the terminal has no room for: the options' row
  // left out on a terminal of exactly 24 rows; -1 on one that shows all 25 (or is too small).
  int RowLeftOut() const;
  int Rows() const;
  int Cols() const;
  int InputFd() const;
  int OutputFd() const;
  // Readable when Service has something to do.
  int WakeFd() const;

  // The terminal is gone (closed under the program, its input ended): ends the program as the
  // hang-up of a terminal does, by SIGHUP (exit 129 where it is ignored), writing nothing more
  // to it and reporting nothing.
  [[noreturn]] static void EndAsHungUp() noexcept;

  // The live session's Restore, for the run-time error report; nothing without one.
  static void RestoreActive() noexcept;
  // For a handler of a signal that ends the program: the terminal's modes as found, and the
  // terminal's own strings for attributes off, cursor visible and the normal screen, written
  // with write(2). Async-signal-safe; nothing without a session or while it is suspended.
  static void RestoreActiveFromSignal() noexcept;

 private:
  friend class CursesRenderer;
  struct State;

  explicit TerminalSession(std::unique_ptr<State> state);
  void Attach(CursesRenderer* renderer);
  bool Ended() const;
  bool Suspended() const;
  // Whether colours were taken up: the terminal has them and they were not declined.
  bool Colours() const;

  std::unique_ptr<State> state_;
};

}  // namespace velda
