#pragma once
#include <stdexcept>
#include <string>

namespace velda {

// An input/output failure that no caller handles. It unwinds to main, which restores the
// terminal, prints "Runtime error N: what" on stderr and exits with N.
class RuntimeFailure : public std::runtime_error {
 public:
  RuntimeFailure(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace velda
