#pragma once
#include <gtest/gtest.h>

#include <string>

#include "support/golden_screen.h"

namespace velda::test {

// The shown screen holds exactly the expected one at its top left, characters and attributes
// (of a blank, the background).
inline void ExpectImage(const ScreenImage& shown, const ScreenImage& expected,
                        CallSite where = CallSite::Here()) {
  Rows rows;
  for (int y = 1; y <= expected.Rows(); ++y) rows.push_back(expected.Text(y));
  ExpectScreen(shown, rows, where);
  std::string wrong;
  int count = 0;
  for (int y = 1; y <= expected.Rows(); ++y)
    for (int x = 1; x <= expected.Cols(); ++x) {
      // A blank shows its background only: a terminal may erase it in another foreground.
      const std::uint8_t mask = expected.At(x, y).glyph == " " ? 0x70 : 0xFF;
      if ((shown.At(x, y).attr & mask) != (expected.At(x, y).attr & mask) && ++count <= 8)
        wrong += "\n  column " + std::to_string(x) + ", row " + std::to_string(y) + ": " +
                 std::to_string(shown.At(x, y).attr) + " instead of " +
                 std::to_string(expected.At(x, y).attr);
    }
  if (count > 0)
    ADD_FAILURE_AT(where.file, where.line)
        << count << " cells with another attribute than expected:" << wrong;
}

// A screen without colours as reverse video or not: a cell in the normal colours swapped reads
// 0x70, in the normal ones 0x07, bold or not; a cell in any other colour keeps it.
inline ScreenImage ReverseVideoLooks(const ScreenImage& shown) {
  ScreenImage looks = shown;
  for (int y = 1; y <= looks.Rows(); ++y)
    for (int x = 1; x <= looks.Cols(); ++x) {
      std::uint8_t& attr = looks.At(x, y).attr;
      if ((attr & 0x77) == 0x70 || (attr & 0x77) == 0x07) attr &= 0x77;
    }
  return looks;
}

// Whether a screen without colours is in reverse video exactly where the rows say 'r' ('.'
// elsewhere), for a test that waits for it.
inline bool ShowsReversed(const ScreenImage& shown, const Rows& reversed) {
  const ScreenImage looks = ReverseVideoLooks(shown);
  for (int y = 1; y <= looks.Rows() && y <= static_cast<int>(reversed.size()); ++y)
    for (int x = 1; x <= looks.Cols() && x <= static_cast<int>(reversed[y - 1].size()); ++x)
      if (looks.At(x, y).attr != (reversed[y - 1][x - 1] == 'r' ? 0x70 : 0x07)) return false;
  return true;
}

// A screen without colours is in reverse video exactly where the rows say 'r' ('.' elsewhere):
// in reverse a cell shows the normal colours swapped, elsewhere the normal ones, bold or not. A
// cell in any other colour fails as '?'.
inline void ExpectReversed(const ScreenImage& shown, const Rows& reversed,
                           CallSite where = CallSite::Here()) {
  ExpectAttrs(ReverseVideoLooks(shown), {}, {{'.', 0x07}, {'r', 0x70}}, reversed, where);
}

}  // namespace velda::test
