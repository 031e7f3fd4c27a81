#include "os/file_layer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/runtime_failure.h"

namespace velda {

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kCtrlZ = 26;
constexpr std::size_t kLookAhead = 4096;
constexpr ResultCode kFileNotOpen = 103;

[[noreturn]] void Fail(int err, bool writing, const char* action, const std::string& path) {
  throw RuntimeFailure(ErrnoToResult(err, writing),
                       std::string("cannot ") + action + " " + path + ": " + std::strerror(err));
}

[[noreturn]] void FailNotOpen(const char* action, const std::string& path) {
  throw RuntimeFailure(kFileNotOpen, std::string("cannot ") + action + " " +
                                         (path.empty() ? std::string("file") : path) +
                                         ": file not open");
}

// Reads until max bytes or the end of the file, so that a short block means the end, as on
// a disk, even from a pipe. Returns 0 only at the end; errno is left set on failure (-1).
ssize_t ReadFull(int fd, std::uint8_t* buffer, std::size_t max) {
  std::size_t got = 0;
  while (got < max) {
    const ssize_t n = ::read(fd, buffer + got, max - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// close() on Linux frees the descriptor even when it reports EINTR; only real errors count.
int CloseFd(int fd) {
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

}  // namespace

ResultCode ErrnoToResult(int err, bool writing) {
  switch (err) {
    case 0:
      return kResultOk;
    case ENOENT:
      return 2;
    case ENOTDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;
    case EBADF:
      return 6;
    case EROFS:
      return 150;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
      return 152;
    case EIO:
      return writing ? 101 : 100;
    case ENOSPC:
    case EDQUOT:
      return 101;
    default:
      return 5;
  }
}

// ---------------------------------------------------------------------------------------------

InputFile::~InputFile() {
  if (fd_ >= 0) CloseFd(fd_);
}

ResultCode InputFile::Open(const std::string& path) {
  if (fd_ >= 0) {
    CloseFd(fd_);
    fd_ = -1;
  }
  path_ = path;
  pending_.clear();
  pendingPos_ = 0;
  atEnd_ = false;
  // O_NONBLOCK only for the open itself: a FIFO without a writer must not hang the program.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ErrnoToResult(errno);
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    CloseFd(fd);
    return ErrnoToResult(err);
  }
  if (S_ISDIR(st.st_mode)) {
    CloseFd(fd);
    return ErrnoToResult(EISDIR);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    CloseFd(fd);
    return ErrnoToResult(err);
  }
  fd_ = fd;
  return kResultOk;
}

bool InputFile::Fill() {
  if (atEnd_) return false;
  if (fd_ < 0) FailNotOpen("read", path_);
  // One read is enough to know: any byte means not at the end, and a pipe must not have to
  // deliver a whole look-ahead before Eof answers.
  pending_.resize(kLookAhead);
  ssize_t n;
  do {
    n = ::read(fd_, pending_.data(), pending_.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int err = errno;
    pending_.clear();
    Fail(err, false, "read", path_);
  }
  pending_.resize(static_cast<std::size_t>(n));
  pendingPos_ = 0;
  if (n == 0) atEnd_ = true;
  return n > 0;
}

std::size_t InputFile::ReadBlock(std::uint8_t* buffer, std::size_t max) {
  if (fd_ < 0) FailNotOpen("read", path_);
  std::size_t got = 0;
  if (pendingPos_ < pending_.size()) {
    got = std::min(max, pending_.size() - pendingPos_);
    std::memcpy(buffer, pending_.data() + pendingPos_, got);
    pendingPos_ += got;
  }
  if (got < max && !atEnd_) {
    const ssize_t n = ReadFull(fd_, buffer + got, max - got);
    if (n < 0) Fail(errno, false, "read", path_);
    if (static_cast<std::size_t>(n) < max - got) atEnd_ = true;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool InputFile::Eof() {
  if (pendingPos_ < pending_.size()) return false;
  return !Fill();
}

void InputFile::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  pending_.clear();
  pendingPos_ = 0;
  atEnd_ = false;
  if (const int err = CloseFd(fd)) Fail(err, false, "close", path_);
}

// ---------------------------------------------------------------------------------------------

bool TextReader::ReadLine(std::string& line) {
  line.clear();
  while (!ended_) {
    if (pos_ == len_) {
      pos_ = 0;
      len_ = file_.ReadBlock(buffer_.data(), buffer_.size());
      if (len_ == 0) {
        ended_ = true;
        break;
      }
    }
    // The LF of a CR LF pair may arrive in the next block.
    if (pendingLf_) {
      pendingLf_ = false;
      if (buffer_[pos_] == kLf) {
        ++pos_;
        continue;
      }
    }
    const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(pos_);
    const auto end = buffer_.begin() + static_cast<std::ptrdiff_t>(len_);
    const auto stop =
        std::find_if(begin, end, [](std::uint8_t c) { return c == kCr || c == kLf || c == kCtrlZ; });
    line.append(begin, stop);
    pos_ = static_cast<std::size_t>(stop - buffer_.begin());
    if (stop == end) continue;
    ++pos_;
    if (*stop == kCtrlZ) {
      // Nothing after Ctrl-Z belongs to the file; a line cut by it still counts.
      ended_ = true;
      break;
    }
    pendingLf_ = (*stop == kCr);
    return true;
  }
  return !line.empty();
}

// ---------------------------------------------------------------------------------------------

OutputFile::~OutputFile() {
  if (fd_ >= 0) CloseFd(fd_);
}

ResultCode OutputFile::Create(const std::string& path) {
  if (fd_ >= 0) {
    CloseFd(fd_);
    fd_ = -1;
  }
  path_ = path;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return ErrnoToResult(errno, true);
  fd_ = fd;
  return kResultOk;
}

std::size_t OutputFile::WriteBlock(const std::uint8_t* data, std::size_t size) {
  if (fd_ < 0) FailNotOpen("write", path_);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno, true, "write", path_);
    }
    // A write that makes no progress would loop for ever; the disk is as good as full.
    if (n == 0) Fail(ENOSPC, true, "write", path_);
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void OutputFile::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  // Delayed write errors (NFS, quota) surface here; nothing written may be lost silently.
  if (const int err = CloseFd(fd)) Fail(err, true, "close", path_);
}

}  // namespace velda
