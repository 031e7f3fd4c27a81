#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace velda {

// Texts are code page 437 byte strings.
void UpperCaseText(std::string& text);
// 0..15 for 0-9, A-F and a-f; -1 for every other character.
int HexDigitValue(char c);
// Every character counts: digits c-48, all others (upper-cased) c-55 modulo 256; 32-bit wrap.
void HexToLong(std::string_view text, std::int32_t& number);
// Hex digits of either case count; every other character is skipped; 16-bit wrap.
std::uint16_t HexToWord(std::string_view text);
std::string ByteToHex(std::uint8_t value);
std::string WordToHex(std::uint16_t value);
// Five characters: "1" or a space, then the low 16 bits as four digits.
void AddressToHex(std::int32_t address, std::string& text);

}  // namespace velda
