#include "ports/simulated_port.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "os/file_layer.h"
#include "core/runtime_failure.h"
#include "core/settings.h"

namespace velda {
namespace {

constexpr const char* kWho = "Simulated emulator: ";

ResultCode Fail(ResultCode& code, std::string& message, int err, const std::string& what,
                bool writing = false) {
  code = ErrnoToResult(err, writing);
  if (code == kResultOk) code = kResultAccessDenied;
  message = kWho + what + ": " + std::strerror(err);
  return code;
}

// mkdir -p of the folder that holds path. Returns 0 or the errno of the first failure.
int MakeParents(const std::string& path, std::string& failed) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return 0;
  const std::string dir = path.substr(0, slash);
  for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    const std::string prefix = dir.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      failed = prefix;
      return errno;
    }
  }
  return 0;
}

int WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// A new image: a temporary file filled with 0xFF, on disk, and only then given its name, so a
// crash never leaves a short image behind. An image that appears meanwhile (another velda
// created it first) is kept; it is never replaced.
int CreateImage(const std::string& path) {
  std::string temp = path + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  temp = name.data();
  const std::vector<std::uint8_t> erased(kEmulatorSize, 0xFF);
  int err = WriteAll(fd, erased.data(), erased.size());
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err == 0 && ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) {
      err = 0;  // someone else's image won the race
    } else if (errno == EINVAL || errno == ENOSYS) {
      // No RENAME_NOREPLACE on this file system: a hard link is just as exclusive.
      if (::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        // Neither: plain rename, which can only replace an image created this very moment.
        if (::rename(temp.c_str(), path.c_str()) != 0) err = errno;
      }
    } else {
      err = errno;
    }
  }
  ::unlink(temp.c_str());  // harmless after a successful rename (the name is gone)
  return err;
}

}  // namespace

RomImage::~RomImage() {
  if (data_) ::munmap(data_, kEmulatorSize);
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

std::unique_ptr<RomImage> RomImage::Open(const std::string& path, ResultCode& code,
                                         std::string& message) {
  code = kResultOk;
  message.clear();
  std::string failedDir;
  if (const int err = MakeParents(path, failedDir); err != 0) {
    Fail(code, message, err, "cannot create folder " + failedDir, true);
    return nullptr;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    if (const int err = CreateImage(path); err != 0) {
      Fail(code, message, err, "cannot create " + path, true);
      return nullptr;
    }
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (fd < 0) {
    Fail(code, message, errno, "cannot open " + path);
    return nullptr;
  }
  std::unique_ptr<RomImage> image(new RomImage());
  image->path_ = path;
  image->fd_ = fd;  // closed by the destructor on every way out below

  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      code = kResultAccessDenied;
      message = std::string(kWho) + "port busy (another velda is using " + path + ")";
    } else {
      Fail(code, message, errno, "cannot lock " + path);
    }
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    Fail(code, message, errno, "cannot examine " + path);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    code = kResultAccessDenied;
    message = std::string(kWho) + path + " is not a regular file";
    return nullptr;
  }
  if (static_cast<std::uint64_t>(st.st_size) != kEmulatorSize) {
    code = kResultAccessDenied;
    message = std::string(kWho) + path + " holds " + std::to_string(st.st_size) +
              " bytes, not the " + std::to_string(kEmulatorSize) +
              " of an emulator image; it is left as it is (move it away "
              "to start with an erased emulator)";
    return nullptr;
  }
  void* map = ::mmap(nullptr, kEmulatorSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    Fail(code, message, errno, "cannot map " + path);
    return nullptr;
  }
  image->data_ = static_cast<std::uint8_t*>(map);
  return image;
}

SimulatedPort::SimulatedPort(std::unique_ptr<RomImage> image)
    : image_(std::move(image)), device_(image_ ? image_->Data() : nullptr) {
  if (!image_) throw RuntimeFailure(kResultAccessDenied, "simulated emulator without an image");
}

void SimulatedPort::Run(std::span<const PortStep> steps, std::uint8_t* status) {
  device_.Execute(steps, status);
}

std::string SimulatedImagePath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base;
  if (state && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') {
      base = home;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
      base = pw->pw_dir;
    } else {
      base = "/tmp";
    }
    base += "/.local/state";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/velda/lpt1.rom";
}

}  // namespace velda
