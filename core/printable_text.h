#pragma once
#include <string>
#include <string_view>

namespace velda {

// Text from outside the program (file names, arguments, system error texts, typed text) as it
// may be shown: every byte that is not printable ASCII becomes '?', so none of it can reach a
// terminal as a control sequence. Bytes above 126 go too: a terminal that is not in UTF-8 mode
// takes 0x80 to 0x9F as control codes (0x9B opens a sequence as ESC [ does).
constexpr char PrintableChar(unsigned char c) {
  return c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
}

inline std::string PrintableText(std::string_view text) {
  std::string shown(text.size(), '?');
  for (std::size_t i = 0; i < text.size(); ++i)
    shown[i] = PrintableChar(static_cast<unsigned char>(text[i]));
  return shown;
}

}  // namespace velda
