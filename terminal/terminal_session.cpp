#include "terminal/terminal_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/printable_text.h"
#include "terminal/curses_api.h"
#include "terminal/curses_renderer.h"
#include "os/posix.h"
#include "os/signals.h"

namespace velda {
namespace {

// What the signal handlers use: fixed while a session holds the terminal, so a handler only
// reads it. The flags are the handlers' way of telling the session what is left to do.
struct SignalSide {
  volatile sig_atomic_t active = 0;     // the terminal is in the session's modes
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t continued = 0;  // the terminal may show anything: draw it anew
  int tty = -1;
  int wake = -1;  // the write end of the session's wake-up pipe
  termios found{};  // the terminal's modes as found
  termios taken{};  // the session's modes
  char leave[512] = {};  // attributes off, cursor visible, the screen the user had
  std::size_t leaveLength = 0;
  char enter[128] = {};  // the full screen's screen again, after a stop
  std::size_t enterLength = 0;
};
SignalSide side;
TerminalSession* current = nullptr;

// The ones the session handles itself; the ending ones end the program through its restore
// steps.
constexpr int kOwnSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

void WriteAll(int fd, const char* data, std::size_t length) noexcept {
  WriteFull(fd, data, length);
}

void Wake() noexcept {
  const char byte = 0;
  if (side.wake >= 0) (void)!::write(side.wake, &byte, 1);  // a full pipe is awake already
}

void LeaveFromSignal() noexcept {
  WriteAll(side.tty, side.leave, side.leaveLength);
  ::tcsetattr(side.tty, TCSANOW, &side.found);
  side.active = 0;
}

extern "C" void OnResize(int) {
  const int saved = errno;
  side.resized = 1;
  Wake();
  errno = saved;
}

// Also after a stop the session did not see (SIGSTOP): the shell may have changed the modes and
// written on the screen meanwhile.
extern "C" void OnContinue(int) {
  const int saved = errno;
  if (side.active) {
    ::tcsetattr(side.tty, TCSANOW, &side.taken);
    side.continued = 1;
    Wake();
  }
  errno = saved;
}

// Ctrl-Z is a key in raw mode, so this comes from outside (kill -TSTP): the terminal goes back
// as found, the program stops as it would have without the handler, and takes the terminal
// again when continued, to be drawn anew.
extern "C" void OnStop(int) {
  const int saved = errno;
  const bool held = side.active;
  if (held) LeaveFromSignal();
  StopAsByDefault();
  if (held) {
    ::tcsetattr(side.tty, TCSANOW, &side.taken);
    WriteAll(side.tty, side.enter, side.enterLength);
    side.active = 1;
    // Also when the stop was refused (a process group without a shell to continue it gets
    // none): the terminal has been left and entered again, curses' picture of it is void.
    side.continued = 1;
    Wake();
  }
  errno = saved;
}

// tputs writes through a function of one int; this one appends to a fixed buffer.
char* putTarget = nullptr;
std::size_t* putLength = nullptr;
std::size_t putCapacity = 0;
int PutToBuffer(int c) {
  if (*putLength < putCapacity) putTarget[(*putLength)++] = static_cast<char>(c);
  return c;
}

const char* Capability(const char* name) {
  char* s = tigetstr(name);
  return s == nullptr || s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

template <std::size_t N>
void Append(char (&buffer)[N], std::size_t& length, const char* capability) {
  if (capability == nullptr) return;
  putTarget = buffer;
  putLength = &length;
  putCapacity = N;
  tputs(capability, 1, PutToBuffer);
}

// The descriptors a session would use.
struct Place {
  int in = -1, out = -1;
  int owned = -1;  // /dev/tty, opened here
  ~Place() {
    if (owned >= 0) ::close(owned);
  }
};

std::string Choose(const TerminalOptions& options, Place& place) {
  place.in = options.in >= 0 ? options.in : (isatty(STDIN_FILENO) ? STDIN_FILENO : -1);
  place.out = options.out >= 0 ? options.out : (isatty(STDOUT_FILENO) ? STDOUT_FILENO : -1);
  if ((place.in < 0 || place.out < 0) && (options.in < 0 || options.out < 0)) {
    place.owned = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (place.owned >= 0) {
      if (place.in < 0) place.in = place.owned;
      if (place.out < 0) place.out = place.owned;
    }
  }
  if (place.in < 0 || place.out < 0 || !isatty(place.in) || !isatty(place.out))
    return "not a terminal: the full screen needs one";
  return "";
}

// Whether the terminal TERM names can show the full screen; leaves no terminfo loaded.
std::string CheckType(int out, const char*& term) {
  term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return "TERM is not set: the terminal's type is unknown";
  const std::string cannot =
      "the terminal \"" + PrintableText(term) + "\" cannot show the full screen";
  int status = 0;
  // A live session's terminal stays the current one.
  TERMINAL* const live = cur_term;
  // Fails also for an entry too generic to place the cursor, such as "dumb".
  if (setupterm(term, out, &status) != OK) {
    set_curterm(live);
    return status == -1 ? "no terminfo database: " + cannot : cannot;
  }
  const bool usable = Capability("cup") != nullptr && tigetflag("gn") <= 0 && tigetflag("hc") <= 0;
  del_curterm(cur_term);
  set_curterm(live);
  return usable ? "" : cannot;
}

}  // namespace

struct TerminalSession::State {
  TerminalOptions options;
  Place place;
  int wakeRead = -1, wakeWrite = -1;
  FILE* outFile = nullptr;
  FILE* inFile = nullptr;
  SCREEN* screen = nullptr;
  CursesRenderer* renderer = nullptr;
  std::optional<OwnedSignal> owned[std::size(kOwnSignals)];
  int rows = 0, cols = 0;
  bool suspended = false;
  bool ended = false;
  char normalAgain[256] = {};  // the normal screen's mode: back from the alternate one
  std::size_t normalAgainLength = 0;

