#pragma once
#include <cstdint>

namespace velda {

// The sixteen colours of the PC's text mode, as an attribute's foreground counts them; a
// background takes only the first eight (bit 7 of an attribute is blink).
inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kGreen = 2;
inline constexpr int kCyan = 3;
inline constexpr int kRed = 4;
inline constexpr int kMagenta = 5;
inline constexpr int kBrown = 6;
inline constexpr int kLightGrey = 7;
inline constexpr int kDarkGrey = 8;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;

// The attribute of a foreground on a background, not blinking.
constexpr std::uint8_t Attribute(int foreground, int background) {
  return static_cast<std::uint8_t>((background & 0x07) << 4 | (foreground & 0x0F));
}

// The attribute found on a PC's screen at start, which a console takes as its normal one.
inline constexpr std::uint8_t kNormalAttr = Attribute(kLightGrey, kBlack);

// BIOS colour bits are blue 1, green 2, red 4; ANSI numbers them red 1, green 2, blue 4.
constexpr int AnsiColour(int bios) { return ((bios & 1) << 2) | (bios & 2) | ((bios & 4) >> 2); }

}  // namespace velda
