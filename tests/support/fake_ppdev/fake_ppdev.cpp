// libfake_ppdev.so: ppdev nodes without hardware, for tests (see fake_ppdev.h). Everything not
// aimed at a stand-in node goes on to the next definition (libc) unchanged.
#include "fake_ppdev.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/settings.h"
#include "device/emulator_device.h"
#include "support/preload.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using velda::EmulatorDevice;
using velda::kEmulatorSize;

using OpenFn = int (*)(const char*, int, ...);
using AccessFn = int (*)(const char*, int);
using CloseFn = int (*)(int);
using IoctlFn = int (*)(int, unsigned long, ...);

template <typename Fn>
Fn Next(const char* name) {
  return velda::test::NextDefinition<Fn>("fake_ppdev", name);
}

OpenFn RealOpen() {
  static const OpenFn fn = Next<OpenFn>("open");
  return fn;
}
OpenFn RealOpen64() {
  static const OpenFn fn = Next<OpenFn>("open64");
  return fn;
}
AccessFn RealAccess() {
  static const AccessFn fn = Next<AccessFn>("access");
  return fn;
}
CloseFn RealClose() {
  static const CloseFn fn = Next<CloseFn>("close");
  return fn;
}
IoctlFn RealIoctl() {
  static const IoctlFn fn = Next<IoctlFn>("ioctl");
  return fn;
}

// One emulator behind one node. It outlives every descriptor, like the real device does.
struct Node {
  std::string imagePath;  // empty: the in-process array
  std::unique_ptr<std::uint8_t[]> array;
  std::uint8_t* mapped = nullptr;
  std::unique_ptr<EmulatorDevice> device;
  int openDescriptors = 0;
  int registered = 0;  // descriptors that have claimed at least once (ppdev registers then)
  bool exclusive = false;  // one of them registered with PPEXCL
  std::uint8_t lastControl = 0;  // what PPRCONTROL reads back, as the kernel keeps it

  std::uint8_t* Memory() const { return mapped != nullptr ? mapped : array.get(); }
};

struct Descriptor {
  Node* node;
  bool exclusive = false;
  bool registered = false;
  bool claimed = false;
};

std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

// A value the stand-in does not understand would let a test pass on the wrong premise.
[[noreturn]] void Misconfigured(const char* name, const std::string& value) {
  std::fprintf(stderr, "fake_ppdev: %s=%s is not understood\n", name, value.c_str());
  std::abort();
}

// FAKE_PPDEV_FAIL's "<call>-<errno>" into the field of config it names.
void ApplyFailure(const std::string& fail, fake_ppdev::Config& config) {
  static const struct {
    const char* name;
    int err;
  } kErrors[] = {{"eacces", EACCES}, {"eperm", EPERM}, {"enoent", ENOENT}, {"ebusy", EBUSY},
                 {"enxio", ENXIO},   {"eio", EIO},     {"einval", EINVAL}};
  if (fail.empty()) return;
  const std::size_t dash = fail.find('-');
  int err = 0;
  for (const auto& e : kErrors)
    if (dash != std::string::npos && fail.compare(dash + 1, std::string::npos, e.name) == 0)
      err = e.err;
  const std::string call = fail.substr(0, dash);
  int* field = call == "open"    ? &config.failOpen
               : call == "excl"  ? &config.failExcl
               : call == "claim" ? &config.failClaim
               : call == "ioctl" ? &config.failIoctl
                                 : nullptr;
  if (field == nullptr || err == 0) Misconfigured("FAKE_PPDEV_FAIL", fail);
  *field = err;
}

