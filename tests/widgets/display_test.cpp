#include <gtest/gtest.h>

#include "support/golden_screen.h"
#include "support/scripted_keys.h"
#include "widgets/areas.h"
#include "widgets/display.h"
#include "widgets/display_world.h"

namespace velda {
namespace {

using test::ExpectAttrs;
using test::ExpectScreen;

TEST(DetectVideo, FindsTheColourSegmentAndSwitchesSnowCheckOff) {
  VideoMemory video;
  ScriptedKeys keys;
  FullScreenConsole console{video, keys};
  TextScreen text{console};
  Display display{video, text};
  EXPECT_EQ(display.VideoSegment, 0);
  display.SnowCheck = true;
  DetectVideo(display);
  EXPECT_EQ(display.VideoSegment, 0xB800);
  EXPECT_FALSE(display.SnowCheck);
}

using CellAddressing = test::DisplayTest;

// The cells lie one after another, row after row: a column past 79 is the next row's, and
// nothing past the last cell is screen.
TEST_F(CellAddressing, ColumnsPastTheRightEdgeRunOnIntoTheNextRowAndStopAtTheScreensEnd) {
  Desktop('.', 0x17);
  FillArea(display, 78, 3, 81, 3, 4);  // four cells from screen column 79 of row 3
  FillArea(display, 78, 25, 81, 25, 4);
  const test::AttrLegend legend = {{'d', 0x17}, {'r', 0x47}};
  ExpectScreen(video, {.x = 77, .y = 3, .width = 4}, {"..  "});
  ExpectAttrs(video, {.x = 77, .y = 3, .width = 4}, legend, {"ddrr"});
  ExpectScreen(video, {.x = 1, .y = 4, .width = 4}, {"  .."});
  ExpectAttrs(video, {.x = 1, .y = 4, .width = 4}, legend, {"rrdd"});
  ExpectAttrs(video, {.x = 1, .y = 25}, legend, {test::Repeat("d", 78) + "rr"});
  // What lies past the last cell does not come round to the top.
  ExpectAttrs(video, {.x = 1, .y = 1, .width = 4}, legend, {"dddd"});

  AreaBuffer buffer;
  buffer.fill(0);
  SaveArea(display, 79, 25, 80, 25, buffer);
  EXPECT_EQ(buffer[0], 0x4720);
  EXPECT_EQ(buffer[1], 0x0720);  // no cell there: a blank
}

}  // namespace
}  // namespace velda
