#pragma once
#include <algorithm>
#include <array>
#include <cstdint>

#include "screen/colours.h"

namespace velda {

// The attributes that mark what the user has chosen: the lit title of the menu bar and the lit
// item of a pull-down. Menus draw with them; a terminal without colours shows them, and only
// them, in reverse video, so the choice stands out there as it does in colour.
inline constexpr std::uint8_t kLitTitleAttr = Attribute(kWhite, kGreen);
inline constexpr std::uint8_t kLitItemAttr = Attribute(kWhite, kRed);

inline constexpr std::array<std::uint8_t, 2> kSelectionAttrs{kLitTitleAttr, kLitItemAttr};

// Whether a cell of this attribute shows a selection, blinking or not.
constexpr bool IsSelectionAttr(std::uint8_t attr) {
  return std::find(kSelectionAttrs.begin(), kSelectionAttrs.end(), attr & 0x7F) !=
         kSelectionAttrs.end();
}

}  // namespace velda
