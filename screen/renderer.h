#pragma once
#include "screen/video_memory.h"

namespace velda {

// Where the text cursor stands, in the cells' coordinates: col 0..79, row 0..24.
enum class CursorLook { Hidden, Normal, Block };

struct CursorState {
  int col = 0;
  int row = 0;
  CursorLook look = CursorLook::Normal;
  friend bool operator==(const CursorState&, const CursorState&) = default;
};

// Shows the full screen on a real display. Each call hands over the whole of VideoMemory and the
// cursor as they are now; how much to redraw is the renderer's business.
class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void Render(const VideoMemory& video, const CursorState& cursor) = 0;
};

}  // namespace velda
