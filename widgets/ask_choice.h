#pragma once
#include <string_view>

#include "screen/text_screen.h"

namespace velda {

// Waits for one key of allowed (upper-case letters, and Esc when it may end the wait) and
// returns it upper-cased. Every other key but Enter and an extended key is echoed at (column,
// row) of the current window, the cursor left there; one not allowed rings the bell and stays
// shown until the next. Esc outside allowed is echoed and refused like any other key; an
// extended key rings the bell and Enter does nothing.
char AskChoice(TextScreen& text, std::string_view allowed, int column, int row);

}  // namespace velda
