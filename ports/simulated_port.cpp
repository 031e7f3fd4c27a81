#include "ports/simulated_port.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "os/file_layer.h"
#include "os/posix.h"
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

// A new image: a temporary file filled with 0xFF, on disk, and only then given its name, so a
// crash never leaves a short image behind. An image that appears meanwhile (another velda
// created it first) is kept; it is never replaced.
int CreateImage(const std::string& path) {
  ReplacementFile image;
  if (const int err = image.Create(path + ".")) return err;
  const std::vector<std::uint8_t> erased(kEmulatorSize, 0xFF);
  int err = WriteFull(image.get(), erased.data(), erased.size()).err;
  if (err == 0) err = image.Sync();
  if (err != 0) return err;
  err = image.Rename(path, ReplacementFile::IfTaken::kKeep);
  return err == EEXIST ? 0 : err;  // EEXIST: someone else's image won the race
}

}  // namespace

RomImage::~RomImage() {
  if (data_) ::munmap(data_, kEmulatorSize);
  // fd_ goes after the mapping, and with it the lock.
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
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd && errno == ENOENT) {
    if (const int err = CreateImage(path); err != 0) {
      Fail(code, message, err, "cannot create " + path, true);
      return nullptr;
    }
    fd.reset(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  }
  if (!fd) {
    Fail(code, message, errno, "cannot open " + path);
    return nullptr;
  }
  std::unique_ptr<RomImage> image(new RomImage());
  image->path_ = path;
  image->fd_ = std::move(fd);  // closed with the image on every way out below

  if (::flock(image->fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      code = kResultAccessDenied;
      message = std::string(kWho) + "port busy (another velda is using " + path + ")";
    } else {
      Fail(code, message, errno, "cannot lock " + path);
    }
    return nullptr;
  }
  struct stat st {};
  if (::fstat(image->fd_.get(), &st) != 0) {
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
  void* map = ::mmap(nullptr, kEmulatorSize, PROT_READ | PROT_WRITE, MAP_SHARED, image->fd_.get(), 0);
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
