#pragma once
#include <array>
#include <cstdint>

#include "screen/colours.h"

namespace velda {

// The 80x25 text screen as 2000 cells: low byte the CP437 character, high byte the attribute.
// The one truth of the full screen: direct routines and the text output both write it.
class VideoMemory {
 public:
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;
  static constexpr std::uint16_t kVideoSegment = 0xB800;  // BIOS mode is always 3 (colour)

  VideoMemory() { cells_.fill(static_cast<std::uint16_t>(kNormalAttr << 8 | ' ')); }

  // col 0..79, row 0..24.
  std::uint16_t& Cell(int col, int row) { return cells_[row * kCols + col]; }
  std::uint16_t Cell(int col, int row) const { return cells_[row * kCols + col]; }
  std::uint8_t Char(int col, int row) const { return Cell(col, row) & 0xFF; }
  std::uint8_t Attr(int col, int row) const { return Cell(col, row) >> 8; }
  std::array<std::uint16_t, kCols * kRows>& Cells() { return cells_; }
  const std::array<std::uint16_t, kCols * kRows>& Cells() const { return cells_; }

 private:
  std::array<std::uint16_t, kCols * kRows> cells_;
};

}  // namespace velda
