// libfake_root.so, loaded with LD_PRELOAD into a program under test: the places where Linux
// tells what printer ports a machine has are read from a tree of the test's own, so the
// program can be run as on a machine with any ports, or none, without touching this one's.
//
// FAKE_ROOT = folder   access() and the opens of a path under one of the prefixes below go to
//                      folder + path. Without FAKE_ROOT every call goes on to libc unchanged.
//
// Every open of such a path is redirected too, not only access(): a program that finds a node
// in the tree must open the tree's plain file, never this machine's port.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/preload.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kRedirected[] = {"/sys/class/parport", "/proc/sys/dev/parport",
                                       "/dev/parport", "/dev/usb"};

template <typename Fn>
Fn Next(const char* name) {
  return velda::test::NextDefinition<Fn>("fake_root", name);
}

// Where path is read from: itself, or its place in the tree.
std::string Place(const char* path) {
  const char* root = std::getenv("FAKE_ROOT");
  if (root == nullptr || path == nullptr) return path != nullptr ? path : "";
  for (const char* prefix : kRedirected)
    if (std::strncmp(path, prefix, std::strlen(prefix)) == 0) return std::string(root) + path;
  return path;
}

}  // namespace

FAKE_EXPORT int access(const char* path, int type) __THROW {
  using Fn = int (*)(const char*, int);
  static const Fn next = Next<Fn>("access");
  return next(Place(path).c_str(), type);
}

FAKE_EXPORT int open(const char* path, int flags, ...) {
  using Fn = int (*)(const char*, int, ...);
  static const Fn next = Next<Fn>("open");
  va_list args;
  va_start(args, flags);
  const int mode = velda::test::OpenModeArgument(flags, args);
  va_end(args);
  return next(Place(path).c_str(), flags, mode);
}

FAKE_EXPORT int open64(const char* path, int flags, ...) {
  using Fn = int (*)(const char*, int, ...);
  static const Fn next = Next<Fn>("open64");
  va_list args;
  va_start(args, flags);
  const int mode = velda::test::OpenModeArgument(flags, args);
  va_end(args);
  return next(Place(path).c_str(), flags, mode);
}

// The fortified forms that _FORTIFY_SOURCE builds call in place of open.
FAKE_EXPORT int __open_2(const char* path, int flags) { return open(path, flags); }
FAKE_EXPORT int __open64_2(const char* path, int flags) { return open64(path, flags); }

// glibc's fopen opens through an internal call that no preload sees.
FAKE_EXPORT FILE* fopen(const char* path, const char* mode) {
  using Fn = FILE* (*)(const char*, const char*);
  static const Fn next = Next<Fn>("fopen");
  return next(Place(path).c_str(), mode);
}

FAKE_EXPORT FILE* fopen64(const char* path, const char* mode) {
  using Fn = FILE* (*)(const char*, const char*);
  static const Fn next = Next<Fn>("fopen64");
  return next(Place(path).c_str(), mode);
}

// See fake_ppdev: a preloaded library comes before the AddressSanitizer runtime.
FAKE_EXPORT const char* __asan_default_options() { return "verify_asan_link_order=0"; }
