#include "core/hex_text.h"

namespace velda {

namespace {

char DigitChar(unsigned d) { return static_cast<char>(d < 10 ? 48 + d : 55 + d); }

char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void UpperCaseText(std::string& text) {
  for (char& c : text) c = UpperCase(c);
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// No character is refused: a letter past F or any punctuation still has a digit value, so
// "G" is 16 and " 1" is 233 * 16 + 1. Callers that want only hex digits check before calling.
// A text longer than nine characters keeps the same arithmetic: every further digit shifts
// the earlier ones out of the 32 bits, so the last eight hex digits decide the value.
void HexToLong(std::string_view text, std::int32_t& number) {
  std::uint32_t n = 0;
  for (char c : text) {
    const int digit = HexDigitValue(c);
    const std::uint32_t value =
        digit >= 0 ? static_cast<std::uint32_t>(digit)
                   : static_cast<std::uint8_t>(static_cast<unsigned char>(UpperCase(c)) - 55u);
    n = n * 16u + value;
  }
  number = static_cast<std::int32_t>(n);
}

std::uint16_t HexToWord(std::string_view text) {
  std::uint16_t v = 0;
  for (char c : text) {
    const int digit = HexDigitValue(c);
    if (digit >= 0) v = static_cast<std::uint16_t>(v * 16 + digit);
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
