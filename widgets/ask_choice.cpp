#include "widgets/ask_choice.h"

#include "screen/keys.h"

namespace velda {

char AskChoice(TextScreen& text, std::string_view allowed, int column, int row) {
  for (;;) {
    int c = text.ReadKey();
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c == kEsc && allowed.find(static_cast<char>(kEsc)) != std::string_view::npos)
      return static_cast<char>(kEsc);
    if (c == 0) {
      // Left unread, the scan code would pass for the next key: the up arrow's 72 would count as
      // an H.
      text.ReadKey();  // the scan code
      text.Write(kBell);
      continue;
    }
    if (c == kEnter) continue;
    text.GotoXY(column, row);
    text.Write(static_cast<char>(c));
    text.GotoXY(column, row);
    if (allowed.find(static_cast<char>(c)) != std::string_view::npos) return static_cast<char>(c);
    text.Write(kBell);
  }
}

}  // namespace velda
