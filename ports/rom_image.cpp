#include "ports/rom_image.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/runtime_failure.h"
#include "core/settings.h"
#include "os/file_layer.h"
#include "os/posix.h"
#include "os/signals.h"

namespace velda {
namespace {

constexpr const char* kWho = kSimulatedWho;

PortRefusal Refused(PortRefusalReason reason, const std::string& path) {
  PortRefusal refusal;
  refusal.reason = reason;
  refusal.kind = PortKind::Simulated;
  refusal.path = path;
  return refusal;
}

PortRefusal Failed(PortOpenStep step, const std::string& path, int err) {
  PortRefusal refusal = Refused(PortRefusalReason::Errno, path);
  refusal.err = err;
  refusal.step = step;
  return refusal;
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

// Refuses what another user (root aside) owns or may write: the image, or velda/ holding it,
// where that user could swap the image under the device or plant a link to a file of the
// user's, which the device would then overwrite.
bool UsersAlone(const std::string& name, const struct stat& st, PortRefusal& refusal) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    refusal = Refused(PortRefusalReason::AnotherUsers, name);
    refusal.owner = st.st_uid;
    return false;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    refusal = Refused(PortRefusalReason::OthersMayWrite, name);
    refusal.mode = st.st_mode & 07777;
    return false;
  }
  return true;
}

// path through its links, each as the kernel's rule for links allows (FollowLinks).
bool Followed(std::string& path, PortRefusal& refusal) {
  const int err = FollowLinks(path);
  if (err == 0) return true;
  if (err == EACCES)
    refusal = Refused(PortRefusalReason::LinkRefused, path);
  else
    refusal = Failed(err == ELOOP ? PortOpenStep::FollowLink : PortOpenStep::ReadLink, path, err);
  return false;
}

// The file path names, with the folder it is in (velda/) followed and checked first: false,
// with the refusal, for a link refused on the way or a folder not the user's alone.
bool ResolveImage(const std::string& path, std::string& image, PortRefusal& refusal) {
  const std::size_t slash = path.find_last_of('/');
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (!Followed(folder, refusal)) return false;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    refusal = Failed(PortOpenStep::Open, folder, errno);
    return false;
  }
  if (!UsersAlone(folder, st, refusal)) return false;
  image = (folder == "/" ? "" : folder) + "/" + name;
  return Followed(image, refusal);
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

// The image is mapped shared. Should another program cut the file short (truncate, a tool
// rewriting it in place), a store or load on a page past its new end raises SIGBUS, which by
// default ends the program without a word. Through the program's SIGBUS guard a private zero
// page goes over the lost page, so the access completes harmlessly, and the image is marked
// lost for good; Run reports it when the sequence is over. On the way of every byte that costs one flag test: a sigsetjmp
// per sequence cost several percent of a whole load, a size check per access a system call.
// POSIX does not list mmap as safe in a handler, but on Linux it is a bare system call, and
// the handler acts only on a fault of the device's own access to the image.
struct WatchedImage {
  std::atomic<std::uint8_t*> begin{nullptr};
  volatile std::sig_atomic_t lost = 0;
};
// A program has one image open at a time; a few places leave room for tests that open more.
WatchedImage gWatched[4];
std::uintptr_t gPageSize = 4096;

// Through the program's SIGBUS guard: whether at lies in a watched image, now mended.
bool MendImageFault(void* address) noexcept {
  auto* at = static_cast<std::uint8_t*>(address);
  for (WatchedImage& image : gWatched) {
    std::uint8_t* begin = image.begin.load(std::memory_order_relaxed);
    if (begin == nullptr || at < begin || at >= begin + kEmulatorSize) continue;
    const int savedErrno = errno;
    void* page = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(at) & ~(gPageSize - 1));
    const bool replaced = ::mmap(page, gPageSize, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
    errno = savedErrno;
    if (!replaced) return false;
    image.lost = 1;
    return true;
  }
  return false;  // not the image: what SIGBUS did before takes it
}

// The place watching data, or -1 when none is free (the image is then unwatched, as before).
int WatchImage(std::uint8_t* data) {
  static const bool installed = [] {
    gPageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return GuardBusFaults(MendImageFault);
  }();
  if (!installed) return -1;
  for (int i = 0; i < static_cast<int>(std::size(gWatched)); ++i) {
    std::uint8_t* expected = nullptr;
    if (gWatched[i].begin.compare_exchange_strong(expected, data)) {
      gWatched[i].lost = 0;  // left set by an image lost before
      return i;
    }
  }
  return -1;
}

void UnwatchImage(int place) {
  if (place >= 0) gWatched[place].begin.store(nullptr);
}

}  // namespace

RomImage::~RomImage() {
  UnwatchImage(watch_);
  if (data_) ::munmap(data_, kEmulatorSize);
  // fd_ goes after the mapping, and with it the lock.
}