  // Lets curses do what it does when it takes the terminal, then undoes the switch to the
  // alternate screen.
  void BackToNormal() {
    wnoutrefresh(stdscr);
    doupdate();
    WriteAll(side.tty, normalAgain, normalAgainLength);
  }

  ~State() {
    if (wakeRead >= 0) ::close(wakeRead);
    if (wakeWrite >= 0) ::close(wakeWrite);
  }
};

std::string TerminalSession::Unusable(const TerminalOptions& options) {
  Place place;
  std::string why = Choose(options, place);
  const char* term = nullptr;
  if (why.empty()) why = CheckType(place.out, term);
  return why;
}

std::unique_ptr<TerminalSession> TerminalSession::Start(const TerminalOptions& options,
                                                        std::string& error) {
  if (current != nullptr) {
    error = "the terminal is taken already";
    return nullptr;
  }
  auto state = std::make_unique<State>();
  State& s = *state;
  s.options = options;
  error = Choose(options, s.place);
  const char* term = nullptr;
  if (error.empty()) {
    // Curses writes wide characters in the encoding of the user's locale.
    std::setlocale(LC_CTYPE, "");
    error = CheckType(s.place.out, term);
  }
  if (!error.empty()) return nullptr;
  const int out = s.place.out;
  if (::tcgetattr(out, &side.found) != 0) {
    error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return nullptr;
  }
  int wake[2];
  if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return nullptr;
  }
  s.wakeRead = wake[0];
  s.wakeWrite = wake[1];

  const HeldSignals held;
  // In place before curses starts, which then leaves these signals to us.
  for (std::size_t i = 0; i < std::size(kOwnSignals); ++i) {
    const int sig = kOwnSignals[i];
    s.owned[i].emplace(sig, sig == SIGTSTP ? OnStop : sig == SIGCONT ? OnContinue : OnResize);
  }

  // Curses gets streams of its own, closed with the session, over copies of the descriptors.
  const auto open = [](int fd, const char* mode) -> FILE* {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    FILE* file = copy >= 0 ? ::fdopen(copy, mode) : nullptr;
    if (file == nullptr && copy >= 0) ::close(copy);
    return file;
  };
  s.outFile = open(out, "w");
  s.inFile = open(s.place.in, "r");
  if (s.outFile != nullptr && s.inFile != nullptr)
    s.screen = newterm(term, s.outFile, s.inFile);
  if (s.screen == nullptr) {
    error = s.outFile != nullptr && s.inFile != nullptr
                ? "the terminal \"" + PrintableText(term) + "\" cannot show the full screen"
                : std::string("cannot open the terminal: ") + std::strerror(errno);
    if (s.outFile != nullptr) std::fclose(s.outFile);
    if (s.inFile != nullptr) std::fclose(s.inFile);
    for (std::optional<OwnedSignal>& owned : s.owned) owned.reset();
    return nullptr;
  }
  set_term(s.screen);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);  // the bytes go to our own decoder
  meta(stdscr, TRUE);
  typeahead(-1);  // a key that is waiting must not cut an update short
  idlok(stdscr, FALSE);
  idcok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  // Raw as curses leaves it still turns CR into LF and may strip the eighth bit.
  termios taken{};
  ::tcgetattr(out, &taken);
  taken.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | IXON);
  taken.c_cflag |= CS8;
  ::tcsetattr(out, TCSANOW, &taken);
  def_prog_mode();
  side.taken = taken;
  if (options.colours && has_colors()) {
    start_color();
    use_default_colors();  // pair 0 is the terminal's own colours
  }

  side.tty = out;
  side.wake = s.wakeWrite;
  side.leaveLength = 0;
  side.enterLength = 0;
  Append(side.leave, side.leaveLength, Capability("sgr0"));
  if (options.mode == ScreenMode::Alternate) {
    Append(side.leave, side.leaveLength, Capability("clear"));
    Append(side.leave, side.leaveLength, Capability("cnorm"));
    Append(side.leave, side.leaveLength, Capability("rmcup"));
    Append(side.enter, side.enterLength, Capability("smcup"));
  } else {
    // Curses switches to the alternate screen whenever it takes the terminal (now, and on a
    // resume): back to the normal one each time, cleared.
    Append(s.normalAgain, s.normalAgainLength, Capability("rmcup"));
    Append(s.normalAgain, s.normalAgainLength, Capability("clear"));
    s.BackToNormal();
    Append(side.leave, side.leaveLength, Capability("cnorm"));
    if (const char* cup = Capability("cup"))
      Append(side.leave, side.leaveLength, tiparm(cup, options.leaveRow - 1, 0));
  }

  s.rows = LINES;
  s.cols = COLS;
  winsize size{};
  if (::ioctl(out, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != s.rows || size.ws_col != s.cols)) {
    resize_term(size.ws_row, size.ws_col);
    s.rows = size.ws_row;
    s.cols = size.ws_col;
  }
  side.resized = 0;
  side.continued = 0;
  side.active = 1;
  auto session = std::unique_ptr<TerminalSession>(new TerminalSession(std::move(state)));
  current = session.get();
  return session;
}

