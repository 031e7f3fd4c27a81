#pragma once
#include <cstdint>

namespace velda {

// The keys as Console::ReadKey gives them, in the PC's codes: an ordinary key is its character,
// an extended key 0 and then its scan code. The terminal's decoder makes these codes and every
// page and dialog reads them; no other place numbers a key.

// Keys that are characters; Bell and Backspace are also written, as TextScreen::Write acts on
// them.
inline constexpr char kBell = 7;
inline constexpr char kBackspace = 8;
inline constexpr char kTab = 9;
inline constexpr char kEnter = 13;
inline constexpr char kEsc = 27;

// Scan codes of the extended keys.
inline constexpr std::uint8_t kAltA = 30;
inline constexpr std::uint8_t kF1 = 59;  // F1 to F10 are 59 to 68
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPgUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPgDn = 81;
inline constexpr std::uint8_t kInsert = 82;
inline constexpr std::uint8_t kDelete = 83;
inline constexpr std::uint8_t kCtrlEnd = 117;
inline constexpr std::uint8_t kCtrlHome = 119;
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;

}  // namespace velda
