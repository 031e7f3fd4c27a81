#pragma once
// What the libraries loaded into a program under test with LD_PRELOAD share: the definition that
// a call they stand in front of goes on to, and the mode argument of an open.
#include <dlfcn.h>
#include <fcntl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace velda::test {

// The next definition of name (libc's, as a rule). Without one the library cannot work at all:
// it says so, naming itself, and the program ends.
template <typename Fn>
Fn NextDefinition(const char* library, const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "%s: no next definition of %s\n", library, name);
    std::abort();
  }
  return reinterpret_cast<Fn>(symbol);
}

// The mode an open carries after its flags: only where they create a file.
inline int OpenModeArgument(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
}

}  // namespace velda::test
