#include "os/self_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace velda {

namespace {

// Trailer layout: magic, CRC-32 of the bytes before the trailer, their count; both numbers
// little-endian so that a stamped file checks the same on any host.
constexpr char kMagic[8] = {'V', 'E', 'L', 'D', 'A', '-', 'C', 'K'};
constexpr std::size_t kTrailerSize = 16;
constexpr std::size_t kChunk = 1 << 20;

struct Trailer {
  bool present = false;  // magic found and the length matches the file
  bool magic = false;
  std::uint32_t crc = 0;
  std::uint32_t length = 0;
};

std::uint32_t GetLe32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void PutLe32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::string ErrText(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool PreadFull(int fd, unsigned char* buffer, std::size_t size, off_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, buffer + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // the file shrank under us
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteFull(int fd, const unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadTrailer(int fd, off_t size, Trailer& trailer) {
  trailer = Trailer{};
  if (size < static_cast<off_t>(kTrailerSize)) return true;
  unsigned char raw[kTrailerSize];
  if (!PreadFull(fd, raw, kTrailerSize, size - static_cast<off_t>(kTrailerSize))) return false;
  trailer.magic = std::memcmp(raw, kMagic, sizeof kMagic) == 0;
  trailer.crc = GetLe32(raw + 8);
  trailer.length = GetLe32(raw + 12);
  trailer.present =
      trailer.magic && static_cast<off_t>(trailer.length) == size - static_cast<off_t>(kTrailerSize);
  return true;
}

// CRC-32 of the first length bytes, read sequentially in large chunks; when out is given the
// bytes are copied there as well. False with errno set on a read or write failure.
bool CrcOfPrefix(int fd, std::uint64_t length, std::uint32_t& crc, int out = -1,
                 bool* writeFailed = nullptr) {
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
  uLong sum = ::crc32(0L, Z_NULL, 0);
  std::uint64_t done = 0;
  while (done < length) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - done));
    if (!PreadFull(fd, buffer.get(), want, static_cast<off_t>(done))) return false;
    sum = ::crc32(sum, buffer.get(), static_cast<uInt>(want));
    if (out >= 0 && !WriteFull(out, buffer.get(), want)) {
      if (writeFailed) *writeFailed = true;
      return false;
    }
    done += want;
  }
  crc = static_cast<std::uint32_t>(sum);
  return true;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool CheckExecutable(const std::string& path, std::string& reason) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    reason = ErrText("cannot open executable", path, errno);
    return false;
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) {
    reason = ErrText("cannot examine executable", path, errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = "executable " + path + " is not a regular file";
    return false;
  }
  Trailer trailer;
  if (!ReadTrailer(fd.get(), st.st_size, trailer)) {
    reason = ErrText("cannot read executable", path, errno);
    return false;
  }
  if (!trailer.magic) {
    reason = "executable has no checksum trailer";
    return false;
  }
  if (!trailer.present) {
    reason = "executable has been altered (length mismatch)";
    return false;
  }
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::uint32_t crc = 0;
  if (!CrcOfPrefix(fd.get(), trailer.length, crc)) {
    reason = ErrText("cannot read executable", path, errno);
    return false;
  }
  if (crc != trailer.crc) {
    reason = "executable has been altered (checksum mismatch)";
    return false;
  }
  reason.clear();
  return true;
}

bool StampExecutable(const std::string& path, std::string& reason) {
  // Stamp the file itself, not a symbolic link to it: the rename below replaces its target.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) {
    reason = ErrText("cannot find", path, errno);
    return false;
  }
  const std::string target = real.get();

  Fd in(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) {
    reason = ErrText("cannot open", target, errno);
    return false;
  }
  struct stat st{};
  if (::fstat(in.get(), &st) != 0) {
    reason = ErrText("cannot examine", target, errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = target + " is not a regular file";
    return false;
  }
  Trailer trailer;
  if (!ReadTrailer(in.get(), st.st_size, trailer)) {
    reason = ErrText("cannot read", target, errno);
    return false;
  }
  // A trailer of ours is replaced, so stamping twice gives the same file.
  const std::uint64_t body = trailer.present ? trailer.length : static_cast<std::uint64_t>(st.st_size);
  if (body > UINT32_MAX) {
    reason = target + " is too large to stamp (4 GB at most)";
    return false;
  }
  if (trailer.present) {
    std::uint32_t crc = 0;
    if (!CrcOfPrefix(in.get(), body, crc)) {
      reason = ErrText("cannot read", target, errno);
      return false;
    }
    if (crc == trailer.crc) return true;  // already stamped: leave the file untouched
  }

  // Write beside the original and rename over it, so an interrupted stamp never leaves a
  // half-written executable behind.
  std::string temp = FolderOf(target) + "/.velda-stamp-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  Fd out(::mkostemp(name.data(), O_CLOEXEC));
  if (out.get() < 0) {
    reason = ErrText("cannot create a temporary file in", FolderOf(target), errno);
    return false;
  }
  temp = name.data();
  auto failWith = [&](const std::string& text) {
    reason = text;
    ::unlink(temp.c_str());
    return false;
  };

  std::uint32_t crc = 0;
  bool writeFailed = false;
  if (!CrcOfPrefix(in.get(), body, crc, out.get(), &writeFailed)) {
    return failWith(writeFailed ? ErrText("cannot write", temp, errno)
                                : ErrText("cannot read", target, errno));
  }
  unsigned char raw[kTrailerSize];
  std::memcpy(raw, kMagic, sizeof kMagic);
  PutLe32(raw + 8, crc);
  PutLe32(raw + 12, static_cast<std::uint32_t>(body));
  if (!WriteFull(out.get(), raw, kTrailerSize)) return failWith(ErrText("cannot write", temp, errno));
  // Keep the owner where allowed (an ordinary user cannot give a file away) and the mode,
  // above all the executable bit; the mode comes second because a change of owner clears
  // the set-user-ID bits.
  if (::fchown(out.get(), st.st_uid, st.st_gid) != 0) {
    // not fatal: the mode is what matters
  }
  if (::fchmod(out.get(), st.st_mode & 07777) != 0) {
    return failWith(ErrText("cannot set the mode of", temp, errno));
  }
  if (::fsync(out.get()) != 0) return failWith(ErrText("cannot write", temp, errno));
  if (::close(out.release()) != 0 && errno != EINTR) {
    return failWith(ErrText("cannot write", temp, errno));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return failWith(ErrText("cannot replace", target, errno));
  }
  return true;
}

}  // namespace velda