TerminalSession::TerminalSession(std::unique_ptr<State> state) : state_(std::move(state)) {}

TerminalSession::~TerminalSession() { Restore(); }

void TerminalSession::Restore() {
  State& s = *state_;
  if (s.ended) return;
  {
    const HeldSignals held;
    side.active = 0;
    if (!s.suspended) {
      if (s.options.mode == ScreenMode::Alternate) {
        // Cleared first, for terminals without an alternate screen.
        werase(stdscr);
        wnoutrefresh(stdscr);
        doupdate();
      }
      endwin();
      if (s.options.mode == ScreenMode::Normal)
        WriteAll(side.tty, side.leave, side.leaveLength);  // curses left the cursor at the bottom
    }
    ::tcsetattr(side.tty, TCSADRAIN, &side.found);
    delscreen(s.screen);
    s.screen = nullptr;
    std::fclose(s.outFile);
    std::fclose(s.inFile);
    for (std::optional<OwnedSignal>& owned : s.owned) owned.reset();
    side.wake = -1;
    side.tty = -1;
    s.ended = true;
    if (current == this) current = nullptr;
  }
}

void TerminalSession::Suspend() {
  State& s = *state_;
  if (s.ended || s.suspended) return;
  const HeldSignals held;
  side.active = 0;
  endwin();
  ::tcsetattr(side.tty, TCSADRAIN, &side.found);
  s.suspended = true;
}

void TerminalSession::Resume() {
  State& s = *state_;
  if (s.ended || !s.suspended) return;
  {
    const HeldSignals held;
    s.suspended = false;
    if (s.options.mode == ScreenMode::Normal) s.BackToNormal();
    side.resized = 1;  // the child may have left the terminal at another size
    side.active = 1;
  }
  Service();
  if (s.renderer == nullptr) {
    wnoutrefresh(stdscr);
    doupdate();
  }
}

void TerminalSession::Service() {
  State& s = *state_;
  if (s.ended) return;
  char drain[64];
  while (::read(s.wakeRead, drain, sizeof drain) > 0) {
  }
  if (s.suspended) return;
  bool redraw = false;
  if (side.resized) {
    side.resized = 0;
    winsize size{};
    if (::ioctl(side.tty, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      const HeldSignals held;
      resize_term(size.ws_row, size.ws_col);
      s.rows = size.ws_row;
      s.cols = size.ws_col;
    }
    redraw = true;
  }
  if (side.continued) {
    side.continued = 0;
    redraw = true;
  }
  if (redraw && s.renderer != nullptr) s.renderer->Redraw();
}

bool TerminalSession::Ended() const { return state_->ended; }
bool TerminalSession::Suspended() const { return state_->suspended; }
bool TerminalSession::Colours() const { return state_->options.colours && has_colors(); }
bool TerminalSession::TooSmall() const {
  return state_->rows < kMinRows || state_->cols < kMinCols;
}
int TerminalSession::RowLeftOut() const {
  return state_->rows == kMinRows && !TooSmall() ? state_->options.rowLeftOutOn24 - 1 : -1;
}
int TerminalSession::Rows() const { return state_->rows; }
int TerminalSession::Cols() const { return state_->cols; }
int TerminalSession::InputFd() const { return state_->place.in; }
int TerminalSession::OutputFd() const { return state_->place.out; }
int TerminalSession::WakeFd() const { return state_->wakeRead; }

void TerminalSession::Attach(CursesRenderer* renderer) { state_->renderer = renderer; }

void TerminalSession::RestoreActive() noexcept {
  if (current != nullptr) current->Restore();
}

void TerminalSession::EndAsHungUp() noexcept {
  side.active = 0;
  // Not through the program's handler, which would write to the terminal; an ignored SIGHUP
  // (nohup) stays ignored, and the end is the same.
  EndByDefaultAction(SIGHUP);
  ::_exit(128 + SIGHUP);
}

void TerminalSession::RestoreActiveFromSignal() noexcept {
  if (!side.active) return;
  const int saved = errno;
  LeaveFromSignal();
  errno = saved;
}

}  // namespace velda
