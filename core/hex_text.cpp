#include "core/hex_text.h"

namespace velda {

namespace {

char DigitChar(unsigned d) { return static_cast<char>(d < 10 ? 48 + d : 55 + d); }

}  // namespace

void UpperCaseText(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// No character is refused: a letter past F or any punctuation still has a digit value, so
// "G" is 16 and " 1" is 233 * 16 + 1. Callers that want only hex digits check before calling.
// A text longer than nine characters keeps the same arithmetic: every further digit shifts
// the earlier ones out of the 32 bits, so the last eight hex digits decide the value.
void HexToLong(std::string_view text, std::int32_t& number) {
  std::uint32_t n = 0;
  for (char raw : text) {
    auto c = static_cast<unsigned char>(raw);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    const std::uint32_t value =
        (c >= '0' && c <= '9') ? c - 48u : static_cast<std::uint8_t>(c - 55u);
    n = n * 16u + value;
  }
  number = static_cast<std::int32_t>(n);
}

std::uint16_t HexToWord(std::string_view text) {
  std::uint16_t v = 0;
  for (char c : text) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else {
      continue;
    }
    v = static_cast<std::uint16_t>(v * 16u + d);
  }
  return v;
}

std::string ByteToHex(std::uint8_t value) {
  return std::string{DigitChar(value >> 4u), DigitChar(value & 0x0Fu)};
}

std::string WordToHex(std::uint16_t value) {
  return ByteToHex(static_cast<std::uint8_t>(value >> 8u)) +
         ByteToHex(static_cast<std::uint8_t>(value & 0xFFu));
}

// Emulator addresses have 17 bits, so the fifth digit is only ever 1 or a space for 0; bits
// 17 and up of a larger address are not shown.
void AddressToHex(std::int32_t address, std::string& text) {
  text = (address >= 0x10000 ? "1" : " ");
  text += WordToHex(static_cast<std::uint16_t>(address & 0xFFFF));
}

}  // namespace velda
