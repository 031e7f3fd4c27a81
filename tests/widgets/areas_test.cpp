#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "support/golden_screen.h"
#include "widgets/areas.h"
#include "widgets/boxes.h"
#include "widgets/display_world.h"

namespace velda {
namespace {

using test::AttrLegend;
using test::ExpectAttrs;
using test::ExpectScreen;
using test::Repeat;

using FillAreaTest = test::DisplayTest;

TEST_F(FillAreaTest, CountsColumnsFromZeroAndRowsFromOne) {
  Desktop('.', 0x17);
  FillArea(display, 13, 5, 24, 11, 7);  // screen columns 14 to 25
  const std::string edge = Repeat(".", 14), inside = "." + Repeat(" ", 12) + ".";
  ExpectScreen(video, {.x = 13, .y = 4, .width = 14},
               {edge, inside, inside, inside, inside, inside, inside, inside, edge});
  const AttrLegend legend = {{'d', 0x17}, {'g', 0x77}};
  const std::string dEdge = Repeat("d", 14), gInside = "d" + Repeat("g", 12) + "d";
  ExpectAttrs(video, {.x = 13, .y = 4, .width = 14}, legend,
              {dEdge, gInside, gInside, gInside, gInside, gInside, gInside, gInside, dEdge});
}

// The background as given, blink bit included; of the text attribute only the foreground.
TEST_F(FillAreaTest, TakesTheGivenBackgroundAndTheCurrentForeground) {
  struct Case {
    std::uint8_t textAttr;
    int background;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {0x07, 7, 0x77},   // light grey blanks
      {0x1E, 9, 0x9E},   // 9 is blue with the blink bit, not light blue
      {0x1E, 15, 0xFE},  // white background is the blink bit over light grey
      {0xCE, 2, 0x2E},   // the text's own background and blink do not come through
      {0x0F, 0, 0x0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text attribute 0x" << std::hex << int{c.textAttr}
                                    << ", background " << std::dec << c.background);
    Desktop('.', 0x17);
    text.SetTextAttr(c.textAttr);
    FillArea(display, 1, 1, 2, 1, c.background);
    ExpectScreen(video, {.x = 1, .y = 1, .width = 4}, {".  ."});
    ExpectAttrs(video, {.x = 1, .y = 1, .width = 4}, {{'d', 0x17}, {'f', c.expected}},
                {"dffd"});
  }
}

using ShadeAreaTest = test::DisplayTest;

TEST_F(ShadeAreaTest, KeepsCharactersAndForegroundsAndSetsOnlyTheBackground) {
  Desktop('.', 0x17);
  text.GotoXY(3, 2);
  text.SetTextAttr(0x9E);  // blinking yellow on blue
  text.Write("Load");
  text.SetTextAttr(0x4F);  // white on red
  text.Write("File");
  ShadeArea(display, 3, 2, 10, 2, 0);  // screen columns 4 to 11
  ExpectScreen(video, {.x = 1, .y = 2, .width = 12}, {"..LoadFile.."});
  ExpectAttrs(video, {.x = 1, .y = 2, .width = 12},
              {{'d', 0x17}, {'s', 0x07}, {'y', 0x9E}, {'Y', 0x0E}, {'W', 0x0F}},
              {"ddyYYYWWWWsd"});
}

// Only the low three bits of the background count, and the blink bit always goes.
TEST_F(ShadeAreaTest, UsesTheBackgroundsLowThreeBitsAndClearsTheBlinkBit) {
  struct Case {
    std::uint8_t cellAttr;
    int background;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {0x9E, 9, 0x1E},     // the blue desktop: blue, neither light blue nor blinking
      {0x4F, 0, 0x0F},     // a shadow
      {0x07, 15, 0x77},    // 15 is light grey
      {0xFA, 8, 0x0A},     // 8 is black
      {0x01, 0x7F, 0x71},  // bits above the fourth do not count either
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cell attribute 0x" << std::hex << int{c.cellAttr}
                                    << ", background " << std::dec << c.background);
    Desktop('#', c.cellAttr);
    ShadeArea(display, 1, 1, 2, 1, c.background);
    ExpectScreen(video, {.x = 1, .y = 1, .width = 4}, {"####"});
    ExpectAttrs(video, {.x = 1, .y = 1, .width = 4}, {{'c', c.cellAttr}, {'s', c.expected}},
                {"cssc"});
  }
}

// The pair the desktop and the dialogs rely on: 9 shades blue, 9 fills blinking.
TEST_F(ShadeAreaTest, NineGivesBlueWhereFillAreaNineBlinks) {
  Desktop('#', 0x4E);
  text.SetTextAttr(0x1E);
  ShadeArea(display, 0, 1, 1, 1, 9);
  FillArea(display, 2, 1, 3, 1, 9);
  ExpectScreen(video, {.x = 1, .y = 1, .width = 5}, {"##  #"});
  ExpectAttrs(video, {.x = 1, .y = 1, .width = 5}, {{'r', 0x4E}, {'b', 0x1E}, {'B', 0x9E}},
              {"bbBBr"});
}

// A screen in which no two cells are alike (characters and attributes of every kind),
// so that a cell restored to the wrong place or with a changed attribute shows.
class SaveRestore : public test::DisplayTest {
 protected:
  SaveRestore() {
    for (int i = 0; i < VideoMemory::kCols * VideoMemory::kRows; ++i)
      video.Cells()[i] = static_cast<std::uint16_t>(i * 40503u + 7);
  }

