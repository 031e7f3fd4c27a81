/*
 * Fills, shades, saves and restores rectangles of screen cells, with one shared walk that visits
 * the cells row by row. Saving and restoring number the cells by that same walk, which is what
 * brings each one back to its own place.
 */
#include "widgets/areas.h"

namespace velda {
namespace {

// Calls f(col, row) for the rectangle's cells in reading order, at most limit of them.
template <typename F>
void ForEachCell(int col1, int row1, int col2, int row2, F f, int limit = -1) {
  int count = 0;
  for (int row = row1; row <= row2; ++row)
    for (int col = col1; col <= col2; ++col) {
      // The count starts at 0, so the default limit of -1 never matches and the walk is unbounded;
      // a limit of 513 stops before the 514th cell.
      if (count++ == limit) return;
      f(col, row);
    }
}

}  // namespace

void FillArea(Display& display, int col1, int row1, int col2, int row2, int background) {
  const auto attr = static_cast<std::uint8_t>(background * 16 + (display.text.TextAttr() & 0x0F));
  const auto blank = static_cast<std::uint16_t>(attr << 8 | ' ');
  ForEachCell(col1, row1, col2, row2,
              [&](int col, int row) { StoreCell(display.video, col, row, blank); });
}

void ShadeArea(Display& display, int col1, int row1, int col2, int row2, int background) {
  const int shade = (background * 16) & 0x70;
  ForEachCell(col1, row1, col2, row2, [&](int col, int row) {
    const std::uint16_t cell = LoadCell(display.video, col, row);
    // With background 7, a cell 0x4F41 becomes 0x7F41.
    const int attr = (cell >> 8 & 0x0F) | shade;
    StoreCell(display.video, col, row, static_cast<std::uint16_t>(attr << 8 | (cell & 0xFF)));
  });
}

void SaveArea(const Display& display, int col1, int row1, int col2, int row2,
              AreaBuffer& buffer) {
  // Captured by reference, so the index keeps counting although the walk takes its function by
  // value.
  int i = 0;
  ForEachCell(
      col1, row1, col2, row2,
      [&](int col, int row) { buffer[i++] = LoadCell(display.video, col, row); },
      kAreaBufferCells);
}

void RestoreArea(Display& display, int col1, int row1, int col2, int row2,
                 const AreaBuffer& buffer) {
  int i = 0;
  ForEachCell(
      col1, row1, col2, row2,
      [&](int col, int row) { StoreCell(display.video, col, row, buffer[i++]); },
      kAreaBufferCells);
}

}  // namespace velda
