#include "widgets/line_input.h"

#include "core/hex_text.h"

namespace velda {
namespace {

constexpr int kBackspace = 8;
constexpr int kEnter = 13;
constexpr int kEsc = 27;
constexpr char kBell = 7;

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

}  // namespace

std::uint16_t ReadKeyCode(TextScreen& screen, std::uint8_t& ch) {
  ch = static_cast<std::uint8_t>(screen.ReadKey());
  return ScanCodeAfter(screen, ch);
}

std::uint16_t ReadCommandKeyCode(TextScreen& screen, std::uint8_t& ch) {
  ch = static_cast<std::uint8_t>(screen.ReadCommandKey());
  return ScanCodeAfter(screen, ch);
}

std::string ReadLine(TextScreen& screen, int maxLength, LineField field) {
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
        screen.Write("\b \b");
      }
    } else if (Takes(field, c) && static_cast<int>(text.size()) < maxLength) {
      const char typed = static_cast<char>(c);
      screen.Write(typed);
      text += typed;
    } else {
      screen.Write(kBell);
    }
  }
}

}  // namespace velda
