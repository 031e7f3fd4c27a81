#pragma once
#include "widgets/display.h"

namespace velda {

// The Help pages of menu mode: page 1 the EPROM type diagrams, page 2 the short usage text,
// yellow on blue over screen columns 2 to 79, rows 5 to 23, inside the desktop frame. PgDn on
// page 1 and PgUp on page 2 turn the page, Esc on either closes Help; every other key,
// letters whose codes equal PgDn's or PgUp's included, is ignored. Each turn draws its page in
// full.
//
// Menu mode calls it with its work window (screen columns 2 to 80, rows 5 to 24) in force and
// a blue background. Afterwards every cell is as it was; the text attribute is the one found
// when page 1 was last drawn (yellow on blue once page 1 has been turned back to); the window
// is the caller's and the cursor stays where the last page's footer ended.
void ShowHelp(Display& display);

}  // namespace velda