fake_ppdev::Config ConfigFromEnvironment() {
  fake_ppdev::Config config;
  config.image = EnvOr("FAKE_PPDEV_IMAGE", "");
  ApplyFailure(EnvOr("FAKE_PPDEV_FAIL", ""), config);
  const std::string busy = EnvOr("FAKE_PPDEV_BUSY", "");
  if (!busy.empty() && busy != "stuck-high") Misconfigured("FAKE_PPDEV_BUSY", busy);
  config.busyStuckHigh = !busy.empty();
  config.countFile = EnvOr("FAKE_PPDEV_COUNT_FILE", "");
  const std::string delay = EnvOr("FAKE_PPDEV_DELAY_US", "");
  if (!delay.empty()) {
    char* end = nullptr;
    config.accessDelayUs = std::strtol(delay.c_str(), &end, 10);
    if (*end != '\0' || config.accessDelayUs < 0) Misconfigured("FAKE_PPDEV_DELAY_US", delay);
  }
  return config;
}

// The counts another process reads: a small file mapped shared, created at the first access.
fake_ppdev::SharedCounts* MapCounts(const std::string& path) {
  if (path.empty()) return nullptr;
  const int fd = RealOpen()(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  void* p = MAP_FAILED;
  if (ftruncate(fd, sizeof(fake_ppdev::SharedCounts)) == 0)
    p = mmap(nullptr, sizeof(fake_ppdev::SharedCounts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  RealClose()(fd);
  if (p == MAP_FAILED) {
    std::fprintf(stderr, "fake_ppdev: cannot map the count file %s\n", path.c_str());
    std::abort();
  }
  return static_cast<fake_ppdev::SharedCounts*>(p);
}

struct State {
  std::recursive_mutex mutex;
  fake_ppdev::Config config = ConfigFromEnvironment();
  fake_ppdev::SharedCounts* shared = nullptr;
  std::string sharedPath;
  std::map<std::string, std::unique_ptr<Node>> nodes;
  std::map<int, Descriptor> descriptors;
  long ioctls = 0, registerAccesses = 0, statusReads = 0;
  std::string log;

  void Note(const std::string& entry) {
    if (!log.empty()) log += ';';
    log += entry;
  }
};

// Never destroyed: descriptors may still be closed by exit handlers after static destructors.
State& S() {
  static State* state = new State;
  return *state;
}

bool IsNode(const char* path) {
  if (path == nullptr) return false;
  std::lock_guard lock(S().mutex);
  for (const std::string& node : S().config.nodes)
    if (node == path) return true;
  return false;
}

// Maps the image file full size, extending it with 0xFF (erased EPROM) where it is short.
std::uint8_t* MapImage(const std::string& path) {
  const int fd = RealOpen()(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  struct stat st {};
  std::uint8_t* data = nullptr;
  if (fstat(fd, &st) == 0 && ftruncate(fd, kEmulatorSize) == 0) {
    void* p = mmap(nullptr, kEmulatorSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) {
      data = static_cast<std::uint8_t*>(p);
      if (st.st_size < kEmulatorSize)
        std::memset(data + st.st_size, 0xFF, kEmulatorSize - st.st_size);
    }
  }
  RealClose()(fd);
  return data;
}

// The node at path, its memory bound to the configured image as it is now (rebound only while
// no descriptor is open on it). Null when the image cannot be mapped.
Node* GetNode(const std::string& path) {
  std::unique_ptr<Node>& slot = S().nodes[path];
  if (!slot) slot = std::make_unique<Node>();
  Node& node = *slot;
  const std::string image = S().config.image;
  if (node.device && (node.openDescriptors > 0 || node.imagePath == image)) return &node;

  if (node.mapped != nullptr) munmap(node.mapped, kEmulatorSize);
  node.mapped = nullptr;
  node.array.reset();
  node.device.reset();
  node.imagePath = image;
  if (image.empty()) {
    node.array = std::make_unique<std::uint8_t[]>(kEmulatorSize);
    std::memset(node.array.get(), 0xFF, kEmulatorSize);
  } else {
    node.mapped = MapImage(image);
    if (node.mapped == nullptr) return nullptr;
  }
  node.device = std::make_unique<EmulatorDevice>(node.Memory());
  return &node;
}

// -2: not a stand-in node, go on to libc.
int OpenNode(const char* path, int flags) {
  if (!IsNode(path)) return -2;
  std::lock_guard lock(S().mutex);
  S().Note(std::string("open ") + path);
  if (const int err = S().config.failOpen) {
    errno = err;
    return -1;
  }
  Node* node = GetNode(path);
  if (node == nullptr) {
    errno = EIO;
    return -1;
  }
  const int fd = memfd_create("fake_ppdev", (flags & O_CLOEXEC) != 0 ? MFD_CLOEXEC : 0);
  if (fd < 0) return -1;
  S().descriptors[fd] = Descriptor{node};
  ++node->openDescriptors;
  return fd;
}

int Refuse(int err) {
  errno = err;
  return -1;
}

// Waits out us microseconds on the monotonic clock. A sleep that short would take the timer's
// slack (50 us and more) instead; spinning keeps the delay what was asked.
void Spend(long us) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// The ioctls PpdevPort makes; any other is logged and refused as ppdev refuses an unknown one.
int NodeIoctl(Descriptor& d, unsigned long request, void* arg) {
  State& s = S();
  Node& node = *d.node;
  ++s.ioctls;
  switch (request) {
    case PPWDATA:
    case PPWCONTROL:
    case PPRSTATUS: {
      ++s.registerAccesses;
      if (request == PPRSTATUS) ++s.statusReads;
      if (s.sharedPath != s.config.countFile) {
        s.sharedPath = s.config.countFile;
        s.shared = MapCounts(s.sharedPath);
      }
      if (s.shared != nullptr) {
        // Another process reads these while this one runs.
        __atomic_add_fetch(&s.shared->registerAccesses, 1, __ATOMIC_RELAXED);
        if (request == PPRSTATUS) __atomic_add_fetch(&s.shared->statusReads, 1, __ATOMIC_RELAXED);
      }
      if (!d.claimed) return Refuse(EINVAL);  // ppdev: claim the port first
      if (const int err = s.config.failIoctl) return Refuse(err);
      if (s.config.accessDelayUs > 0) Spend(s.config.accessDelayUs);
      auto* value = static_cast<unsigned char*>(arg);
      if (request == PPWDATA) {
        node.device->WriteData(*value);
      } else if (request == PPWCONTROL) {
        node.lastControl = *value;
        node.device->WriteControl(*value);
      } else {
        *value = node.device->ReadStatus();
        // Status bit 7 is the Busy line inverted.
        if (s.config.busyStuckHigh) *value &= 0x7F;
      }
      return 0;
    }
    case PPEXCL:
      s.Note("PPEXCL");
      if (const int err = s.config.failExcl) return Refuse(err);
      // As ppdev: too late once registered (at the first claim).
      if (d.registered) return d.exclusive ? 0 : Refuse(EINVAL);
      d.exclusive = true;
      return 0;
    case PPCLAIM:
      s.Note("PPCLAIM");
      if (const int err = s.config.failClaim) return Refuse(err);
      if (d.claimed) return Refuse(EINVAL);
      if (!d.registered) {
        // ppdev turns a refused exclusive registration into ENXIO.
        if (node.exclusive || (d.exclusive && node.registered > 0)) return Refuse(ENXIO);
        d.registered = true;
        ++node.registered;
        node.exclusive = d.exclusive;
      }
      // A shared claim of a port someone else holds would block; a stand-in never hangs.
      for (const auto& [fd, other] : s.descriptors)
        if (&other != &d && other.node == &node && other.claimed) return Refuse(EBUSY);
      d.claimed = true;
      // The claim writes the control register: parport_pc starts every registered device at
      // 0x0C (nInit high, nSelectIn asserted; 0x1C with an interrupt line). A later claim on a
      // real port restores what that descriptor left at its release; 0x0C at every claim is the
      // harder case for the emulator.
      node.lastControl = 0x0C;
      node.device->WriteControl(0x0C);
      return 0;
    case PPRCONTROL:
      s.Note("PPRCONTROL");
      if (!d.claimed) return Refuse(EINVAL);
      *static_cast<unsigned char*>(arg) = node.lastControl;
      return 0;
    case PPRELEASE:
      s.Note("PPRELEASE");
      if (!d.claimed) return Refuse(EINVAL);
      d.claimed = false;
      return 0;
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "ioctl 0x%lx", request);
      s.Note(text);
      return Refuse(ENOTTY);
    }
  }
}

}  // namespace

FAKE_EXPORT int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = velda::test::OpenModeArgument(flags, args);
  va_end(args);
  const int fd = OpenNode(path, flags);
  return fd != -2 ? fd : RealOpen()(path, flags, mode);
}

