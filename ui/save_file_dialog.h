#pragma once
#include <string_view>

#include "memtools/save_range.h"
#include "ui/run_on_link.h"
#include "widgets/display.h"

namespace velda {

// Waits for one key of allowed (upper-case letters, and Esc when it may end the wait) and
// returns it upper-cased. Each key but Enter, Esc and an extended key is echoed at (column,
// row) of the current window, the cursor left there; a key not allowed rings the bell and
// stays shown until the next. Esc outside allowed is echoed and refused like any other key.
char AskChoice(TextScreen& text, std::string_view allowed, int column, int row);

struct SaveWorld {
  Display& display;
  SaveFile& file;
  RunOnLink runOnLink;
};

// The Save dialog over the File menu: start, end and a file name; asks before it replaces an
// existing file; then copies the range into the file in 512-byte blocks. An end above
// MaxAddress is cut to it with a bell; a start above the end is a range error. Leaves the text
// window on the dialog's window.
void SaveFileDialog(const SaveWorld& world);

}  // namespace velda
