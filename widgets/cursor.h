#pragma once
#include "core/settings.h"
#include "widgets/display.h"

namespace velda {

// The text cursor through the BIOS cursor type of the text output: its first and last scan
// line of the cell's eight. A start after the end hides it.

// Start line 6, end line 7: the normal underline cursor.
void ShowCursor(Display& display);
// Start line 1, end line 0.
void HideCursor(Display& display);

// The shape last set (6, 7 at start), to be put back later with SetCursorShape.
CursorShape GetCursorShape(const Display& display);
void SetCursorShape(Display& display, CursorShape shape);

}  // namespace velda
