#pragma once
// The full screen the drawing routines work on, as program start leaves it, with no renderer:
// what they draw exists only in VideoMemory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "screen/full_screen_console.h"
#include "screen/text_screen.h"
#include "screen/video_memory.h"
#include "support/golden_screen.h"
#include "support/scripted_keys.h"
#include "widgets/display.h"

namespace velda::test {

class DisplayTest : public testing::Test {
 protected:
  DisplayTest() { DetectVideo(display); }

  VideoMemory video;
  ScriptedKeys keys;
  FullScreenConsole console{video, keys};
  TextScreen text{console};
  Display display{video, text};

  // Every cell the same, so a golden row shows where a routine wrote.
  void Desktop(std::uint8_t ch, std::uint8_t attr) {
    video.Cells().fill(static_cast<std::uint16_t>(attr << 8 | ch));
  }
};

}  // namespace velda::test
