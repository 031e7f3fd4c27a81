/*
 * Draws frames in two ways: DrawFrame writes characters through the text output and so moves its
 * cursor, while DrawBox stores cells directly and leaves the cursor alone. Their coordinates
 * differ too, since DrawFrame counts within the current text window and DrawBox on the whole
 * screen.
 */
#include "widgets/boxes.h"

#include <string>

namespace velda {
namespace {

// GlyphsFor fills this by position, so the order of the fields matters.
struct BoxGlyphs {
  std::uint8_t horizontal, vertical, topLeft, topRight, bottomLeft, bottomRight;
};

// Code page 437 box drawing, by the style of the horizontal and of the vertical lines.
BoxGlyphs GlyphsFor(bool doubleHorizontal, bool doubleVertical) {
  const std::uint8_t horizontal = doubleHorizontal ? 205 : 196;
  const std::uint8_t vertical = doubleVertical ? 186 : 179;
  // Both axes are tested together first, because each later test looks at one axis only.
  if (doubleHorizontal && doubleVertical) return {horizontal, vertical, 201, 187, 200, 188};
  if (doubleHorizontal) return {horizontal, vertical, 213, 184, 212, 190};
  if (doubleVertical) return {horizontal, vertical, 214, 183, 211, 189};
  return {horizontal, vertical, 218, 191, 192, 217};
}

bool IsDouble(char style) { return style == 'D' || style == 'd'; }

}  // namespace

void DrawFrame(Display& display, int left, int top, int right, int bottom) {
  DrawFrame(display.text, left, top, right, bottom);
}

void DrawFrame(TextScreen& text, int left, int top, int right, int bottom) {
  // Clamped at 0, as a negative length would turn into a huge unsigned count and make the string
  // constructor throw.
  const std::string run(right - left - 1 > 0 ? right - left - 1 : 0, '\xC4');
  text.GotoXY(left, top);
  text.Write('\xDA');
  text.Write(run);
  text.GotoXY(left, bottom);
  text.Write('\xC0');
  text.Write(run);
  for (int row = top + 1; row <= bottom - 1; ++row) {
    text.GotoXY(left, row);
    text.Write('\xB3');
  }
  text.GotoXY(right, top);
  text.Write('\xBF');
  for (int row = top + 1; row <= bottom - 1; ++row) {
    text.GotoXY(right, row);
    text.Write('\xB3');
  }
  // This corner goes last: if it scrolls the window, the rest of the frame is already drawn and
  // moves with it. It also leaves the cursor just right of the corner, which the type diagrams
  // rely on.
  text.GotoXY(right, bottom);
  text.Write('\xD9');
}

BoxStatus DrawBox(Display& display, char horizontalStyle, char verticalStyle, std::uint8_t col,
                  std::uint8_t row, std::uint8_t width, std::uint8_t height,
                  std::uint8_t attribute) {
  const BoxGlyphs g = GlyphsFor(IsDouble(horizontalStyle), IsDouble(verticalStyle));
  // From here on, columns from 0 as the cells are addressed.
  const int left = col - 1, right = col - 1 + width - 1;
  // The size includes both edges: col 28, width 50 gives cells 27 to 76, and row 9, height 5 gives
  // rows 9 to 13.
  const int top = row, bottom = row + height - 1;
  auto put = [&](int c, int r, std::uint8_t ch) {
    StoreCell(display.video, c, r, static_cast<std::uint16_t>(attribute << 8 | ch));
  };

  if (row < 1 || row > 25) return BoxStatus::RowOutOfRange;
  if (col < 1 || col > 80) return BoxStatus::ColumnOutOfRange;
  if (width < 2 || width > 80) return BoxStatus::WidthOutOfRange;
  // The top corners go out before the height is looked at, and stay.
  put(left, top, g.topLeft);
  put(right, top, g.topRight);
  if (height < 2 || height > 25) return BoxStatus::HeightOutOfRange;

  for (int r = top + 1; r <= bottom - 1; ++r) {
    put(left, r, g.vertical);
    put(right, r, g.vertical);
  }
  put(left, bottom, g.bottomLeft);
  put(right, bottom, g.bottomRight);
  for (int c = left + 1; c <= right - 1; ++c) {
    put(c, top, g.horizontal);
    put(c, bottom, g.horizontal);
  }
  return BoxStatus::Drawn;
}

}  // namespace velda
