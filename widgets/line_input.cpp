#include "widgets/line_input.h"

#include <climits>

#include "core/hex_text.h"
#include "os/file_layer.h"
#include "screen/keys.h"

namespace velda {
namespace {

// The range is tested before the cast, which could otherwise fold a larger code onto a digit.
bool IsHexDigit(int c) { return c >= 0 && c < 256 && HexDigitValue(static_cast<char>(c)) >= 0; }

bool Takes(LineField field, int c) {
  if (field == LineField::Hex) return IsHexDigit(c);
  return c >= 32 && c <= 127;
}

// The scan code of an extended key whose 0 was read into ch, else 0.
std::uint16_t ScanCodeAfter(TextScreen& screen, std::uint8_t ch) {
  if (ch != 0) return 0;
  return static_cast<std::uint16_t>(screen.ReadKey());
}

// A character as the field shows it: what can be typed as itself, anything else that a
// completion brought in (a control byte, a byte of a UTF-8 name) as "?".
char Shown(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 32 && u <= 127 ? c : '?';
}

// The text on the screen, from the cell where the input began.
class FieldView {
 public:
  FieldView(TextScreen& screen, int width)
      : screen_(screen),
        x_(screen.WhereX()),
        y_(screen.WhereY()),
        width_(width > 0 ? width : INT_MAX) {}

  // Whether a text of n characters shows whole, the cursor on the cell after it.
  bool Fits(std::size_t n) const { return n < static_cast<std::size_t>(width_); }

  // text grew by its last `added` characters.
  void Grew(const std::string& text, std::size_t added) {
    if (!Fits(text.size())) return Redraw(text);
    for (std::size_t i = text.size() - added; i < text.size(); ++i) screen_.Write(Shown(text[i]));
  }
  // text lost its last character.
  void Shrank(const std::string& text) {
    if (!Fits(text.size() + 1)) return Redraw(text);
    screen_.Write("\b \b");
  }

 private:
  // A text wider than the field: its end in all cells but the last, the cursor there.
  void Redraw(const std::string& text) {
    const std::size_t cells = static_cast<std::size_t>(width_) - 1;
    std::string tail = text.substr(text.size() - cells);
    for (char& c : tail) c = Shown(c);
    screen_.GotoXY(x_, y_);
    screen_.Write(tail);
  }

  TextScreen& screen_;
  int x_, y_;
  int width_;
};

}  // namespace

std::uint16_t ReadKeyCode(TextScreen& screen, std::uint8_t& ch) {
  ch = static_cast<std::uint8_t>(screen.ReadKey());
  return ScanCodeAfter(screen, ch);
}

std::uint16_t ReadCommandKeyCode(TextScreen& screen, std::uint8_t& ch) {
  ch = static_cast<std::uint8_t>(screen.ReadCommandKey());
  return ScanCodeAfter(screen, ch);
}

std::string ReadLine(TextScreen& screen, int maxLength, LineField field, const FieldShape& shape) {
  // The field is the selection while it is typed in: its cells from the cursor.
  const SelectionScope selected(screen, screen.WhereX(), screen.WhereY(),
                                shape.width > 0 ? shape.width : maxLength);
  FieldView view(screen, shape.width);
  const auto room = static_cast<std::size_t>(maxLength);
  std::string text;
  for (;;) {
    const int c = screen.ReadKey();
    if (c == kEsc) return std::string(kCancelledLine);
    if (c == kEnter) return text;
    if (c == 0) {
      // An extended key: its scan code is no character to type.
      screen.ReadKey();
      screen.Write(kBell);
    } else if (c == kBackspace) {
      if (text.empty()) {
        screen.Write(kBell);
      } else {
        text.pop_back();
        view.Shrank(text);
      }
    } else if (c == kTab && shape.complete) {
      const Completion completion = shape.complete(text);
      // Half a name would name another file: one that does not fit is not begun.
      if (text.size() + completion.added.size() > room) {
        screen.Write(kBell);
        continue;
      }
      text += completion.added;
      view.Grew(text, completion.added.size());
      if (completion.bell) screen.Write(kBell);
    } else if (Takes(field, c) && text.size() < room) {
      text += static_cast<char>(c);
      view.Grew(text, 1);
    } else {
      screen.Write(kBell);
    }
  }
}

std::string ReadFileName(TextScreen& screen, int width) {
  const Completer fromDisk = [](const std::string& typed) {
    const FileNameCompletion found = CompleteFileName(typed);
    return Completion{found.added, found.fits != 1};
  };
  return ReadLine(screen, kFileNameLength, LineField::Text, FieldShape{width, fromDisk});
}

}  // namespace velda
