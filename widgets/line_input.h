#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/text_screen.h"

namespace velda {

// One key: ch receives its first character, 0 for an extended key; the result is then the
// extended key's scan code (the second character read), and 0 for an ordinary key.
std::uint16_t ReadKeyCode(TextScreen& screen, std::uint8_t& ch);
// ReadKeyCode where keys are commands and no character above 127 has a use (the hex editor's
// page): Alt-A sent by xterm as the eighth bit, "á", is Alt-A here (TextScreen::ReadCommandKey).
std::uint16_t ReadCommandKeyCode(TextScreen& screen, std::uint8_t& ch);

// What a line input accepts. Every caller says which, so that no address field takes letters
// by default.
enum class LineField {
  Hex,   // addresses, offsets, byte values: 0-9, A-F, a-f
  Text,  // file names: any character from 32 to 127
};

// A cancelled line input: the one-character text of Esc.
inline constexpr std::string_view kCancelledLine = "\x1B";

// Reads a line of at most maxLength characters with echo at the cursor in the current text
// attribute; nothing is shown at the start. Backspace takes the last character back; Enter
// ends the line (neither shown nor stored); Esc gives kCancelledLine at once, leaving what was
// typed on the screen. A key the field does not take, an extended key, a character past
// maxLength and Backspace on an empty line each ring the bell and change nothing.
std::string ReadLine(TextScreen& screen, int maxLength, LineField field);

}  // namespace velda