FAKE_EXPORT int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = velda::test::OpenModeArgument(flags, args);
  va_end(args);
  const int fd = OpenNode(path, flags);
  return fd != -2 ? fd : RealOpen64()(path, flags, mode);
}

// The fortified forms that _FORTIFY_SOURCE builds call in place of open.
FAKE_EXPORT int __open_2(const char* path, int flags) { return open(path, flags); }
FAKE_EXPORT int __open64_2(const char* path, int flags) { return open64(path, flags); }

FAKE_EXPORT int access(const char* path, int type) __THROW {
  // A stand-in node exists; whether it may be opened is the open's answer.
  if (IsNode(path) && type == F_OK) return 0;
  return RealAccess()(path, type);
}

FAKE_EXPORT int close(int fd) {
  {
    std::lock_guard lock(S().mutex);
    auto it = S().descriptors.find(fd);
    if (it != S().descriptors.end()) {
      Descriptor& d = it->second;
      Node& node = *d.node;
      S().Note("close");
      // Closing releases and unregisters, as ppdev does.
      if (d.registered) {
        --node.registered;
        if (d.exclusive) node.exclusive = false;
      }
      --node.openDescriptors;
      S().descriptors.erase(it);
    }
  }
  return RealClose()(fd);
}

FAKE_EXPORT int ioctl(int fd, unsigned long request, ...) __THROW {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  {
    std::lock_guard lock(S().mutex);
    auto it = S().descriptors.find(fd);
    if (it != S().descriptors.end()) return NodeIoctl(it->second, request, arg);
  }
  return RealIoctl()(fd, request, arg);
}

