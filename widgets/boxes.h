#pragma once
#include <cstdint>

#include "widgets/display.h"

namespace velda {

// A single-line frame through the text output, in its current attribute, at coordinates of
// the current text window (from 1). The interior is left as it is. Like any text, a corner
// written on the window's last cell scrolls the window.
void DrawFrame(Display& display, int left, int top, int right, int bottom);
// The same on the text output alone: it touches no cell directly.
void DrawFrame(TextScreen& text, int left, int top, int right, int bottom);

// What DrawBox made of its arguments; the checks run in this order and the first that fails
// names the result.
enum class BoxStatus : std::uint8_t {
  Drawn = 0,
  RowOutOfRange = 1,     // row not 1..25: nothing written
  ColumnOutOfRange = 2,  // col not 1..80: nothing written
  WidthOutOfRange = 3,   // width not 2..80: nothing written
  HeightOutOfRange = 4,  // height not 2..25: only the two top corners written
};

// A frame written straight into the cells, every cell in attribute. "D" or "d" as a style
// draws double lines on that axis, anything else single ones. col (1..80) and row (1..25) are
// the top-left corner, width (2..80) and height (2..25) the outer size. Nothing is shown about
// a bad argument; the result says it. Nothing checks that the right and bottom edges are on
// the screen either: callers keep them there (see StoreCell for what happens when not).
BoxStatus DrawBox(Display& display, char horizontalStyle, char verticalStyle, std::uint8_t col,
                  std::uint8_t row, std::uint8_t width, std::uint8_t height,
                  std::uint8_t attribute);

}  // namespace velda
