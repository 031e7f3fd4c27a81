#pragma once
#include <cstdint>

#include "screen/text_screen.h"
#include "screen/video_memory.h"
#include "widgets/key_hints.h"

namespace velda {

// The full screen as the drawing routines reach it: its cells, written directly, and the text
// output over the same cells. One per world, handed to every routine; nothing here is global.
struct Display {
  VideoMemory& video;
  TextScreen& text;
  // The segment of the cells DrawBox writes, as DetectVideo finds it at start (0 before).
  // With the one adapter always in mode 3 that is the segment of video.
  std::uint16_t VideoSegment = 0;
  // Waiting for the colour adapter's retrace before each store. No adapter here shows snow,
  // so a store is the same with it on or off.
  bool SnowCheck = false;
  // Where the keys of the moment go while menu mode runs (its row 25); none outside it.
  HintLine* hints = nullptr;
};

// The BIOS mode here is always 3, 80x25 colour text.
inline void DetectVideo(Display& display) {
  display.VideoSegment = VideoMemory::kVideoSegment;
  display.SnowCheck = false;
}

// The direct routines address a cell as the adapter does, by its offset from the screen's
// start: (row - 1) * 80 + col, col from 0 and row from 1. A column past 79 is one of the next
// row. Outside the 2000 cells there is no screen: a store there is lost, a load reads a blank.
inline int CellOffset(int col, int row) { return (row - 1) * VideoMemory::kCols + col; }

inline void StoreCell(VideoMemory& video, int col, int row, std::uint16_t cell) {
  const int offset = CellOffset(col, row);
  if (offset >= 0 && offset < VideoMemory::kCols * VideoMemory::kRows)
    video.Cells()[offset] = cell;
}

inline std::uint16_t LoadCell(const VideoMemory& video, int col, int row) {
  const int offset = CellOffset(col, row);
  if (offset >= 0 && offset < VideoMemory::kCols * VideoMemory::kRows)
    return video.Cells()[offset];
  return 0x0720;
}

}  // namespace velda
