#include "os/posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "os/signals.h"

namespace velda {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // other is emptied before the old descriptor is closed, so two owners never hold the same
  // number.
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
  // Resetting to the descriptor already held must not close it, or the owner would keep a dead
  // number.
  if (fd_ >= 0 && fd_ != fd) {
    const int saved = errno;
    ::close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

bool OpenMissingStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: fd itself, since every lower one is open by now. No O_CLOEXEC:
    // a child started later gets the same closed-in-effect descriptor.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened < 0) return false;
    if (opened != fd) {
      ::close(opened);
      return false;
    }
  }
  return true;
}

int CloseFd(UniqueFd fd) {
  if (!fd) return 0;
  // Released before the close, so the destructor of fd cannot close the number again after another
  // open has reused it.
  if (::close(fd.release()) != 0 && errno != EINTR) return errno;
  return 0;
}

// ---------------------------------------------------------------------------------------------

namespace {

// The one read loop: `transfer(at, count)` reads count bytes into the buffer at `at` bytes in.
template <typename Transfer>
IoResult ReadLoop(std::size_t size, Transfer transfer) {
  IoResult r;
  while (r.done < size) {
    // With size 10 and a first transfer of 4, the next asks for 6 bytes at 4; a 0 then leaves done
    // 4, err 0.
    const ssize_t n = transfer(r.done, size - r.done);
    if (n < 0) {
      if (errno == EINTR) continue;
      r.err = errno;
      break;
    }
    if (n == 0) break;
    r.done += static_cast<std::size_t>(n);
  }
  return r;
}

}  // namespace

IoResult ReadFull(int fd, void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  return ReadLoop(size, [&](std::size_t at, std::size_t count) {
    return ::read(fd, bytes + at, count);
  });
}

IoResult PreadFull(int fd, void* buffer, std::size_t size, off_t offset) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  return ReadLoop(size, [&](std::size_t at, std::size_t count) {
    // pread does not advance the file offset, so each pass adds what is already done.
    return ::pread(fd, bytes + at, count, offset + static_cast<off_t>(at));
  });
}

IoResult WriteFull(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  IoResult r;
  while (r.done < size) {
    const ssize_t n = ::write(fd, bytes + r.done, size - r.done);
    if (n < 0) {
      if (errno == EINTR) continue;
      r.err = errno;
      break;
    }
    if (n == 0) {
      r.err = ENOSPC;
      break;
    }
    r.done += static_cast<std::size_t>(n);
  }
  return r;
}

ssize_t ReadSome(int fd, void* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

int WaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0)
    if (errno != EINTR) return errno;
  return 0;
}

// ---------------------------------------------------------------------------------------------

bool MayFollowLink(mode_t folderMode, uid_t folderOwner, uid_t linkOwner, uid_t follower) {
  if (linkOwner == follower) return true;
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  if ((folderMode & kShared) != kShared) return true;
  return linkOwner == folderOwner;
}

int FollowLinks(std::string& path) {
  namespace fs = std::filesystem;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat link{};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return 0;
    std::string folder = fs::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0) return errno;
    if (!MayFollowLink(st.st_mode, st.st_uid, link.st_uid, ::geteuid())) return EACCES;
    std::error_code ec;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return ec.value();
    if (target.is_relative()) target = fs::path(folder) / target;
    path = target.string();
  }
  return ELOOP;
}

// ---------------------------------------------------------------------------------------------

namespace {

// The named temporaries alive, where a signal handler finds them. A program has one or two at
// a time; one that finds no free place is only not removed by a signal.
std::atomic<const char*> gTemporaries[8];
static_assert(std::atomic<const char*>::is_always_lock_free,
              "a signal handler may only read a lock-free atomic");

int Remember(const char* path) {
  for (int i = 0; i < static_cast<int>(std::size(gTemporaries)); ++i) {
    const char* expected = nullptr;
    if (gTemporaries[i].compare_exchange_strong(expected, path)) return i;
  }
  return -1;
}

// prefix and six random characters of mkstemp's alphabet; a name taken is tried again.
std::string RandomName(const std::string& prefix, int attempt) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
    // No getrandom (a kernel before 3.17): the clock, the pid and the attempt differ enough.
    bits = static_cast<std::uint64_t>(
               std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(attempt);
  constexpr std::uint64_t kCount = sizeof kLetters - 1;
  std::string name = prefix;
  for (int i = 0; i < 6; ++i, bits /= kCount) name += kLetters[bits % kCount];
  return name;
}

std::string FolderOf(const std::string& prefix) {
  const std::size_t slash = prefix.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : prefix.substr(0, slash);
}

}  // namespace

