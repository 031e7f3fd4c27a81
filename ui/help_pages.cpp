#include "ui/help_pages.h"

#include <cstdint>
#include <string_view>

#include "screen/colours.h"
#include "screen/keys.h"
#include "ui/usage_pages.h"
#include "widgets/areas.h"
#include "widgets/key_hints.h"
#include "widgets/line_input.h"
#include "widgets/whole_screen.h"

namespace velda {
namespace {


// The page area inside the desktop frame, columns from 0: screen columns 2 to 79, rows 5 to 23.
void ClearPage(Display& display) { FillArea(display, 1, 5, 78, 23, kBlue); }

void DrawDiagramPage(Display& display) {
  display.text.TextColor(kYellow);
  ClearPage(display);
  DrawTypeDiagrams(display.text);
  display.text.GotoXY(55, 19);
  display.text.Write("PgDn : Next page");
}

// Drawn in the colours the diagram page left: it is only ever reached from there.
void DrawUsagePage(Display& display) {
  ClearPage(display);
  display.text.GotoXY(3, 1);
  for (const std::string_view line : HelpPageLines()) display.text.WriteLn(line);
  display.text.GotoXY(50, 19);
  display.text.Write(" PgUp : Previous page");
}

// Reads keys until Esc (false) or the extended key turn (true). An ordinary key is told by its
// character alone, so "Q" and "I", whose codes equal PgDn's and PgUp's, turn nothing.
bool WaitForTurn(TextScreen& text, std::uint16_t turn) {
  for (;;) {
    std::uint8_t ch = 0;
    const std::uint16_t code = ReadKeyCode(text, ch);
    if (ch == kEsc) return false;
    if (ch == 0 && code == turn) return true;
  }
}

}  // namespace

void ShowHelp(Display& display) {
  const HintScope keys(display, KeyHint::Help);
  WholeScreenBuffer saved;
  SaveWholeScreen(display.video, saved);
  std::uint8_t attr = 0;
  for (;;) {
    // Taken anew each time page 1 is drawn, so after a turn back it is the page's own yellow.
    attr = display.text.TextAttr();
    DrawDiagramPage(display);
    if (!WaitForTurn(display.text, kPgDn)) break;
    DrawUsagePage(display);
    if (!WaitForTurn(display.text, kPgUp)) break;
  }
  display.text.SetTextAttr(attr);
  RestoreWholeScreen(display.video, saved);
}

}  // namespace velda
