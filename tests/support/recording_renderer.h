#pragma once
// A renderer that keeps a copy of every screen it was handed, with the cursor, so a test can
// ask what the user saw at each render, not only what the screen holds at the end (compare a
// render with ExpectScreen of golden_screen.h).
#include <cstddef>
#include <vector>

#include "screen/renderer.h"

namespace velda::test {

class RecordingRenderer : public Renderer {
 public:
  struct Shown {
    VideoMemory video;
    CursorState cursor;
  };

  void Render(const VideoMemory& video, const CursorState& cursor) override {
    shown_.push_back({video, cursor});
  }

  std::size_t Renders() const { return shown_.size(); }
  const Shown& At(std::size_t render) const { return shown_.at(render); }

 private:
  std::vector<Shown> shown_;
};

}  // namespace velda::test
