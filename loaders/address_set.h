#pragma once
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/settings.h"

namespace velda {

// One bit per emulator address, 0..1FFFF: the addresses a load has written (a text file may
// place two records on the same address, and the later byte wins, but not silently), or those
// a memory map holds a value for.
class AddressSet {
 public:
  bool Has(std::int32_t address) const { return (bits_[Word(address)] & Bit(address)) != 0; }

  // Adds an address; true when it was in already.
  bool Mark(std::int32_t address) {
    std::uint64_t& word = bits_[Word(address)];
    const bool before = (word & Bit(address)) != 0;
    word |= Bit(address);
    count_ += before ? 0 : 1;
    return before;
  }

  // Adds count addresses from first on (all within 0..1FFFF), a word at a time; how many of
  // them were in already.
  std::uint32_t MarkRange(std::int32_t first, std::int32_t count) {
    std::uint32_t again = 0;
    auto at = static_cast<std::size_t>(first);
    const std::size_t end = at + static_cast<std::size_t>(count);
    while (at < end) {
      const std::size_t bit = at & 63, n = std::min<std::size_t>(64 - bit, end - at);
      const std::uint64_t mask = (n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1) << bit;
      std::uint64_t& word = bits_[at >> 6];
      // Addresses in already are rare: count them only where there are some.
      if (const std::uint64_t both = word & mask; both != 0)
        again += static_cast<std::uint32_t>(std::popcount(both));
      word |= mask;
      at += n;
    }
    count_ += static_cast<std::size_t>(count) - again;
    return again;
  }

  void Forget(std::int32_t address) {
    std::uint64_t& word = bits_[Word(address)];
    count_ -= (word & Bit(address)) != 0 ? 1 : 0;
    word &= ~Bit(address);
  }

  void Clear() {
    std::fill(bits_.begin(), bits_.end(), 0);
    count_ = 0;
  }

  std::size_t Count() const { return count_; }

  // Every address in, ascending.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (std::size_t w = 0; w < bits_.size(); ++w)
      for (std::uint64_t word = bits_[w]; word != 0; word &= word - 1)
        visit(static_cast<std::int32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word))));
  }

 private:
  static std::size_t Word(std::int32_t address) { return static_cast<std::size_t>(address) >> 6; }
  static std::uint64_t Bit(std::int32_t address) { return std::uint64_t{1} << (address & 63); }

  std::vector<std::uint64_t> bits_ = std::vector<std::uint64_t>(kEmulatorSize / 64);
  std::size_t count_ = 0;
};

}  // namespace velda
