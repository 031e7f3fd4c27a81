#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "screen/text_screen.h"

namespace velda {

// The texts and pictures the program explains itself with: the usage screen of "-?" and the
// Help pages of menu mode show the same lines and the same EPROM type diagrams.

// The lines of the usage screen, rows 1 to 24, in code page 437 (an empty one is an empty line).
std::vector<std::string_view> UsageScreenLines();
// The lines of the second Help page, in order: the usage text without the longest example,
// the "-?" line and the notes on offsets.
std::vector<std::string_view> HelpPageLines();

// One diagram of a 12-bit pattern at column x, row y of the current text window: a mark up
// (row y) for each bit 1 and down (row y + 1) for each bit 0, bits 11 to 4 at columns
// x, x + 2, ... x + 14 and bits 3 to 0 at x + 20 ... x + 26, a single frame round each group
// from row y - 1 to y + 2. Leaves the cursor right of the left frame's bottom right corner, at
// x + 17, y + 2, where a label is placed from: 18 columns left and a row lower.
void DrawTypeDiagram(TextScreen& screen, std::uint16_t pattern, int x, int y);

// The five EPROM types (2764, 27128, 27256, 27512, 27010), each diagram with its label, at
// their places in the current text window (the first one's left frame from column 3, row 1),
// in the current text colours.
void DrawTypeDiagrams(TextScreen& screen);

}  // namespace velda
