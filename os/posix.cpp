#include "os/posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace velda {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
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

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Discard() {
  fd_.reset();
  if (!temp_.empty()) {
    const int saved = errno;
    ::unlink(temp_.c_str());
    errno = saved;
    temp_.clear();
  }
  synced_ = false;
}

int ReplacementFile::Create(const std::string& prefix) {
  Discard();
  const std::string pattern = prefix + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return errno;
  fd_ = std::move(fd);
  temp_ = name.data();
  return 0;
}

int ReplacementFile::Sync() {
  if (!fd_) return EBADF;
  int err = 0;
  if (::fsync(fd_.get()) != 0) err = errno;
  // Closed whatever fsync said; a failed close is a failed write all the same.
  if (const int closeErr = CloseFd(std::move(fd_)); err == 0) err = closeErr;
  synced_ = err == 0;
  return err;
}

int ReplacementFile::Rename(const std::string& target, IfTaken ifTaken) {
  if (!synced_ || temp_.empty()) return EBADF;
  if (ifTaken == IfTaken::kReplace) {
    if (::rename(temp_.c_str(), target.c_str()) != 0) return errno;
    temp_.clear();  // the name is gone with the rename
    return 0;
  }
  if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    temp_.clear();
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
  temp_.clear();
  return 0;
}

}  // namespace velda
