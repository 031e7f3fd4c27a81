#include "widgets/whole_screen.h"

#include <gtest/gtest.h>

#include "screen/colours.h"
#include "screen/full_screen_console.h"
#include "screen/text_screen.h"
#include "support/scripted_keys.h"

namespace velda {
namespace {

TEST(WholeScreen, SavesTheCellsInScreenOrderFromTheTopLeft) {
  VideoMemory video;
  for (int row = 0; row < VideoMemory::kRows; ++row)
    for (int col = 0; col < VideoMemory::kCols; ++col)
      video.Cell(col, row) = static_cast<std::uint16_t>(row << 8 | col);
  WholeScreenBuffer buffer{};
  SaveWholeScreen(video, buffer);
  EXPECT_EQ(buffer[0], 0x0000);
  EXPECT_EQ(buffer[79], 0x004F);   // end of the top row
  EXPECT_EQ(buffer[80], 0x0100);   // the second row follows it
  EXPECT_EQ(buffer[1999], 0x184F); // bottom right
}

TEST(WholeScreen, RestorePutsBackEveryCharacterAndAttributeAfterABoxAndItsShadow) {
  VideoMemory video;
  ScriptedKeys keys;
  FullScreenConsole console(video, keys);
  TextScreen screen(console);
  // A screen worth keeping: colours, a blinking text, a NUL cell, the bottom right corner.
  screen.TextBackground(kBlue);
  screen.ClrScr();
  screen.TextColor(kYellow);
  screen.GotoXY(3, 2);
  screen.Write("\xC9\xCD\xBB Menu");
  screen.SetTextAttr(0x8F);
  screen.GotoXY(1, 25);
  screen.Write(" Loading...");
  video.Cell(79, 24) = 0x4E00;
  const VideoMemory before = video;

  WholeScreenBuffer buffer{};
  SaveWholeScreen(video, buffer);
  // A box and its shadow over it, as a dialog draws them.
  screen.Window(10, 5, 40, 12);
  screen.SetTextAttr(0x70);
  screen.ClrScr();
  screen.Write("File name:");
  for (int col = 11; col <= 41; ++col)
    video.Cell(col, 12) = static_cast<std::uint16_t>(video.Cell(col, 12) & 0x0FFF);
  video.Cell(79, 24) = 0x0720;
  ASSERT_FALSE(video.Cells() == before.Cells());

  RestoreWholeScreen(video, buffer);
  EXPECT_TRUE(video.Cells() == before.Cells());
}

}  // namespace
}  // namespace velda