void RemoveTemporariesFromSignal() noexcept {
  for (std::atomic<const char*>& place : gTemporaries)
    if (const char* path = place.load()) ::unlink(path);
}

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Forget() {
  if (place_ >= 0) gTemporaries[place_].store(nullptr);
  place_ = -1;
  temp_.clear();
}

void ReplacementFile::Discard() {
  fd_.reset();
  if (!temp_.empty()) {
    const int saved = errno;
    // Removed before it is forgotten: a signal in between removes nothing that is there.
    ::unlink(temp_.c_str());
    errno = saved;
    Forget();
  }
  unnamed_ = false;
  synced_ = false;
}

int ReplacementFile::Create(const std::string& prefix) {
  Discard();
  prefix_ = prefix;
  fd_.reset(::open(FolderOf(prefix).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (fd_) {
    unnamed_ = true;
    return 0;
  }
  // Not offered: a file system without unnamed files, or a kernel older than them.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  const std::string pattern = prefix + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return errno;
  fd_ = std::move(fd);
  temp_ = name.data();
  place_ = Remember(temp_.c_str());
  return 0;
}

int ReplacementFile::Sync() {
  if (!fd_) return EBADF;
  int err = 0;
  if (::fsync(fd_.get()) != 0) err = errno;
  // An unnamed temporary stays open: its descriptor is all there is to link. A named one is
  // closed whatever fsync said; a failed close is a failed write all the same.
  if (!unnamed_) {
    if (const int closeErr = CloseFd(std::move(fd_)); err == 0) err = closeErr;
  }
  synced_ = err == 0;
  return err;
}

int ReplacementFile::Rename(const std::string& target, IfTaken ifTaken) {
  if (!synced_ || (!unnamed_ && temp_.empty())) return EBADF;
  const HeldSignals held(HeldSet::Ending);
  return unnamed_ ? RenameUnnamed(target, ifTaken) : RenameNamed(target, ifTaken);
}

int ReplacementFile::RenameUnnamed(const std::string& target, IfTaken ifTaken) {
  // The descriptor's file by its name in /proc, which linkat follows; AT_EMPTY_PATH would ask
  // for a capability an ordinary user lacks.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  const auto link = [&](const std::string& name) {
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
  };
  if (ifTaken == IfTaken::kKeep) {
    // Exclusive by itself: EEXIST when the name is taken.
    if (const int err = link(target)) return err;
    Discard();
    return 0;
  }
  // A link cannot replace a name: the file gets one of its own beside the target first, for
  // as long as the rename takes.
  int err = EEXIST;
  for (int attempt = 0; err == EEXIST && attempt < 100; ++attempt) {
    temp_ = RandomName(prefix_, attempt);
    err = link(temp_);
  }
  if (err != 0) {
    temp_.clear();
    return err;
  }
  place_ = Remember(temp_.c_str());
  if (::rename(temp_.c_str(), target.c_str()) != 0) return errno;  // the link goes with Discard
  Forget();
  Discard();
  return 0;
}

int ReplacementFile::RenameNamed(const std::string& target, IfTaken ifTaken) {
  if (ifTaken == IfTaken::kReplace) {
    if (::rename(temp_.c_str(), target.c_str()) != 0) return errno;
    Forget();  // the name is gone with the rename
    return 0;
  }
  if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    Forget();
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // No RENAME_NOREPLACE on this file system: a hard link is just as exclusive.
  if (::link(temp_.c_str(), target.c_str()) == 0) {
    Discard();
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  // Neither: plain rename, which can replace only a file created this very moment.
  if (::rename(temp_.c_str(), target.c_str()) != 0) return errno;
  Forget();
  return 0;
}

}  // namespace velda
