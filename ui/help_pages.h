#pragma once
#include "widgets/display.h"

namespace velda {

// The two Help pages of menu mode (the type diagrams, then the usage text), PgDn and PgUp
// between them, until Esc; then the screen and the text attribute are put back.
void ShowHelp(Display& display);

}  // namespace velda
