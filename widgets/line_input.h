#pragma once
#include <cstdint>
#include <functional>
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

// The longest file name the dialogs take, as long as a path a build tree makes.
inline constexpr int kFileNameLength = 255;

// What Tab adds to the text typed so far, and whether the bell rings for it (nothing fitted,
// or more than one thing did).
struct Completion {
  std::string added;
  bool bell = false;
};
using Completer = std::function<Completion(const std::string& typed)>;

// Where a line is shown and what Tab does there.
struct FieldShape {
  // Cells from the cursor that the field may use; 0: as many as the text needs. A longer text
  // scrolls inside them: its end and the cursor stay in view, its start goes off to the left,
  // and the field's last cell is left for the cursor, so the line never wraps.
  int width = 0;
  // Without one, Tab is a key the field does not take.
  Completer complete;
};

// Reads a line of at most maxLength characters with echo at the cursor in the current text
// attribute; nothing is shown at the start. Backspace takes the last character back; Enter
// ends the line (neither shown nor stored); Esc gives kCancelledLine at once, leaving what was
// typed on the screen. A key the field does not take, an extended key, a character past
// maxLength and Backspace on an empty line each ring the bell and change nothing. Characters a
// completion adds that are not printable are shown as "?". While it reads, the field's cells
// from the cursor (shape.width of them, else maxLength) are the screen's selection
// (SelectionScope).
std::string ReadLine(TextScreen& screen, int maxLength, LineField field,
                     const FieldShape& shape = {});

// A file-name field of width cells from the cursor: up to kFileNameLength characters, Tab
// completing the name from the disk as a shell does.
std::string ReadFileName(TextScreen& screen, int width);

}  // namespace velda