  // The cells that differ from before, as "column,row" from 1, at most a few.
  testing::AssertionResult SameAs(const VideoMemory& before) const {
    int differing = 0;
    std::string where;
    for (int row = 0; row < VideoMemory::kRows; ++row)
      for (int col = 0; col < VideoMemory::kCols; ++col)
        if (video.Cell(col, row) != before.Cell(col, row) && ++differing <= 5)
          where += " " + std::to_string(col + 1) + "," + std::to_string(row + 1);
    if (differing == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << differing << " cells differ:" << where;
  }
};

TEST_F(SaveRestore, FillsTheBufferFromIndexZeroInReadingOrder) {
  AreaBuffer buffer;
  SaveArea(display, 27, 9, 77, 14, buffer);  // 51 columns, 6 rows
  EXPECT_EQ(buffer[0], video.Cell(27, 8));
  EXPECT_EQ(buffer[50], video.Cell(77, 8));
  EXPECT_EQ(buffer[51], video.Cell(27, 9));
  EXPECT_EQ(buffer[305], video.Cell(77, 13));
}

// The Load File dialog opens over the screen and closes again.
TEST_F(SaveRestore, RestoreAfterABoxAndItsShadowGivesBackExactlyTheOldScreen) {
  const VideoMemory before = video;
  AreaBuffer buffer;
  SaveArea(display, 27, 9, 77, 14, buffer);
  FillArea(display, 27, 9, 76, 13, 0);
  ASSERT_EQ(DrawBox(display, 'd', 'd', 28, 9, 50, 5, 0x0F), BoxStatus::Drawn);
  ShadeArea(display, 28, 10, 77, 14, 0);
  ShadeArea(display, 27, 9, 76, 13, 7);
  ASSERT_FALSE(SameAs(before));
  RestoreArea(display, 27, 9, 77, 14, buffer);
  EXPECT_TRUE(SameAs(before));
}

TEST_F(SaveRestore, TheDialogsBoxAndShadowAsTheyShow) {
  Desktop('.', 0x1E);
  text.SetTextAttr(0x1E);
  FillArea(display, 27, 9, 76, 13, 0);
  DrawBox(display, 'd', 'd', 28, 9, 50, 5, 0x0F);
  ShadeArea(display, 28, 10, 77, 14, 0);
  ShadeArea(display, 27, 9, 76, 13, 7);
  const std::string inside = "║" + Repeat(" ", 48) + "║";
  ExpectScreen(video, {.x = 27, .y = 8, .width = 53},
               {Repeat(".", 53), ".╔" + Repeat("═", 48) + "╗..", "." + inside + "..",
                "." + inside + "..", "." + inside + "..", ".╚" + Repeat("═", 48) + "╝..",
                Repeat(".", 53), Repeat(".", 53)});
  // The frame white and the inside yellow on light grey; the shadow keeps the characters and
  // foregrounds under it, on black.
  const std::string box = "d" + Repeat("w", 50) + "dd", body = "dw" + Repeat("y", 48) + "wsd";
  ExpectAttrs(video, {.x = 27, .y = 8, .width = 53},
              {{'d', 0x1E}, {'w', 0x7F}, {'y', 0x7E}, {'s', 0x0E}},
              {Repeat("d", 53), box, body, body, body, "d" + Repeat("w", 50) + "sd",
               "dd" + Repeat("s", 50) + "d", Repeat("d", 53)});
}

// Only 513 cells fit the buffer: the first 513 of a larger rectangle come back, the rest keeps
// what was drawn over it, and nothing is written past the buffer.
TEST_F(SaveRestore, ARectangleLargerThanTheBufferKeepsItsFirst513Cells) {
  Desktop('.', 0x17);
  // What lies after the buffer shows a save that runs past its end.
  struct {
    AreaBuffer buffer;
    std::array<std::uint16_t, 64> after;
  } memory;
  memory.after.fill(0xA55A);
  SaveArea(display, 0, 1, 79, 7, memory.buffer);  // 560 cells: rows 1 to 6 and 33 of row 7
  for (std::uint16_t cell : memory.after) ASSERT_EQ(cell, 0xA55A);
  FillArea(display, 0, 1, 79, 7, 4);
  RestoreArea(display, 0, 1, 79, 7, memory.buffer);
  ExpectScreen(video, {.x = 1, .y = 6}, {Repeat(".", 80), Repeat(".", 33), Repeat(".", 80)});
  ExpectAttrs(video, {.x = 1, .y = 6}, {{'d', 0x17}, {'r', 0x47}},
              {Repeat("d", 80), Repeat("d", 33) + Repeat("r", 47), Repeat("d", 80)});
}

}  // namespace
}  // namespace velda
