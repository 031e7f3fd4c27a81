#pragma once
// A renderer that keeps a copy of every screen it was handed, with the cursor, so a test can
// ask what the user saw at each render, not only what the screen holds at the end.
#include <cstddef>
#include <string>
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

  // Row 1..25 of one render as text, trailing blanks dropped.
  std::string Row(std::size_t render, int row) const {
    std::string s;
    for (int c = 0; c < VideoMemory::kCols; ++c) s += static_cast<char>(At(render).video.Char(c, row - 1));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

 private:
  std::vector<Shown> shown_;
};

}  // namespace velda::test
