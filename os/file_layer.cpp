#include "os/file_layer.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/runtime_failure.h"

namespace velda {

namespace {

constexpr std::size_t kLookAhead = 4096;
constexpr ResultCode kFileNotOpen = 103;

// A pipe of pipe(2), reached by a name such as /dev/stdin or /dev/fd/63 (a shell's <(...)): it is
// born with its writer, and no other comes later, so there is nothing to wait for. Once that
// writer is gone the pipe has ended, even empty, where a FIFO's wait would never end.
bool IsPipe(int fd) {
  struct statfs fs{};
  return ::fstatfs(fd, &fs) == 0 && fs.f_type == PIPEFS_MAGIC;
}

[[noreturn]] void Fail(int err, bool writing, const char* action, const std::string& path) {
  throw RuntimeFailure(ErrnoToResult(err, writing),
                       std::string("cannot ") + action + " " + path + ": " + std::strerror(err));
}

[[noreturn]] void FailNotOpen(const char* action, const std::string& path) {
  throw RuntimeFailure(kFileNotOpen, std::string("cannot ") + action + " " +
                                         (path.empty() ? std::string("file") : path) +
                                         ": file not open");
}

}  // namespace

const std::string kStandardInputName("\0stdin", 6);

ResultCode ErrnoToResult(int err, bool writing) {
  switch (err) {
    case 0:
      return kResultOk;
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:  // no such path can exist
    case ELOOP:         // the symlinks never arrive anywhere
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
    case EFBIG:  // past the file-size limit: as full as a disk gets for this file
      return 101;
    default:
      return 5;
  }
}

// ---------------------------------------------------------------------------------------------

std::optional<ResultCode> InputFile::Open(const std::string& path, const InputWait& wait) {
  fd_.reset();
  const bool standardInput = path == kStandardInputName;
  path_ = standardInput ? "-" : path;
  pending_.clear();
  pendingPos_ = 0;
  atEnd_ = false;
  position_ = 0;
  start_ = 0;
  // O_NONBLOCK for the open, so a device that waits in open (a serial line without carrier)
  // cannot hold the program before it knows what the file is. Standard input is open already:
  // a copy of its descriptor shares its position and its flags with whoever gave it.
  UniqueFd fd(standardInput ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)
                            : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return ErrnoToResult(errno);
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return ErrnoToResult(errno);
  if (S_ISDIR(st.st_mode)) return ErrnoToResult(EISDIR);
  if (standardInput) {
    // A closed standard input holds /dev/null for writing only: there is nothing to read.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0) return ErrnoToResult(errno);
    if ((flags & O_ACCMODE) == O_WRONLY) return ErrnoToResult(EBADF);
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
      const off_t at = ::lseek(fd.get(), 0, SEEK_CUR);
      start_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    }
    fd_ = std::move(fd);
    return kResultOk;
  }
  if (S_ISFIFO(st.st_mode) && !IsPipe(fd.get())) {
    // Opened without waiting, a FIFO without a writer reads as ended at once. The wait is on
    // this very descriptor, which holds the pipe from its open on: it becomes readable with
    // the first data, or hung up once a writer has been and gone (Linux reports the hang-up
    // only then, not for a FIFO no writer has opened yet). A second, blocking open would wait
    // for a writer to come, and miss one that came, wrote and went before it, its data in the
    // pipe.
    if (const int err = wait(fd.get())) {
      if (err == ECANCELED) return std::nullopt;
      return ErrnoToResult(err);
    }
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return ErrnoToResult(errno);
  }
  fd_ = std::move(fd);
  return kResultOk;
}

bool InputFile::Fill() {
  if (atEnd_) return false;
  if (!fd_) FailNotOpen("read", path_);
  // One read is enough to know: any byte means not at the end, and a pipe must not have to
  // deliver a whole look-ahead before Eof answers.
  pending_.resize(kLookAhead);
  const ssize_t n = ReadSome(fd_.get(), pending_.data(), pending_.size());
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
  if (!fd_) FailNotOpen("read", path_);
  std::size_t got = 0;
  if (pendingPos_ < pending_.size()) {
    got = std::min(max, pending_.size() - pendingPos_);
    std::memcpy(buffer, pending_.data() + pendingPos_, got);
    pendingPos_ += got;
  }
  if (got < max && !atEnd_) {
    // Read on to max or the end, so that a short block means the end, as on a disk, even from
    // a pipe.
    const IoResult r = ReadFull(fd_.get(), buffer + got, max - got);
    if (r.err != 0) Fail(r.err, false, "read", path_);
    if (r.done < max - got) atEnd_ = true;
    got += r.done;
  }
  position_ += got;
  return got;
}

