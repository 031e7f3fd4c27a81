#pragma once
// The record decoders' hex fields, inline: a load reads two digits per data byte, and a call
// per digit was a fifth of a text load; sixteen digits at a time where the build has SSE2.
// The same digits as HexDigitValue: both cases, nothing else.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Pairs of digits into bytes, one by one; bad has bit 4 set after a character that is no digit.
inline void DecodePairs(const unsigned char* p, std::size_t count, std::uint8_t* out, unsigned& bad) {
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned high = kDigits[p[2 * i]], low = kDigits[p[2 * i + 1]];
    bad |= high | low;  // kNotHex has bit 4 set, no digit has
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
}

#if defined(__SSE2__)
// Sixteen digits into eight bytes in SSE2 (the x86-64 baseline); false when one is no digit.
// Digits of both cases, as kDigits has them.
[[gnu::always_inline]] inline bool DecodeSixteen(const unsigned char* p, std::uint8_t* out) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // c - '0' within 0..9, or (c | 0x20) - 'a' within 0..5: unsigned, so min(t, n) == t.
  const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  const __m128i l = _mm_sub_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l);
  if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF) return false;
  const __m128i nibbles = _mm_or_si128(_mm_and_si128(d, isDigit),
                                       _mm_and_si128(_mm_add_epi8(l, _mm_set1_epi8(10)), isLetter));
  // Each 16-bit lane holds a pair, the high digit in its low byte.
  const __m128i bytes = _mm_and_si128(_mm_or_si128(_mm_slli_epi16(nibbles, 4), _mm_srli_epi16(nibbles, 8)),
                                      _mm_set1_epi16(0xFF));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(bytes, bytes));
  return true;
}
#endif

// The byte spelt by the two characters at pos; false when they are missing or not hex.
inline bool ReadByte(std::string_view text, std::size_t pos, std::uint8_t& value) {
  if (pos > text.size() || text.size() - pos < 2) return false;
  unsigned bad = 0;
  DecodePairs(reinterpret_cast<const unsigned char*>(text.data() + pos), 1, &value, bad);
  return (bad & 0x10) == 0;
}

// count bytes from pos on into out (its old contents replaced, its room kept; a line as long
// as the last one resizes nothing); false when a digit is missing or not hex.
inline bool ReadBytes(std::string_view text, std::size_t pos, std::size_t count, std::vector<std::uint8_t>& out) {
  if (pos > text.size() || (text.size() - pos) / 2 < count) {
    out.clear();
    return false;
  }
  out.resize(count);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data() + pos);
  unsigned bad = 0;
#if defined(__SSE2__)
  if (count >= 8) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
      if (!DecodeSixteen(p + 2 * i, out.data() + i)) return false;
    }
    // The last few again with the eight before them, overlapping what is decoded already.
    return i == count || DecodeSixteen(p + 2 * (count - 8), out.data() + count - 8);
  }
#endif
  DecodePairs(p, count, out.data(), bad);
  return (bad & 0x10) == 0;
}

}  // namespace velda::record_hex
