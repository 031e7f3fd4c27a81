#pragma once
#include <array>
#include <cstdint>

#include "screen/video_memory.h"

namespace velda {

// The 2000 cells of the screen in screen order from the top left, 4000 bytes: what a page
// drawn over the whole screen (the Help pages, a shell) needs to put it back as it was.
using WholeScreenBuffer = std::array<std::uint16_t, VideoMemory::kCols * VideoMemory::kRows>;
static_assert(sizeof(WholeScreenBuffer) == 4000);

// Straight copies of the cells, characters and attributes; the cursor and the text attribute
// are no part of them.
void SaveWholeScreen(const VideoMemory& video, WholeScreenBuffer& buffer);
void RestoreWholeScreen(VideoMemory& video, const WholeScreenBuffer& buffer);

}  // namespace velda
