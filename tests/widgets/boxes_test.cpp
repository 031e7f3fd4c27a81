/*
 * Exercises two frame drawing routines and compares the resulting characters and attributes with
 * golden rows. DrawBox takes a screen position, a size, a line style for each axis and an
 * attribute, and reports a status. DrawFrame instead takes two opposite corners inside the current
 * text window, draws single lines in the text output's attribute and moves its cursor. Both write
 * only the outline, so whatever was on the screen stays visible inside it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/golden_screen.h"
#include "widgets/boxes.h"
#include "widgets/display_world.h"

namespace velda {
namespace {

using test::AttrLegend;
using test::ExpectAttrs;
using test::ExpectScreen;
using test::Repeat;

using DrawBoxTest = test::DisplayTest;

TEST_F(DrawBoxTest, DrawsTheDialogFrameAndLeavesTheInsideAlone) {
  Desktop('.', 0x17);
  // The last four numbers are column, row, width and height, so the box covers columns 28 to 77
  // and rows 9 to 13.
  EXPECT_EQ(DrawBox(display, 'd', 'd', 28, 9, 50, 5, 0x0F), BoxStatus::Drawn);
  const std::string outside = Repeat(".", 52), side = ".║" + Repeat(".", 48) + "║.";
  // The compared area is one cell larger than the box on every side, 52 by 7, so a write just
  // outside the frame shows up too.
  ExpectScreen(video, {.x = 27, .y = 8, .width = 52},
               {outside, ".╔" + Repeat("═", 48) + "╗.", side, side, side,
                ".╚" + Repeat("═", 48) + "╝.", outside});
  const std::string dRow = Repeat("d", 52), edge = "d" + Repeat("w", 50) + "d",
                    sides = "dw" + Repeat("d", 48) + "wd";
  ExpectAttrs(video, {.x = 27, .y = 8, .width = 52}, {{'d', 0x17}, {'w', 0x0F}},
              {dRow, edge, sides, sides, sides, edge, dRow});
}

// "D" or "d" doubles the lines of its axis; any other character gives single ones.
TEST_F(DrawBoxTest, EachAxisHasItsOwnStyle) {
  // With no desktop fill, the insides and gaps are the starting screen's blanks. Five boxes of 4
  // columns with 4 gaps between them make the 24 columns compared.
  DrawBox(display, 's', 's', 1, 1, 4, 3, 0x07);
  // The first style sets the horizontal lines and the second the vertical ones: 'D' with 'x' gives
  // ═ with │, while '-' with 'd' in the next call gives ─ with ║.
  DrawBox(display, 'D', 'x', 6, 1, 4, 3, 0x07);
  DrawBox(display, '-', 'd', 11, 1, 4, 3, 0x07);
  DrawBox(display, 'd', 'D', 16, 1, 4, 3, 0x07);
  DrawBox(display, 'S', ' ', 21, 1, 4, 3, 0x07);
  ExpectScreen(video, {.x = 1, .y = 1, .width = 24},
               {"┌──┐ ╒══╕ ╓──╖ ╔══╗ ┌──┐",
                "│  │ │  │ ║  ║ ║  ║ │  │",
                "└──┘ ╘══╛ ╙──╜ ╚══╝ └──┘"});
}

// The checks run row, column, width, height, and the first that fails is the status. Only the
// height is looked at after the top corners are written.
TEST_F(DrawBoxTest, BadArgumentsGiveTheirStatusAndWriteNothingOrOnlyTheTopCorners) {
  enum Writes { Nothing, TopCorners, WholeFrame };
  struct Case {
    int col, row, width, height;
    BoxStatus status;
    Writes writes;
  };
  // Cases with several bad arguments pin the order of the checks: 0, 0, 1, 1 fails on all four and
  // must report the row. The drawn cases are the smallest box, one ending exactly in the bottom
  // right cell, and the full screen.
  const Case cases[] = {
      {10, 0, 20, 5, BoxStatus::RowOutOfRange, Nothing},
      {10, 26, 20, 5, BoxStatus::RowOutOfRange, Nothing},
      {0, 0, 1, 1, BoxStatus::RowOutOfRange, Nothing},
      {0, 5, 20, 5, BoxStatus::ColumnOutOfRange, Nothing},
      {81, 5, 20, 5, BoxStatus::ColumnOutOfRange, Nothing},
      {0, 5, 1, 1, BoxStatus::ColumnOutOfRange, Nothing},
      {10, 5, 1, 5, BoxStatus::WidthOutOfRange, Nothing},
      {10, 5, 81, 5, BoxStatus::WidthOutOfRange, Nothing},
      {10, 5, 0, 1, BoxStatus::WidthOutOfRange, Nothing},
      {10, 5, 20, 1, BoxStatus::HeightOutOfRange, TopCorners},
      {10, 5, 20, 26, BoxStatus::HeightOutOfRange, TopCorners},
      {10, 5, 20, 0, BoxStatus::HeightOutOfRange, TopCorners},
      {10, 5, 2, 2, BoxStatus::Drawn, WholeFrame},
      {79, 24, 2, 2, BoxStatus::Drawn, WholeFrame},
      {1, 1, 80, 25, BoxStatus::Drawn, WholeFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "col " << c.col << ", row " << c.row << ", width "
                                    << c.width << ", height " << c.height);
    Desktop('.', 0x17);
    // The copy must be taken after the fill and before the call, since the count below compares
    // against it.
    const VideoMemory before = video;
    EXPECT_EQ(DrawBox(display, 'd', 'd', static_cast<std::uint8_t>(c.col),
                      static_cast<std::uint8_t>(c.row), static_cast<std::uint8_t>(c.width),
                      static_cast<std::uint8_t>(c.height), 0x4E),
              c.status);
    int changed = 0;
    // Counting over the whole screen catches stray writes that the row comparisons further down
    // would not look at.
    for (int i = 0; i < VideoMemory::kCols * VideoMemory::kRows; ++i)
      changed += video.Cells()[i] != before.Cells()[i];
    switch (c.writes) {
      case Nothing:
        EXPECT_EQ(changed, 0);
        break;
      case TopCorners:
        EXPECT_EQ(changed, 2);
        ExpectScreen(video, {.x = c.col, .y = c.row, .width = c.width},
                     {"╔" + Repeat(".", c.width - 2) + "╗"});
        ExpectAttrs(video, {.x = c.col, .y = c.row, .width = c.width},
                    {{'d', 0x17}, {'c', 0x4E}}, {"c" + Repeat("d", c.width - 2) + "c"});
        break;
      case WholeFrame:
        // The outline's cell count, with the four corners not counted twice: 4 cells for a 2 by 2
        // box, 206 for 80 by 25.
        EXPECT_EQ(changed, 2 * c.width + 2 * c.height - 4);
        ExpectScreen(video, {.x = c.col, .y = c.row, .width = c.width},
                     {"╔" + Repeat("═", c.width - 2) + "╗"});
        ExpectScreen(video, {.x = c.col, .y = c.row + c.height - 1, .width = c.width},
                     {"╚" + Repeat("═", c.width - 2) + "╝"});
        break;
    }
  }
}

using DrawFrameTest = test::DisplayTest;

// Window coordinates and the current attribute: the frame goes through the text output.
TEST_F(DrawFrameTest, DrawsInTheWindowInTheCurrentAttribute) {
  Desktop('.', 0x17);
  text.Window(11, 6, 40, 15);
  text.SetTextAttr(0x1E);
  // The last two numbers are the right column and bottom row, not a size. The window starts at
  // column 11, row 6, so window column 2 is screen column 12 and window row 5 is screen row 10.
  DrawFrame(display, 2, 2, 10, 5);  // screen columns 12 to 20, rows 7 to 10
  const std::string outside = Repeat(".", 11), side = ".│" + Repeat(".", 7) + "│.";
  ExpectScreen(video, {.x = 11, .y = 6, .width = 11},
               {outside, ".┌" + Repeat("─", 7) + "┐.", side, side,
                ".└" + Repeat("─", 7) + "┘.", outside});
  const std::string dRow = Repeat("d", 11), edge = "d" + Repeat("y", 9) + "d",
                    sides = "dy" + Repeat("d", 7) + "yd";
  ExpectAttrs(video, {.x = 11, .y = 6, .width = 11}, {{'d', 0x17}, {'y', 0x1E}},
              {dRow, edge, sides, sides, edge, dRow});
  // The text cursor is left just after the last corner written.
  EXPECT_EQ(text.WhereX(), 11);
  // Row 5 and column 11 are window coordinates, one cell right of the bottom right corner at 10,
  // 5, so that corner has to be written last.
  EXPECT_EQ(text.WhereY(), 5);
}

// The editor's frame spans the screen's width: the corners in column 80 wrap the text cursor
// to the next row, which must neither scroll nor disturb the frame.
TEST_F(DrawFrameTest, AFrameAcrossTheWholeWidthStaysInPlace) {
  Desktop('.', 0x17);
  text.SetTextAttr(0x1E);
  DrawFrame(display, 1, 4, 80, 24);
  // The golden screen has all 25 rows: 3 untouched, the top edge on row 4, 19 side rows, the
  // bottom edge on row 24 and row 25 untouched. A scroll would shift them.
  test::Rows rows(3, Repeat(".", 80));
  rows.push_back("┌" + Repeat("─", 78) + "┐");
  for (int row = 5; row <= 23; ++row) rows.push_back("│" + Repeat(".", 78) + "│");
  rows.push_back("└" + Repeat("─", 78) + "┘");
  rows.push_back(Repeat(".", 80));
  ExpectScreen(video, rows);
}

}  // namespace
}  // namespace velda