int SyncMapping(void* data, std::size_t size) {
  return ::msync(data, size, MS_SYNC) == 0 ? 0 : errno;
}

std::unique_ptr<RomImage> RomImage::Open(const std::string& path, PortRefusal& refusal,
                                         ImageSync sync, PortAccess access) {
  const bool writable = access == PortAccess::ReadWrite;
  const int mode = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  refusal = {};
  if (path.empty()) {
    refusal = Refused(PortRefusalReason::NoHome, path);
    return nullptr;
  }
  std::string failedDir;
  if (const int err = MakeParents(path, failedDir); err != 0) {
    refusal = Failed(PortOpenStep::CreateFolder, failedDir, err);
    return nullptr;
  }
  std::string file;  // what path names, through the links the rule lets be followed
  if (!ResolveImage(path, file, refusal)) return nullptr;
  UniqueFd fd(::open(file.c_str(), mode));
  if (!fd && errno == ENOENT) {
    if (const int err = CreateImage(file); err != 0) {
      refusal = Failed(PortOpenStep::Create, path, err);
      return nullptr;
    }
    fd.reset(::open(file.c_str(), mode));
  }
  if (!fd) {
    refusal = Failed(PortOpenStep::Open, path, errno);
    return nullptr;
  }
  std::unique_ptr<RomImage> image(new RomImage());
  image->path_ = path;
  image->sync_ = sync ? std::move(sync) : ImageSync(SyncMapping);
  image->fd_ = std::move(fd);  // closed with the image on every way out below
  image->writable_ = writable;

  // One program at a time, reading or writing, as a real port is claimed exclusively: a script
  // tried on the simulated emulator meets "port busy" where it would on the bench. Over NFS
  // flock is fcntl's lock, whose exclusive kind a read-only descriptor cannot take (EBADF);
  // there a reader takes the shared kind, which still keeps every writer out.
  int locked = ::flock(image->fd_.get(), LOCK_EX | LOCK_NB);
  if (locked != 0 && errno == EBADF && !writable)
    locked = ::flock(image->fd_.get(), LOCK_SH | LOCK_NB);
  if (locked != 0) {
    refusal = errno == EWOULDBLOCK ? Refused(PortRefusalReason::Busy, path)
                                   : Failed(PortOpenStep::Lock, path, errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(image->fd_.get(), &st) != 0) {
    refusal = Failed(PortOpenStep::Examine, path, errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    refusal = Refused(PortRefusalReason::NotRegularFile, path);
    return nullptr;
  }
  if (!UsersAlone(file, st, refusal)) return nullptr;
  if (static_cast<std::uint64_t>(st.st_size) != kEmulatorSize) {
    // Left as it is: it may be someone's data, never an image to erase.
    refusal = Refused(PortRefusalReason::WrongSize, path);
    refusal.size = st.st_size;
    return nullptr;
  }
  // Mapped for reading only where opened so: nothing can store into it, not even by mistake.
  void* map = ::mmap(nullptr, kEmulatorSize, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                     MAP_SHARED, image->fd_.get(), 0);
  if (map == MAP_FAILED) {
    refusal = Failed(PortOpenStep::Map, path, errno);
    return nullptr;
  }
  image->data_ = static_cast<std::uint8_t*>(map);
  image->watch_ = WatchImage(image->data_);
  return image;
}

const volatile std::sig_atomic_t& RomImage::Lost() const {
  static const volatile std::sig_atomic_t kNever = 0;  // for an image nothing watches
  return watch_ >= 0 ? gWatched[watch_].lost : kNever;
}

void RomImage::Sync() {
  // A file cut short under the mapping is no longer the image; the sequence that met the lost
  // page has said so already.
  if (Lost() != 0 || !writable_) return;
  if (const int err = sync_(data_, kEmulatorSize); err != 0)
    throw RuntimeFailure(ErrnoToResult(err, true),
                         std::string(kWho) + "cannot write " + path_ + ": " + std::strerror(err));
}

ImageStanding RomImage::Standing() const {
  struct stat named {}, held {};
  if (::stat(path_.c_str(), &named) != 0)
    return errno == ENOENT || errno == ENOTDIR ? ImageStanding::Deleted : ImageStanding::Replaced;
  if (::fstat(fd_.get(), &held) != 0) return ImageStanding::Named;  // nothing to tell it by
  return named.st_dev == held.st_dev && named.st_ino == held.st_ino ? ImageStanding::Named
                                                                    : ImageStanding::Replaced;
}

std::int64_t RomImage::SizeOnDisk() const {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return -1;
  return st.st_size;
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
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0]) {
      base = pw->pw_dir;
    } else {
      return "";  // a shared folder (/tmp) would let any user at the image
    }
    base += "/.local/state";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/velda/lpt1.rom";
}

}  // namespace velda
