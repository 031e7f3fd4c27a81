#include "terminal/child_program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "terminal/curses_api.h"
#include "terminal/terminal_session.h"
#include "os/posix.h"
#include "os/signals.h"

extern char** environ;

namespace velda {
namespace {

std::string* clearTarget = nullptr;
int AppendToClear(int c) {
  clearTarget->push_back(static_cast<char>(c));
  return c;
}

void WriteAll(int fd, const std::string& bytes) { WriteFull(fd, bytes.data(), bytes.size()); }

// Gives this program's process group the terminal again. SIGTTOU, which a group that does not
// have the terminal gets for asking, is blocked meanwhile.
void TakeTerminalBack(int tty) {
  const HeldSignals ttou(HeldSet::TakingTheTerminal);
  ::tcsetpgrp(tty, ::getpgrp());
}

// How long what a child left running has to act on a hang-up before it is killed.
constexpr std::chrono::seconds kHangUpGrace{1};

// Ends the child and what it left on the terminal, before a signal ends this program: its
// process group, and another group that holds the terminal (a job of an interactive shell), get
// SIGHUP, which shells act on (an interactive one ignores SIGTERM), and SIGKILL if they outlast
// the grace. A child still in this program's group is ended alone: the rest of that
// group is this program and whoever started it. Waits, within bounds, until the child is
// reaped (its status in status) and the groups are empty.
void EndChild(pid_t child, int tty, bool heldTerminal, int& status) {
  const pid_t ours = ::getpgrp();
  const pid_t own = ::getpgid(child);
  const pid_t front = heldTerminal ? ::tcgetpgrp(tty) : -1;
  const pid_t groups[] = {own > 0 && own != ours ? own : -1,
                          front > 0 && front != ours && front != own ? front : -1};
  const auto send = [&](int sig) {
    if (groups[0] < 0) ::kill(child, sig);
    for (const pid_t group : groups)
      if (group > 0) ::killpg(group, sig);
  };
  bool reaped = false;
  const auto gone = [&] {
    if (!reaped) reaped = ::waitpid(child, &status, WNOHANG) != 0;  // also when not ours
    if (!reaped) return false;
    for (const pid_t group : groups)
      if (group > 0 && (::killpg(group, 0) == 0 || errno == EPERM)) return false;
    return true;
  };
  const auto within = [&](std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!gone()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  };
  send(SIGHUP);
  send(SIGCONT);  // a stopped one acts on the hang-up once continued
  if (within(kHangUpGrace)) return;
  send(SIGKILL);
  within(kHangUpGrace);
}

}  // namespace

int RunChildProgram(TerminalSession& session, const std::vector<std::string>& argv,
                    std::string_view heading, int& startError) {
  startError = 0;
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  session.Suspend();
  std::string screen;
  if (const char* clear = tigetstr("clear"); clear != nullptr && clear != reinterpret_cast<char*>(-1)) {
    clearTarget = &screen;
    tputs(clear, 1, AppendToClear);
    clearTarget = nullptr;
  }
  screen.append(heading);
  screen += "\r\n";
  WriteAll(session.OutputFd(), screen);

  // An interactive shell takes the terminal for a process group of its own and gives it back
  // when it ends; killed, it cannot, and this program would stop at its first use of the
  // terminal. Whether the terminal was ours is noted first.
  const int tty = session.OutputFd();
  const bool heldTerminal = ::tcgetpgrp(tty) == ::getpgrp();
  int status = -1;
  int ending = 0;  // a signal to end this program, taken while the child ran
  {
    const IgnoredSignals ignored(HeldSet::Keyboard);
    HeldSignals held(HeldSet::WhileChildRuns);
    // The child's own dispositions and mask: a handler becomes the default at exec, an ignore
    // found at our start stays. posix_spawn reports a program that cannot be run (fork and exec
    // would leave only an exit status that any program may end with).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigdefault(&attributes, &ignored.NotIgnoredBefore());
    posix_spawnattr_setsigmask(&attributes, &held.Before());
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = -1;
    startError = ::posix_spawnp(&child, args[0], nullptr, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    while (startError == 0) {
      const pid_t done = ::waitpid(child, &status, WNOHANG);
      if (done != 0) {
        if (done < 0) status = -1;
        break;
      }
      const int sig = held.Next();
      if (sig == SIGTERM || sig == SIGHUP) {
        // Left running, the shell would share the terminal with the user's own until it met an
        // error there.
        ending = sig;
        EndChild(child, tty, heldTerminal, status);
        // Ours again before its modes are set back: a background group would be stopped.
        if (heldTerminal && ::tcgetpgrp(tty) != ::getpgrp()) TakeTerminalBack(tty);
        session.Restore();
        break;
      }
    }
  }
  // Delivered again, now to end this program as it would have.
  if (ending != 0) EndBySignal(ending);
  if (heldTerminal && ::tcgetpgrp(tty) != ::getpgrp()) TakeTerminalBack(tty);
  session.Resume();
  return status;
}

}  // namespace velda