FAKE_EXPORT void fake_ppdev_configure(const fake_ppdev::Config* config) {
  std::lock_guard lock(S().mutex);
  S().config = *config;
}
FAKE_EXPORT long fake_ppdev_ioctl_count() {
  std::lock_guard lock(S().mutex);
  return S().ioctls;
}
FAKE_EXPORT long fake_ppdev_register_ioctl_count() {
  std::lock_guard lock(S().mutex);
  return S().registerAccesses;
}
FAKE_EXPORT long fake_ppdev_status_read_count() {
  std::lock_guard lock(S().mutex);
  return S().statusReads;
}
FAKE_EXPORT void fake_ppdev_reset_counts() {
  std::lock_guard lock(S().mutex);
  S().ioctls = S().registerAccesses = S().statusReads = 0;
  S().log.clear();
}
FAKE_EXPORT const char* fake_ppdev_log() {
  std::lock_guard lock(S().mutex);
  return S().log.c_str();
}
FAKE_EXPORT int fake_ppdev_open_count() {
  std::lock_guard lock(S().mutex);
  return static_cast<int>(S().descriptors.size());
}
FAKE_EXPORT std::uint8_t* fake_ppdev_memory() {
  std::lock_guard lock(S().mutex);
  if (S().config.nodes.empty()) return nullptr;
  Node* node = GetNode(S().config.nodes.front());
  return node != nullptr ? node->Memory() : nullptr;
}

// In an AddressSanitizer build the preloaded stand-in comes before the sanitizer's runtime,
// which it lets through (everything it does not own is forwarded); without this the runtime
// refuses to start. Options from ASAN_OPTIONS still apply on top.
FAKE_EXPORT const char* __asan_default_options() { return "verify_asan_link_order=0"; }
