#pragma once
// The test stand-in for ppdev nodes (libfake_ppdev.so, loaded with LD_PRELOAD). It answers
// open/access/ioctl/close for its nodes as ppdev would, with an EmulatorDevice behind each
// node; every other call goes on to libc unchanged. PPCLAIM writes 0x0C to the control register,
// as parport_pc does, so every test starts from the lines a real claim leaves.
//
// A test in the same process configures it with fake_ppdev::Configure() and reads what it saw
// through the functions below. They find the stand-in with dlsym, since it exists only when
// preloaded, and throw when it is not there (Loaded() says so first).
//
// A program run as a child (the end-to-end tests) is configured by its environment instead,
// read at the stand-in's first call:
//   FAKE_PPDEV_IMAGE = path          Config::image
//   FAKE_PPDEV_FAIL = <call>-<errno> call open, excl, claim or ioctl; errno eacces, eperm,
//                                    enoent, ebusy, enxio, eio or einval
//   FAKE_PPDEV_BUSY = stuck-high     Config::busyStuckHigh
//   FAKE_PPDEV_COUNT_FILE = path     Config::countFile
//   FAKE_PPDEV_DELAY_US = n          Config::accessDelayUs
//
// The memory behind the nodes can be altered behind the program's back, as a power cycle of
// the board or the emulator would: with FAKE_PPDEV_IMAGE the image file is mapped shared, so
// bytes written into that file (pwrite, a plain open and write) are what the device holds at
// once.

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace fake_ppdev {

struct Config {
  // The paths answered for; access(F_OK) says they exist.
  std::vector<std::string> nodes{"/dev/parport0"};
  // The memory behind the nodes: this 131,072-byte file (created full of 0xFF), or when empty
  // an array in the process. Rebound at the next open while no descriptor is open on a node.
  std::string image{};
  // The errno that makes each call fail, 0 for success.
  int failOpen = 0;
  int failExcl = 0;   // PPEXCL
  int failClaim = 0;  // PPCLAIM
  int failIoctl = 0;  // every register access
  // The Busy line held high whatever was written, so every read gives 0x00: a broken cable or
  // a dead emulator, a device that does not read back.
  bool busyStuckHigh = false;
  // Every register access takes this many microseconds at least, as on a real port (about 1 to
  // 2 there), so a load lasts long enough to show its progress.
  long accessDelayUs = 0;
  // When set, a file of SharedCounts that every register access counts into, readable by
  // another process while this one runs (an end-to-end test counting what a child sent).
  // The counts add up from the first access on; the file is created as needed and starts at 0.
  std::string countFile{};
};

// The layout of the count file: native 64-bit integers.
struct SharedCounts {
  std::int64_t registerAccesses;  // data and control writes, status reads
  std::int64_t statusReads;
};

// The counts in a count file's bytes (all zero for a file not written yet).
inline SharedCounts CountsIn(const std::string& bytes) {
  SharedCounts counts{};
  if (bytes.size() >= sizeof counts) std::memcpy(&counts, bytes.data(), sizeof counts);
  return counts;
}

}  // namespace fake_ppdev

// What the stand-in exports.
extern "C" {
void fake_ppdev_configure(const fake_ppdev::Config* config);
// ioctls on stand-in descriptors since the last reset: all of them, register accesses, reads of
// the status register.
long fake_ppdev_ioctl_count();
long fake_ppdev_register_ioctl_count();
long fake_ppdev_status_read_count();
// Clears the counts and the call log.
void fake_ppdev_reset_counts();
// The calls other than register accesses, in order: "open /dev/parport0;PPEXCL;PPCLAIM;...".
const char* fake_ppdev_log();
// Stand-in descriptors currently open.
int fake_ppdev_open_count();
// The memory behind the first node (created on first use).
std::uint8_t* fake_ppdev_memory();
}

namespace fake_ppdev {
namespace detail {

// The stand-in's definition of a function declared above; the declaration only gives the type,
// so the test program does not link against the stand-in.
template <typename Fn>
Fn* Find(const char* name) {
  void* symbol = dlsym(RTLD_DEFAULT, name);
  if (symbol == nullptr)
    throw std::logic_error(std::string("the ppdev stand-in is not loaded (no ") + name + ")");
  return reinterpret_cast<Fn*>(symbol);
}

}  // namespace detail

#define FAKE_PPDEV_CALL(fn, ...) detail::Find<decltype(fn)>(#fn)(__VA_ARGS__)

inline bool Loaded() { return dlsym(RTLD_DEFAULT, "fake_ppdev_configure") != nullptr; }
// Replaces the whole configuration; Configure({}) is the default one.
inline void Configure(const Config& config) { FAKE_PPDEV_CALL(fake_ppdev_configure, &config); }
inline long IoctlCount() { return FAKE_PPDEV_CALL(fake_ppdev_ioctl_count); }
inline long RegisterIoctlCount() { return FAKE_PPDEV_CALL(fake_ppdev_register_ioctl_count); }
inline long StatusReadCount() { return FAKE_PPDEV_CALL(fake_ppdev_status_read_count); }
inline void ResetCounts() { FAKE_PPDEV_CALL(fake_ppdev_reset_counts); }
inline std::string Log() { return FAKE_PPDEV_CALL(fake_ppdev_log); }
inline int OpenCount() { return FAKE_PPDEV_CALL(fake_ppdev_open_count); }
inline std::uint8_t* Memory() { return FAKE_PPDEV_CALL(fake_ppdev_memory); }

#undef FAKE_PPDEV_CALL

}  // namespace fake_ppdev
