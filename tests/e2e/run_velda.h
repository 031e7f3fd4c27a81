#pragma once
// Runs a program to its end and collects what it printed; for the end-to-end tests. A program
// that does not end by its deadline is killed with everything it started, and the test fails.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velda::e2e {

// Far longer than any run of the suite takes, far shorter than the test's own time-out, so a
// hung program is reported as such rather than as a killed test.
constexpr std::chrono::milliseconds kChildDeadline{30000};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal; -1 when it could not be started
  bool killed = false;  // it overran its deadline and was killed
  std::string out, err;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// Waits for pid until the deadline; true when it ended (status set), false when it is still
// running. A pidfd wakes the wait the moment the child ends; kernels without one are polled.
inline bool WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (pidfd >= 0) ::close(pidfd);
      return true;
    }
    if (done < 0 && errno != EINTR) break;  // not ours to wait for: treated as still running
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return false;
}

// The environment of this process changed by entries in order: "NAME=value" sets NAME, a bare
// "NAME" removes it.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  for (const std::string& change : changes) {
    std::erase_if(envs, [&](const std::string& e) { return nameOf(e) == nameOf(change); });
    if (change.find('=') != std::string::npos) envs.push_back(change);
  }
  return envs;
}

// Runs argv[0] (searched in PATH) in the environment EnvironmentWith(env), with standard
// input from /dev/null and its output in scratch/stdout and scratch/stderr. It runs in a
// process group of its own, so a kill at the deadline also ends whatever it started.
inline RunResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                            const std::string& scratch,
                            std::chrono::milliseconds deadline = kChildDeadline) {
  const std::vector<std::string> envs = EnvironmentWith(env);

  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  const std::string outPath = scratch + "/stdout", errPath = scratch + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  RunResult result;
  pid_t pid;
  const int spawned = posix_spawnp(&pid, cargv[0], &actions, &attributes, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
    return result;
  }

  int st = 0;
  if (!WaitUntil(pid, std::chrono::steady_clock::now() + deadline, st)) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    result.killed = true;
    ADD_FAILURE() << argv[0] << " did not end within " << deadline.count()
                  << " ms and was killed";
  }
  result.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  result.out = ReadAll(outPath);
  result.err = ReadAll(errPath);
  return result;
}

}  // namespace velda::e2e
