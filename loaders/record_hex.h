#pragma once
// The record decoders' hex fields, inline: a load reads two digits per data byte, and a call
// per digit was a fifth of a text load. Same digits as ReadHexBytes (HexDigitValue): both
// cases, nothing else.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velda::record_hex {

constexpr std::uint8_t kNotHex = 0xFF;

constexpr std::array<std::uint8_t, 256> MakeDigits() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c) {
    t[c] = c >= '0' && c <= '9' ? static_cast<std::uint8_t>(c - '0')
         : c >= 'A' && c <= 'F' ? static_cast<std::uint8_t>(c - 'A' + 10)
         : c >= 'a' && c <= 'f' ? static_cast<std::uint8_t>(c - 'a' + 10)
                                : kNotHex;
  }
  return t;
}
inline constexpr std::array<std::uint8_t, 256> kDigits = MakeDigits();

// count bytes from pos on into out (its old contents replaced, its room kept); false when a
// digit is missing or not hex.
inline bool ReadBytes(std::string_view text, std::size_t pos, std::size_t count, std::vector<std::uint8_t>& out) {
  out.clear();
  if (pos > text.size() || (text.size() - pos) / 2 < count) return false;
  out.resize(count);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data() + pos);
  unsigned bad = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned high = kDigits[p[2 * i]], low = kDigits[p[2 * i + 1]];
    bad |= high | low;  // kNotHex has bit 4 set, no digit has
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return (bad & 0x10) == 0;
}

}  // namespace velda::record_hex
