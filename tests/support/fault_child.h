#pragma once
// Faults of the real system for a piece of a test: the piece runs in a forked child that takes
// on the fault (a file-size limit, an unprivileged user, a small or read-only file system in a
// mount namespace of its own), so the test process keeps its own. The child says what went
// wrong as text, sent back over a pipe; empty text is success.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace velda::test {

// What a child found.
struct ChildOutcome {
  enum Kind { Passed, Failed, Skipped } kind = Failed;
  std::string said;  // why it failed or was skipped; empty when it passed
};

// Thrown inside a child's body when the machine refuses what the fault needs (a mount outside
// a namespace we may make): the case is skipped, not failed.
struct Unavailable {
  std::string why;
};

struct ChildFaults {
  // Files may grow to this many bytes only; SIGXFSZ is ignored, so a write past it fails with
  // EFBIG instead of killing the child.
  long fileSizeLimit = -1;
  // Runs as nobody when the test runs as root (root writes anywhere, a user does not). The user
  // is taken after the namespace and its mounts are made.
  bool unprivileged = false;
  // A mount namespace of the child's own, so mounts (FileSystemAt) vanish with it.
  bool ownMounts = false;
  // Run in the child as the test's own user, after the namespace is made and before the
  // limit and the user are taken: where the mounts are made.
  std::function<void()> prepare;

  static ChildFaults FileSizeLimit(long bytes) {
    ChildFaults faults;
    faults.fileSizeLimit = bytes;
    return faults;
  }
  static ChildFaults Unprivileged() {
    ChildFaults faults;
    faults.unprivileged = true;
    return faults;
  }
  static ChildFaults OwnMounts(std::function<void()> mounts) {
    ChildFaults faults;
    faults.ownMounts = true;
    faults.prepare = std::move(mounts);
    return faults;
  }
};

inline constexpr uid_t kNobody = 65534;

// Mounts a tmpfs of size bytes on folder; read-only after files are put in with fill, when
// readOnly. Only in a child with ownMounts (in its prepare); throws Unavailable when the machine
// refuses.
inline void FileSystemAt(const std::string& folder, long size, bool readOnly = false,
                         const std::function<void()>& fill = {}) {
  const std::string options = "size=" + std::to_string(size) + ",mode=0777";
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
    throw Unavailable{"cannot mount a tmpfs: " + std::string(std::strerror(errno))};
  if (fill) fill();
  if (readOnly &&
      ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, options.c_str()) != 0)
    throw Unavailable{"cannot make the tmpfs read-only: " + std::string(std::strerror(errno))};
}

namespace fault_child_detail {

inline void Send(int fd, char kind, const std::string& text) {
  std::string message = kind + text;
  const char* p = message.data();
  std::size_t left = message.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

inline bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// The child's side: the faults, then the body. Never returns.
[[noreturn]] inline void RunChild(int out, const ChildFaults& faults,
                                  const std::function<std::string()>& body) {
  try {
    if (faults.ownMounts) {
      // A user namespace as well where we are not root, which lets an ordinary user mount.
      const uid_t uid = ::geteuid();
      const gid_t gid = ::getegid();
      const int flags = uid == 0 ? CLONE_NEWNS : CLONE_NEWNS | CLONE_NEWUSER;
      if (::unshare(flags) != 0)
        throw Unavailable{"no mount namespace: " + std::string(std::strerror(errno))};
      // The user stays itself inside: unmapped, it could create no file at all (EOVERFLOW),
      // and a mapping to root would let it past every permission.
      if (uid != 0 && !(WriteProcFile("/proc/self/setgroups", "deny") &&
                        WriteProcFile("/proc/self/uid_map",
                                      std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
                        WriteProcFile("/proc/self/gid_map",
                                      std::to_string(gid) + " " + std::to_string(gid) + " 1")))
        throw Unavailable{"cannot map the user: " + std::string(std::strerror(errno))};
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        throw Unavailable{"cannot make the mounts private: " +
                          std::string(std::strerror(errno))};
    }
    if (faults.prepare) faults.prepare();
    if (faults.fileSizeLimit >= 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(faults.fileSizeLimit),
                         static_cast<rlim_t>(faults.fileSizeLimit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw Unavailable{"cannot limit file sizes"};
    }
    if (faults.unprivileged && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      throw Unavailable{"cannot become nobody: " + std::string(std::strerror(errno))};
    const std::string said = body();
    Send(out, said.empty() ? 'P' : 'F', said);
  } catch (const Unavailable& refused) {
    Send(out, 'S', refused.why);
  } catch (const std::exception& e) {
    Send(out, 'F', std::string("threw: ") + e.what());
  }
  ::_exit(0);
}

}  // namespace fault_child_detail

// Runs body in a child with faults; what body returns (empty for success) comes back. A child
// that ends without a word (a crash, a signal) is a failure that says how it ended.
inline ChildOutcome RunInChild(const std::function<std::string()>& body,
                               const ChildFaults& faults = {}) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {ChildOutcome::Failed, "no pipe"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    fault_child_detail::RunChild(pipeFds[1], faults, body);
  }
  ::close(pipeFds[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    message.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (child < 0) return {ChildOutcome::Failed, "no child"};
  if (message.empty()) {
    return {ChildOutcome::Failed,
            WIFSIGNALED(status) ? "the child was ended by signal " +
                                      std::to_string(WTERMSIG(status))
                                : "the child ended with status " +
                                      std::to_string(WEXITSTATUS(status)) + " and no word"};
  }
  const ChildOutcome::Kind kind = message[0] == 'P'   ? ChildOutcome::Passed
                                  : message[0] == 'S' ? ChildOutcome::Skipped
                                                      : ChildOutcome::Failed;
  return {kind, message.substr(1)};
}

}  // namespace velda::test
