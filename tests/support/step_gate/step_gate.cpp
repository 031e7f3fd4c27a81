// libstep_gate.so, loaded with LD_PRELOAD into a program under test: holds the program at a
// chosen call until the test has done what it wanted there (sent a signal), so a test reaches
// a step of the program by a condition, never by timing.
//
// STEP_GATE = name          the first call of that function (write, fsync, linkat, rename or
//                           renameat2) waits before it is made: one byte goes out on the
//                           descriptor STEP_GATE_REACHED, then one byte (or the end) is read
//                           from the descriptor STEP_GATE_GO, then the call is made.
// STEP_GATE_NO_TMPFILE = 1  an open with O_TMPFILE fails with EOPNOTSUPP, as on a file system
//                           that has no unnamed files.
//
// Without STEP_GATE every call goes on to libc unchanged.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "support/preload.h"

#define GATE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

template <typename Fn>
Fn Next(const char* name) {
  return velda::test::NextDefinition<Fn>("step_gate", name);
}

using WriteFn = ssize_t (*)(int, const void*, size_t);
using ReadFn = ssize_t (*)(int, void*, size_t);

int Descriptor(const char* variable) {
  const char* text = std::getenv(variable);
  return text != nullptr ? std::atoi(text) : -1;
}

// Waits at the first call of name when the gate is set there.
void Gate(const char* name) {
  static bool passed = false;
  const char* at = std::getenv("STEP_GATE");
  if (passed || at == nullptr || std::strcmp(at, name) != 0) return;
  passed = true;
  static const WriteFn write = Next<WriteFn>("write");
  static const ReadFn read = Next<ReadFn>("read");
  const int saved = errno;
  const char byte = 1;
  while (write(Descriptor("STEP_GATE_REACHED"), &byte, 1) < 0 && errno == EINTR) {
  }
  char go;
  while (read(Descriptor("STEP_GATE_GO"), &go, 1) < 0 && errno == EINTR) {
  }
  errno = saved;
}

bool RefusedTmpfile(int flags) {
  const char* no = std::getenv("STEP_GATE_NO_TMPFILE");
  if ((flags & O_TMPFILE) != O_TMPFILE || no == nullptr || std::strcmp(no, "1") != 0) return false;
  errno = EOPNOTSUPP;
  return true;
}

}  // namespace

GATE_EXPORT ssize_t write(int fd, const void* data, size_t size) {
  static const WriteFn next = Next<WriteFn>("write");
  Gate("write");
  return next(fd, data, size);
}

GATE_EXPORT int fsync(int fd) {
  using Fn = int (*)(int);
  static const Fn next = Next<Fn>("fsync");
  Gate("fsync");
  return next(fd);
}

GATE_EXPORT int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  using Fn = int (*)(int, const char*, int, const char*, int);
  static const Fn next = Next<Fn>("linkat");
  Gate("linkat");
  return next(fromDir, from, toDir, to, flags);
}

GATE_EXPORT int rename(const char* from, const char* to) {
  using Fn = int (*)(const char*, const char*);
  static const Fn next = Next<Fn>("rename");
  Gate("rename");
  return next(from, to);
}

GATE_EXPORT int renameat2(int fromDir, const char* from, int toDir, const char* to,
                          unsigned flags) {
  using Fn = int (*)(int, const char*, int, const char*, unsigned);
  static const Fn next = Next<Fn>("renameat2");
  Gate("renameat2");
  return next(fromDir, from, toDir, to, flags);
}

GATE_EXPORT int open(const char* path, int flags, ...) {
  using Fn = int (*)(const char*, int, ...);
  static const Fn next = Next<Fn>("open");
  va_list args;
  va_start(args, flags);
  const int mode = velda::test::OpenModeArgument(flags, args);
  va_end(args);
  return RefusedTmpfile(flags) ? -1 : next(path, flags, mode);
}

// See fake_ppdev: a preloaded library comes before the AddressSanitizer runtime.
GATE_EXPORT const char* __asan_default_options() { return "verify_asan_link_order=0"; }