bool InputFile::Eof() {
  if (pendingPos_ < pending_.size()) return false;
  return !Fill();
}

std::optional<std::uint64_t> InputFile::KnownSize() const {
  struct stat st{};
  if (!fd_ || ::fstat(fd_.get(), &st) != 0) return std::nullopt;
  std::uint64_t size = 0;
  if (S_ISREG(st.st_mode))
    size = static_cast<std::uint64_t>(st.st_size);
  else if (!S_ISBLK(st.st_mode) || ::ioctl(fd_.get(), BLKGETSIZE64, &size) != 0)
    return std::nullopt;
  return size - std::min(start_, size);
}

void InputFile::Close() {
  if (!fd_) return;
  UniqueFd fd = std::move(fd_);
  pending_.clear();
  pendingPos_ = 0;
  atEnd_ = false;
  position_ = 0;
  if (const int err = CloseFd(std::move(fd))) Fail(err, false, "close", path_);
}

// ---------------------------------------------------------------------------------------------

ResultCode ProbeWritable(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return ErrnoToResult(errno);
  return kResultOk;
}

ResultCode OutputFile::Create(const std::string& path) {
  fd_.reset();
  path_ = path;
  fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd_) return ErrnoToResult(errno, true);
  return kResultOk;
}

std::size_t OutputFile::WriteBlock(const std::uint8_t* data, std::size_t size) {
  if (!fd_) FailNotOpen("write", path_);
  const IoResult r = WriteFull(fd_.get(), data, size);
  if (r.err != 0) Fail(r.err, true, "write", path_);
  return r.done;
}

std::size_t OutputFile::WriteBlock(const std::uint8_t* data, std::size_t size,
                                   ResultCode& code) {
  code = kResultOk;
  if (!fd_) {
    code = kFileNotOpen;
    return 0;
  }
  const IoResult r = WriteFull(fd_.get(), data, size);
  if (r.err != 0) code = ErrnoToResult(r.err, true);
  return r.done;
}

ResultCode OutputFile::CloseReporting() {
  if (!fd_) return kResultOk;
  return ErrnoToResult(CloseFd(std::move(fd_)), true);
}

void OutputFile::Close() {
  if (!fd_) return;
  // Delayed write errors (NFS, quota) surface here; nothing written may be lost silently.
  if (const int err = CloseFd(std::move(fd_))) Fail(err, true, "close", path_);
}

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

std::string UpperCased(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

std::string FindFileIgnoringCase(const std::string& typed) {
  namespace fs = std::filesystem;
  if (typed.empty() || Exists(typed)) return typed;
  // Component by component, since a path may be typed in upper case in its folders too. A
  // component found no way ends the search: the rest stays as typed.
  const fs::path path(typed);
  fs::path found;
  bool searching = true;
  for (const fs::path& component : path) {
    const std::string wanted = component.string();
    if (!searching || (found.empty() && path.has_root_directory()) || wanted == "." ||
        wanted == ".." || wanted.empty()) {
      found /= component;
      continue;
    }
    const fs::path folder = found.empty() ? fs::path(".") : found;
    const std::string upper = UpperCased(wanted);
    if (Exists(folder / wanted)) {
      found /= wanted;
    } else if (Exists(folder / upper)) {
      found /= upper;
    } else {
      std::string only;
      int matches = 0;
      std::error_code ec;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (SameIgnoringCase(name, wanted) && ++matches == 1) only = name;
      }
      searching = matches == 1;
      found /= searching ? only : wanted;
    }
  }
  return found.string();
}

FileNameCompletion CompleteFileName(const std::string& typed) {
  namespace fs = std::filesystem;
  const std::size_t slash = typed.rfind('/');
  const std::string folderTyped = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
  const std::string part = typed.substr(folderTyped.size());
  const fs::path folder =
      folderTyped.empty() ? fs::path(".") : fs::path(FindFileIgnoringCase(folderTyped));
  const bool hidden = !part.empty() && part[0] == '.';

  std::vector<std::string> names;
  // The directory iterator leaves out "." and "..", which a shell offers with the hidden ones.
  if (hidden) names = {".", ".."};
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());

  FileNameCompletion completion;
  std::string common;
  for (const std::string& name : names) {
    if (name.compare(0, part.size(), part) != 0 || (name[0] == '.' && !hidden)) continue;
    if (++completion.fits == 1) {
      common = name;
    } else {
      const auto differ = std::mismatch(common.begin(), common.end(), name.begin(), name.end());
      common.erase(differ.first, common.end());
    }
  }
  if (completion.fits == 0) return completion;
  completion.added = common.substr(part.size());
  if (completion.fits == 1 && fs::is_directory(folder / common, ec)) completion.added += '/';
  return completion;
}

}  // namespace velda
