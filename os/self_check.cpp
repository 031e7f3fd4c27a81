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

#include "os/posix.h"

namespace velda {

namespace {

// Trailer layout: magic, CRC-32 of the bytes before the trailer, their count; both numbers
// little-endian so that a stamped file checks the same on any host.
constexpr char kMagic[8] = {'V', 'E', 'L', 'D', 'A', '-', 'C', 'K'};
constexpr std::size_t kTrailerSize = 16;
constexpr std::size_t kChunk = 1 << 16;  // a few reads; a 1 MB buffer was most of the peak memory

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

// The whole of size bytes at offset, or an errno: a file that ends early shrank under us (EIO).
int PreadAll(int fd, unsigned char* buffer, std::size_t size, off_t offset) {
  const IoResult r = PreadFull(fd, buffer, size, offset);
  if (r.err != 0) return r.err;
  return r.done < size ? EIO : 0;
}

// 0 or the errno of a failed read.
int ReadTrailer(int fd, off_t size, Trailer& trailer) {
  trailer = Trailer{};
  if (size < static_cast<off_t>(kTrailerSize)) return 0;
  unsigned char raw[kTrailerSize];
  if (const int err = PreadAll(fd, raw, kTrailerSize, size - static_cast<off_t>(kTrailerSize))) {
    return err;
  }
  trailer.magic = std::memcmp(raw, kMagic, sizeof kMagic) == 0;
  trailer.crc = GetLe32(raw + 8);
  trailer.length = GetLe32(raw + 12);
  trailer.present =
      trailer.magic && static_cast<off_t>(trailer.length) == size - static_cast<off_t>(kTrailerSize);
  return 0;
}

// CRC-32 of the first length bytes, read sequentially in large chunks; when out is given the
// bytes are copied there as well. 0, or the errno of a read or write failure.
int CrcOfPrefix(int fd, std::uint64_t length, std::uint32_t& crc, int out = -1,
                bool* writeFailed = nullptr) {
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
  uLong sum = ::crc32(0L, Z_NULL, 0);
  std::uint64_t done = 0;
  while (done < length) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - done));
    if (const int err = PreadAll(fd, buffer.get(), want, static_cast<off_t>(done))) return err;
    sum = ::crc32(sum, buffer.get(), static_cast<uInt>(want));
    if (out >= 0) {
      if (const int err = WriteFull(out, buffer.get(), want).err) {
        if (writeFailed) *writeFailed = true;
        return err;
      }
    }
    done += want;
  }
  crc = static_cast<std::uint32_t>(sum);
  return 0;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool CheckExecutable(const std::string& path, std::string& reason) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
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
  if (const int err = ReadTrailer(fd.get(), st.st_size, trailer)) {
    reason = ErrText("cannot read executable", path, err);
    return false;
  }
  // A packager's strip or debug-symbol split drops the trailer with the rest it cuts; the
  // package manager checks such a file. Only a trailer that is there must match.
  if (!trailer.magic) {
    reason.clear();
    return true;
  }
  if (!trailer.present) {
    reason = "executable has been altered (length mismatch)";
    return false;
  }
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::uint32_t crc = 0;
  if (const int err = CrcOfPrefix(fd.get(), trailer.length, crc)) {
    reason = ErrText("cannot read executable", path, err);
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

  UniqueFd in(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) {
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
  if (const int err = ReadTrailer(in.get(), st.st_size, trailer)) {
    reason = ErrText("cannot read", target, err);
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
    if (const int err = CrcOfPrefix(in.get(), body, crc)) {
      reason = ErrText("cannot read", target, err);
      return false;
    }
    if (crc == trailer.crc) return true;  // already stamped: leave the file untouched
  }

  // Write beside the original and rename over it, so an interrupted stamp never leaves a
  // half-written executable behind.
  ReplacementFile out;
  if (const int err = out.Create(FolderOf(target) + "/.velda-stamp-")) {
    reason = ErrText("cannot create a temporary file in", FolderOf(target), err);
    return false;
  }
  // From here every way out but a successful rename removes the temporary. It may have no
  // name, so a failure names the file stamped.
  auto failWith = [&](const std::string& text) {
    reason = text;
    return false;
  };

  std::uint32_t crc = 0;
  bool writeFailed = false;
  if (const int err = CrcOfPrefix(in.get(), body, crc, out.get(), &writeFailed)) {
    return failWith(writeFailed ? ErrText("cannot write", target, err)
                                : ErrText("cannot read", target, err));
  }
  unsigned char raw[kTrailerSize];
  std::memcpy(raw, kMagic, sizeof kMagic);
  PutLe32(raw + 8, crc);
  PutLe32(raw + 12, static_cast<std::uint32_t>(body));
  if (const int err = WriteFull(out.get(), raw, kTrailerSize).err) {
    return failWith(ErrText("cannot write", target, err));
  }
  // Keep the owner where allowed (an ordinary user cannot give a file away) and the mode,
  // above all the executable bit; the mode comes second because a change of owner clears
  // the set-user-ID bits.
  if (::fchown(out.get(), st.st_uid, st.st_gid) != 0) {
    // not fatal: the mode is what matters
  }
  if (::fchmod(out.get(), st.st_mode & 07777) != 0) {
    return failWith(ErrText("cannot set the mode of", target, errno));
  }
  if (const int err = out.Sync()) return failWith(ErrText("cannot write", target, err));
  if (const int err = out.Rename(target)) return failWith(ErrText("cannot replace", target, err));
  return true;
}

}  // namespace velda
