#pragma once
// The record fields' hex read the plain way, one HexDigitValue per digit: what the decoders'
// fast fields (loaders/record_hex.h) are held to.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/hex_text.h"

namespace velda::test {

// The byte spelt by the two characters at pos; false when they are missing or not hex.
inline bool ReadHexByte(std::string_view text, std::size_t pos, std::uint8_t& value) {
  if (pos > text.size() || text.size() - pos < 2) return false;
  const int high = HexDigitValue(text[pos]);
  const int low = HexDigitValue(text[pos + 1]);
  if (high < 0 || low < 0) return false;
  value = static_cast<std::uint8_t>(high * 16 + low);
  return true;
}

// count bytes from pos on, appended to out; false when a digit is missing or not hex.
inline bool ReadHexBytes(std::string_view text, std::size_t pos, std::size_t count,
                         std::vector<std::uint8_t>& out) {
  out.reserve(out.size() + count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t b = 0;
    if (!ReadHexByte(text, pos + 2 * i, b)) return false;
    out.push_back(b);
  }
  return true;
}

}  // namespace velda::test
