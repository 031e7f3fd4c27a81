#include "os/save_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "os/file_layer.h"
#include "os/posix.h"

namespace velda {
namespace {

namespace fs = std::filesystem;

std::string ErrText(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

ResultCode Failed(int err, std::string text, std::string& reason) {
  reason = std::move(text);
  return ErrnoToResult(err, true);
}

}  // namespace

ResultCode SaveTarget::Open(const std::string& path, std::string& reason) {
  Discard();
  path_ = path;
  // The file the name stands for: a link is followed to the name it points to, existing or
  // not, so the save replaces that file and the link stays as it was.
  target_ = path;
  if (const int err = FollowLinks(target_)) {
    if (err == EACCES)
      return Failed(err, "cannot follow " + target_ + ": " + kLinkNotFollowed, reason);
    return Failed(
        err, ErrText(err == ELOOP ? "cannot follow" : "cannot read the link", target_, err),
        reason);
  }

  struct stat st{};
  existed_ = ::stat(target_.c_str(), &st) == 0;
  if (!existed_ && errno != ENOENT)
    return Failed(errno, ErrText("cannot examine", path, errno), reason);
  if (existed_ && S_ISDIR(st.st_mode))
    return Failed(EISDIR, ErrText("cannot write", path, EISDIR), reason);
  if (existed_ && !S_ISREG(st.st_mode)) return OpenStream(reason);
  if (existed_) {
    old_ = {st.st_mode & 07777, st.st_uid, st.st_gid, static_cast<std::uint64_t>(st.st_size)};
    // A rename would replace a read-only file all the same; the file's own mode says no.
    fd_.reset(::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd_) return Failed(errno, ErrText("cannot write", path, errno), reason);
  }

  std::string folder = fs::path(target_).parent_path().string();
  if (folder.empty()) folder = ".";
  if (const int err = beside_.Create(folder + "/.velda-save-")) {
    if (existed_ && (err == EACCES || err == EPERM)) {
      // The folder takes no new file, but the file may be written: in place, as an editor
      // does. Opened without waiting only in case it had become a FIFO meanwhile.
      const int flags = ::fcntl(fd_.get(), F_GETFL);
      if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Failed(errno, ErrText("cannot write", path, errno), reason);
      way_ = Way::kInPlace;
      return kResultOk;
    }
    fd_.reset();
    return Failed(err, ErrText("cannot create a temporary file in", folder, err), reason);
  }
  fd_.reset();
  way_ = Way::kBeside;
  return kResultOk;
}

ResultCode SaveTarget::OpenStandardOutput(std::string& reason) {
  Discard();
  path_ = target_ = "-";
  // A copy of the descriptor: the finish closes it, never standard output itself.
  fd_.reset(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  const int flags = fd_ ? ::fcntl(fd_.get(), F_GETFL) : -1;
  // A closed standard output holds /dev/null for reading only: nothing can be written there.
  const int err = flags < 0 ? errno : (flags & O_ACCMODE) == O_RDONLY ? EBADF : 0;
  if (err != 0) {
    fd_.reset();
    return Failed(err, ErrText("cannot write", path_, err), reason);
  }
  way_ = Way::kStream;
  return kResultOk;
}

// A device or a FIFO has no folder entry to replace: it takes the bytes itself.
ResultCode SaveTarget::OpenStream(std::string& reason) {
  struct stat st{};
  const bool fifo = ::stat(target_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  fd_.reset(::open(target_.c_str(), O_WRONLY | O_CLOEXEC | (fifo ? O_NONBLOCK : O_TRUNC)));
  if (!fd_ && fifo && errno == ENXIO) {
    // No reader yet: the first write waits for one.
    waitForReader_ = true;
  } else if (!fd_) {
    return Failed(errno, ErrText("cannot open", path_, errno), reason);
  } else if (fifo) {
    const int flags = ::fcntl(fd_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
      return Failed(errno, ErrText("cannot open", path_, errno), reason);
  }
  way_ = Way::kStream;
  return kResultOk;
}

ResultCode SaveTarget::OpenForReader(std::string& reason) {
  do {
    fd_.reset(::open(target_.c_str(), O_WRONLY | O_CLOEXEC));
  } while (!fd_ && errno == EINTR);
  if (!fd_) {
    const int err = errno;
    return Failed(err, ErrText("cannot open", path_, err), reason);
  }
  waitForReader_ = false;
  return kResultOk;
}

ResultCode SaveTarget::Reserve(std::uint64_t size, std::string& reason) {
  if (way_ != Way::kInPlace) return kResultOk;
  // The file grows to its new length now, with the blocks for all of it (holes included): a
  // full disk, a quota or a file-size limit says no here, where a write would have said it
  // halfway through.
  int err = 0;
  do {
    err = ::fallocate(fd_.get(), 0, 0, static_cast<off_t>(size)) == 0 ? 0 : errno;
  } while (err == EINTR);
  // A file system that cannot reserve is written as it always was.
  if (err == 0 || err == EOPNOTSUPP || err == ENOSYS) return kResultOk;
  // Whatever was taken past the old end goes back; the content is as it was.
  if (::ftruncate(fd_.get(), static_cast<off_t>(old_.size)) != 0) {
  }
  return Failed(err, ErrText("cannot write", path_, err), reason);
}

std::size_t SaveTarget::Write(const void* data, std::size_t size, ResultCode& code,
                              std::string& reason) {
  code = kResultOk;
  if (way_ == Way::kNone) {
    code = ErrnoToResult(EBADF, true);
    reason = ErrText("cannot write", path_, EBADF);
    return 0;
  }
  if (waitForReader_ && (code = OpenForReader(reason)) != kResultOk) return 0;
  const IoResult r = WriteFull(way_ == Way::kBeside ? beside_.get() : fd_.get(), data, size);
  written_ += r.done;
  if (r.err != 0) code = Failed(r.err, ErrText("cannot write", path_, r.err), reason);
  return r.done;
}

ResultCode SaveTarget::Finish(std::string& reason) {
  const Way way = std::exchange(way_, Way::kNone);
  switch (way) {
    case Way::kNone:
      return kResultOk;
    case Way::kBeside:
      if (existed_) {
        // Not fatal: an ordinary user cannot give a file away; the mode comes second because a
        // change of owner clears the set-user-ID bits.
        if (::fchown(beside_.get(), old_.uid, old_.gid) != 0) {
        }
      }
      if (::fchmod(beside_.get(), existed_ ? old_.mode : NewFileMode()) != 0)
        return Failed(errno, ErrText("cannot set the mode of", path_, errno), reason);
      if (const int err = beside_.Sync())
        return Failed(err, ErrText("cannot write", path_, err), reason);
      if (const int err = beside_.Rename(target_))
        return Failed(err, ErrText("cannot replace", path_, err), reason);
      return kResultOk;
    case Way::kInPlace:
      if (written_ < old_.size && ::ftruncate(fd_.get(), static_cast<off_t>(written_)) != 0)
        return Failed(errno, ErrText("cannot write", path_, errno), reason);
      if (::fsync(fd_.get()) != 0)
        return Failed(errno, ErrText("cannot write", path_, errno), reason);
      break;
    case Way::kStream:
      // Nothing was written: a reader still gets the end of the file.
      if (waitForReader_)
        if (const ResultCode code = OpenForReader(reason); code != kResultOk) return code;
      break;
  }
  if (const int err = CloseFd(std::move(fd_)))
    return Failed(err, ErrText("cannot write", path_, err), reason);
  return kResultOk;
}

void SaveTarget::Discard() {
  way_ = Way::kNone;
  beside_.Discard();
  fd_.reset();
  waitForReader_ = false;
  existed_ = false;
  old_ = {};
  written_ = 0;
}

ResultCode SaveTarget::Put(std::string_view content, std::string& reason) {
  ResultCode code = Reserve(content.size(), reason);
  if (code == kResultOk) Write(content.data(), content.size(), code, reason);
  if (code == kResultOk) code = Finish(reason);
  return code;
}

ResultCode ReplaceFileWith(const std::string& path, std::string_view content,
                           std::string& reason) {
  SaveTarget target;
  const ResultCode code = target.Open(path, reason);
  return code == kResultOk ? target.Put(content, reason) : code;
}

}  // namespace velda
