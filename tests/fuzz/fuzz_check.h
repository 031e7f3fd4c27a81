#pragma once
// What every fuzz target shares: a check that stops the run where libFuzzer (or the corpus
// runner) sees it, and a reader that takes the fields of an input from its front.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace velda::fuzz {

[[noreturn]] inline void CheckFailed(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();  // libFuzzer saves the input as a crash
}

// Takes fields from the front of an input; past its end every field reads as 0, so any input
// is a valid one.
class InputReader {
 public:
  explicit InputReader(std::span<const std::uint8_t> data) : data_(data) {}
  std::uint8_t Byte() { return pos_ < data_.size() ? data_[pos_++] : 0; }
  std::uint32_t Word32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{Byte()} << (8 * i);
    return v;
  }
  bool Empty() const { return pos_ >= data_.size(); }
  std::span<const std::uint8_t> Rest() const {
    return pos_ < data_.size() ? data_.subspan(pos_) : std::span<const std::uint8_t>{};
  }
  // Up to n bytes.
  std::span<const std::uint8_t> Take(std::size_t n) {
    const std::span<const std::uint8_t> rest = Rest();
    const std::size_t k = n < rest.size() ? n : rest.size();
    pos_ += k;
    return rest.first(k);
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

inline std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace velda::fuzz

#define FUZZ_CHECK(cond)                                                    \
  do {                                                                      \
    if (!(cond)) ::velda::fuzz::CheckFailed(__FILE__, __LINE__, #cond);     \
  } while (false)
