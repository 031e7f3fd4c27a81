#pragma once
#include <algorithm>
#include <array>
#include <cstdint>

#include "screen/colours.h"

namespace velda {

// The attributes that mark what the user has chosen: the lit title of the menu bar and the lit
// item of a pull-down. Menus draw with them; a terminal without colours shows them in reverse
// video, with the cells of a SelectionSpan and nothing else, so the choice stands out there as
// it does in colour.
inline constexpr std::uint8_t kLitTitleAttr = Attribute(kWhite, kGreen);
inline constexpr std::uint8_t kLitItemAttr = Attribute(kWhite, kRed);

inline constexpr std::array<std::uint8_t, 2> kSelectionAttrs{kLitTitleAttr, kLitItemAttr};

// Where a selection lies that its attribute cannot mark: cells of one screen row (col and row
// from 0) whose attribute other cells share, the editor's byte under the cursor or a dialog's
// field. A hint for a display without colours; the cells themselves are VideoMemory's.
struct SelectionSpan {
  int row = -1;  // -1: none
  int col = 0;
  int width = 0;
  bool Contains(int c, int r) const { return r == row && c >= col && c < col + width; }
  friend bool operator==(const SelectionSpan&, const SelectionSpan&) = default;
};

// Whether a cell of this attribute shows a selection, blinking or not.
constexpr bool IsSelectionAttr(std::uint8_t attr) {
  return std::find(kSelectionAttrs.begin(), kSelectionAttrs.end(), attr & 0x7F) !=
         kSelectionAttrs.end();
}

}  // namespace velda
