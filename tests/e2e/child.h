#pragma once
// A child process under the test's control: started with chosen descriptors and limits,
// signalled while it runs, and read from a pseudo-terminal when it must see a terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace velda::e2e {

struct ChildSetup {
  std::vector<std::string> argv;
  std::vector<std::string> env;  // "NAME=value", replacing inherited entries of that name
  int in = -1, out = -1, err = -1;  // descriptors for 0, 1, 2; -1 keeps the test's own
  // When set, the child may write files up to this size only, with SIGXFSZ ignored, so a write
  // past it fails with EFBIG instead of killing the child.
  long fileSizeLimit = -1;
};

// Starts the child; returns its pid, or -1.
inline pid_t StartChild(const ChildSetup& setup) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    bool replaced = false;
    for (const std::string& mine : setup.env)
      if (entry.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0) replaced = true;
    if (!replaced) envs.push_back(entry);
  }
  envs.insert(envs.end(), setup.env.begin(), setup.env.end());
  std::vector<char*> cargv, cenv;
  for (const auto& a : setup.argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only async-signal-safe calls until exec.
  if (setup.in >= 0) dup2(setup.in, 0);
  if (setup.out >= 0) dup2(setup.out, 1);
  if (setup.err >= 0) dup2(setup.err, 2);
  if (setup.fileSizeLimit >= 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit),
                       static_cast<rlim_t>(setup.fileSizeLimit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  execve(cargv[0], cargv.data(), cenv.data());
  _exit(127);
}

// The exit status as a shell shows it: the code, or 128 + the signal that ended the child.
inline int WaitChild(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// A child whose stdin, stdout and stderr are a pseudo-terminal, as in a terminal window, unless
// the setup names other descriptors for them.
class TerminalChild {
 public:
  explicit TerminalChild(ChildSetup setup) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name == nullptr) return;
    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return;
    for (int* fd : {&setup.in, &setup.out, &setup.err})
      if (*fd < 0) *fd = slave;
    pid_ = StartChild(setup);
    close(slave);
  }
  ~TerminalChild() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      WaitChild(pid_);
    }
    if (master_ >= 0) close(master_);
  }
  TerminalChild(const TerminalChild&) = delete;
  TerminalChild& operator=(const TerminalChild&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Reads what the child writes until text has appeared or the deadline has passed.
  bool WaitFor(std::string_view text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (output_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
    return true;
  }

  // Waits for the child's end and reads the rest of its output; the shell's status.
  int Finish() {
    const int status = WaitChild(pid_);
    ended_ = true;
    // Every far end is closed now: what is left is read, then the terminal reports its end.
    while (ReadSome(1000)) {
    }
    return status;
  }

  const std::string& Output() const { return output_; }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string output_;
};

}  // namespace velda::e2e
