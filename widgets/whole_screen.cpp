/*
 * Copies the screen's cells into a caller's buffer and back.
 */
#include "widgets/whole_screen.h"

namespace velda {

void SaveWholeScreen(const VideoMemory& video, WholeScreenBuffer& buffer) {
  buffer = video.Cells();
}

void RestoreWholeScreen(VideoMemory& video, const WholeScreenBuffer& buffer) {
  // Needs an earlier save: every cell is overwritten.
  video.Cells() = buffer;
}

}  // namespace velda
