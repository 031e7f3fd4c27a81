#include "terminal/child_program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "terminal/curses_api.h"
#include "terminal/terminal_session.h"
#include "os/posix.h"

extern char** environ;

namespace velda {
namespace {

std::string* clearTarget = nullptr;
int AppendToClear(int c) {
  clearTarget->push_back(static_cast<char>(c));
  return c;
}

void WriteAll(int fd, const std::string& bytes) { WriteFull(fd, bytes.data(), bytes.size()); }

// SIGINT and SIGQUIT ignored for as long as this lives, the actions before kept for the child.
class IgnoredWhileWaiting {
 public:
  IgnoredWhileWaiting() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &oldInt);
    ::sigaction(SIGQUIT, &ignore, &oldQuit);
  }
  ~IgnoredWhileWaiting() {
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGQUIT, &oldQuit, nullptr);
  }
  IgnoredWhileWaiting(const IgnoredWhileWaiting&) = delete;
  IgnoredWhileWaiting& operator=(const IgnoredWhileWaiting&) = delete;

  struct sigaction oldInt {}, oldQuit {};
};

// Gives this program's process group the terminal again. SIGTTOU, which a group that does not
// have the terminal gets for asking, is blocked meanwhile.
void TakeTerminalBack(int tty) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &old);
  ::tcsetpgrp(tty, ::getpgrp());
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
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
  {
    const IgnoredWhileWaiting ignored;
    // The child's own dispositions: a handler becomes the default at exec, an ignore found at our
    // start stays. posix_spawn reports a program that cannot be run (fork and exec would leave
    // only an exit status that any program may end with).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    if (ignored.oldInt.sa_handler != SIG_IGN) sigaddset(&defaults, SIGINT);
    if (ignored.oldQuit.sa_handler != SIG_IGN) sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    startError = ::posix_spawnp(&child, args[0], nullptr, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (startError == 0) {
      int got = 0;
      while (::waitpid(child, &got, 0) < 0) {
        if (errno != EINTR) {
          got = -1;
          break;
        }
      }
      status = got;
    }
  }
  if (heldTerminal && ::tcgetpgrp(tty) != ::getpgrp()) TakeTerminalBack(tty);
  session.Resume();
  return status;
}

}  // namespace velda
