#pragma once
#include <array>
#include <cstdint>

#include "widgets/display.h"

namespace velda {

// Rectangles of the screen written straight into its cells. Columns count from 0 (0..79),
// rows from 1 (1..25); each walks rows row1 to row2, in each the cells col1 to col2. Nothing
// checks that a rectangle lies on the screen (see StoreCell).

// The cells of a saved rectangle, in reading order from index 0.
constexpr int kAreaBufferCells = 513;
using AreaBuffer = std::array<std::uint16_t, kAreaBufferCells>;

// Blanks in the given background (0..15; 8 and up set the blink bit) and the current
// foreground of the text output.
void FillArea(Display& display, int col1, int row1, int col2, int row2, int background);

// Each cell keeps its character and foreground; only the low three bits of the background
// count and the blink bit goes, so 9 gives blue. Shadows use 0, the desktop 9.
void ShadeArea(Display& display, int col1, int row1, int col2, int row2, int background);

// Save and restore take the same rectangle. A rectangle of more than the buffer's 513 cells
// keeps only its first 513: the rest is neither saved nor restored.
void SaveArea(const Display& display, int col1, int row1, int col2, int row2,
              AreaBuffer& buffer);
void RestoreArea(Display& display, int col1, int row1, int col2, int row2,
                 const AreaBuffer& buffer);

}  // namespace velda
