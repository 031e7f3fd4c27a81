/*
 * Passes cursor shapes to and from the text output, keeping no state here: a caller saves the
 * shape before changing it.
 */
#include "widgets/cursor.h"

namespace velda {

void ShowCursor(Display& display) { display.text.SetCursorType(6, 7); }

void HideCursor(Display& display) { display.text.SetCursorType(1, 0); }

CursorShape GetCursorShape(const Display& display) {
  return CursorShape{display.text.CursorStart(), display.text.CursorEnd()};
}

void SetCursorShape(Display& display, CursorShape shape) {
  display.text.SetCursorType(shape.StartLine, shape.EndLine);
}

}  // namespace velda
