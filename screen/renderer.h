#pragma once
#include <chrono>

#include "screen/selection.h"
#include "screen/video_memory.h"

namespace velda {

// Where the text cursor stands, in the cells' coordinates: col 0..79, row 0..24; and the
// selection it is in where the cells' attributes do not tell it.
enum class CursorLook { Hidden, Normal, Block };

struct CursorState {
  int col = 0;
  int row = 0;
  CursorLook look = CursorLook::Normal;
  SelectionSpan selection{};
  friend bool operator==(const CursorState&, const CursorState&) = default;
};

// Shows the full screen on a real display. Each call hands over the whole of VideoMemory and the
// cursor as they are now; how much to redraw is the renderer's business.
class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void Render(const VideoMemory& video, const CursorState& cursor) = 0;
  // Sounds the bell; called right after the render that shows what the bell is about.
  virtual void Bell() {}
  // Flushes (progress texts) that follow the last rendered flush by less than this are not
  // rendered: a display that costs something to update asks for at most so many per second.
  // Key reads and bells always render.
  virtual std::chrono::milliseconds FlushInterval() const { return std::chrono::milliseconds(0); }
};

}  // namespace velda
