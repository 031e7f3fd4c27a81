#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velda {

// The Unicode glyph of each code page 437 character (0 shows as a blank).
char32_t Cp437ToUnicode(std::uint8_t ch);
// UTF-8 of the glyph, appended to out.
void AppendCp437AsUtf8(std::uint8_t ch, std::string& out);
std::string Cp437ToUtf8(std::string_view text);
// The code page 437 character whose glyph is cp, if any. Code points below 128 map to
// themselves, so the blank is 32, never the 0 that also shows as one.
std::optional<std::uint8_t> UnicodeToCp437(char32_t cp);
// UTF-8 of any code point up to U+10FFFF, appended to out.
void AppendUtf8(char32_t cp, std::string& out);

}  // namespace velda
