#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "screen/full_screen_console.h"
#include "support/recording_renderer.h"
#include "support/scripted_keys.h"

namespace velda {
namespace {

// A source with no keys never waits: a read or a wait for input fails at once.
TEST(NoKeys, ReadsAndWaitsFailAtOnce) {
  NoKeys keys;
  EXPECT_THROW(keys.ReadKey(), std::logic_error);
  EXPECT_THROW(keys.ReadCommandKey(), std::logic_error);
  int never[2];
  ASSERT_EQ(::pipe(never), 0);  // no writer ever writes: a wait on it would hang
  EXPECT_THROW(keys.WaitForInput(never[0]), std::logic_error);
  ::close(never[0]);
  ::close(never[1]);
}

// The console works on the video memory and keys it is given, so both are declared before it and
// outlive it.
struct FullScreenTest : testing::Test {
  VideoMemory video;
  ScriptedKeys keys;
  FullScreenConsole console{video, keys};
};

TEST_F(FullScreenTest, CellsHoldCharacterLowAndAttributeHigh) {
  console.PutCell(79, 24, 0xDB, 0x9E);
  EXPECT_EQ(video.Cell(79, 24), 0x9EDB);
  EXPECT_EQ(video.Char(79, 24), 0xDB);
  EXPECT_EQ(video.Attr(79, 24), 0x9E);
  EXPECT_EQ(video.Cell(0, 0), 0x0720);  // a new screen is light-grey blanks
}

TEST_F(FullScreenTest, RendersBeforeEveryKeyReadAndAtEveryBellOnly) {
  keys.Type("xy");
  test::RecordingRenderer renderer;
  console.SetRenderer(&renderer);
  for (int col = 0; col < 80; ++col) console.PutCell(col, 0, 'A', 0x07);
  console.Fill(Rect{0, 1, 79, 24}, 0x17);
  console.ScrollUp(Rect{0, 0, 79, 24}, 0x07);
  console.SetCursor(5, 5);
  // Four kinds of drawing call have run by now, including a scroll of the whole screen, and none
  // of them may render.
  EXPECT_EQ(renderer.Renders(), 0u);
  console.Bell();
  EXPECT_EQ(renderer.Renders(), 1u);
  EXPECT_EQ(console.Bells(), 1);
  EXPECT_EQ(console.ReadKey(), 'x');
  EXPECT_EQ(renderer.Renders(), 2u);
  console.Flush();
  EXPECT_EQ(renderer.Renders(), 3u);
  // Without a renderer the bell, flush and key read still work; only the render count stands still
  // at 3.
  console.SetRenderer(nullptr);
  console.Bell();
  console.Flush();
  EXPECT_EQ(console.ReadKey(), 'y');
  EXPECT_EQ(renderer.Renders(), 3u);
}

// Each render is handed the screen and the cursor as they are at that moment.
TEST_F(FullScreenTest, RendererGetsTheCellsAndTheCursorOfTheMoment) {
  keys.Type("k");
  test::RecordingRenderer renderer;
  console.SetRenderer(&renderer);
  console.PutCell(3, 2, 'a', 0x1E);
  console.SetCursor(4, 2);
  console.Bell();
  console.PutCell(4, 2, 'b', 0x1E);
  console.SetCursor(79, 24);
  console.ReadKey();
  ASSERT_EQ(renderer.Renders(), 2u);
  EXPECT_EQ(renderer.At(0).cursor, (CursorState{4, 2}));
  EXPECT_EQ(renderer.At(0).video.Cell(3, 2), 0x1E00 | 'a');
  // The 'b' was put here after the bell, so the first record must still hold the blank it copied
  // then.
  EXPECT_EQ(renderer.At(0).video.Cell(4, 2), 0x0720);
  EXPECT_EQ(renderer.At(1).cursor, (CursorState{79, 24}));
  EXPECT_TRUE(renderer.At(1).video.Cells() == video.Cells());
}

// A renderer that asks for at most ten progress renders a second.
struct ThrottledRenderer : test::RecordingRenderer {
  std::chrono::milliseconds FlushInterval() const override {
    return std::chrono::milliseconds(100);
  }
  void Bell() override { ++bells; }
  int bells = 0;
};

TEST_F(FullScreenTest, FlushesRenderAtMostTenTimesASecondKeysAndBellsAlways) {
  keys.Type("ab");
  ThrottledRenderer renderer;
  FullScreenConsole::Clock::time_point now{};
  // The clock captures now by reference, so each call of at() moves the console's time without any
  // waiting.
  console.SetClock([&] { return now; });
  console.SetRenderer(&renderer);
  const auto at = [&](int ms) { now = FullScreenConsole::Clock::time_point{} +
                                      std::chrono::milliseconds(ms); };
  struct Step {
    int ms;
    char what;  // f flush, k key read, b bell
    std::size_t renders;  // after it
  } const steps[] = {
      {1000, 'f', 1},  // the first flush always shows
      {1050, 'f', 1},  // 50 ms later: held back
      {1050, 'k', 2},  // a key read renders whatever came before it
      {1060, 'b', 3},  // so does a bell
      {1099, 'f', 3},  // still within 100 ms of the last rendered flush
      {1100, 'f', 4},  // 100 ms after it
      {1150, 'f', 4},
      {1150, 'k', 5},
      {1250, 'f', 6},
  };
  std::size_t before = 0;
  // Each step puts a new character, so a render that handed over an older screen would differ from
  // the video memory.
  std::uint8_t mark = 'A';
  // Key and bell renders do not restart the flush interval: the flush at 1100 shows although a
  // bell rendered at 1060, because the last rendered flush was at 1000.
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.ms) + " ms " + step.what);
    at(step.ms);
    console.PutCell(0, 0, mark++, 0x07);
    if (step.what == 'f') console.Flush();
    if (step.what == 'k') console.ReadKey();
    if (step.what == 'b') console.Bell();
    // This must be an ASSERT, since the index used below is only valid when the count is right.
    ASSERT_EQ(renderer.Renders(), step.renders);
    // A render shows the screen of its moment; a held-back flush shows nothing.
    if (step.renders > before) {
      EXPECT_TRUE(renderer.At(step.renders - 1).video.Cells() == video.Cells());
    }
    before = step.renders;
  }
  EXPECT_EQ(renderer.bells, 1);
  EXPECT_EQ(console.Bells(), 1);
}

TEST_F(FullScreenTest, KeyReadOfEmptyScriptFailsEvenWithRenderer) {
  test::RecordingRenderer renderer;
  console.SetRenderer(&renderer);
  EXPECT_THROW(console.ReadKey(), ScriptedKeys::ScriptExhausted);
  // The render comes before the key source is asked, so it counts even though the read then
  // throws.
  EXPECT_EQ(renderer.Renders(), 1u);
}

TEST_F(FullScreenTest, ScrollUpMovesOnlyTheRectangle) {
  // Each row has its own letter, from 'a' in row 0 to 'y' in row 24, so a cell tells which row it
  // came from.
  for (int row = 0; row < 25; ++row)
    for (int col = 0; col < 80; ++col) console.PutCell(col, row, 'a' + row, 0x02);
  // Rectangle edges are inclusive: columns 10 to 12 of row 3 take row 4, row 4 takes row 5, and
  // row 5 becomes blanks in 0x4F.
  console.ScrollUp(Rect{10, 3, 12, 5}, 0x4F);
  for (int col = 10; col <= 12; ++col) {
    EXPECT_EQ(video.Cell(col, 3), 0x0200 | ('a' + 4));
    EXPECT_EQ(video.Cell(col, 4), 0x0200 | ('a' + 5));
    EXPECT_EQ(video.Cell(col, 5), 0x4F20);
  }
  // One neighbour on each side of the rectangle: left, right, above and below.
  EXPECT_EQ(video.Cell(9, 3), 0x0200 | ('a' + 3));
  EXPECT_EQ(video.Cell(13, 5), 0x0200 | ('a' + 5));
  EXPECT_EQ(video.Cell(10, 2), 0x0200 | ('a' + 2));
  EXPECT_EQ(video.Cell(10, 6), 0x0200 | ('a' + 6));
}

TEST_F(FullScreenTest, RectanglesPastTheScreenTouchOnlyItsCells) {
  // Clipped to the screen this is columns 0 to 79 of row 0 alone, so row 1 keeps its blanks.
  console.Fill(Rect{-5, -5, 100, 0}, 0x30);
  for (int col = 0; col < 80; ++col) EXPECT_EQ(video.Cell(col, 0), 0x3020);
  EXPECT_EQ(video.Cell(0, 1), 0x0720);
  console.ScrollUp(Rect{78, 23, 200, 200}, 0x40);
  EXPECT_EQ(video.Cell(79, 24), 0x4020);
  // Cells outside are dropped, not moved to the nearest edge: column 80 taken as 79 would change
  // the cell read below.
  console.PutCell(80, 0, 'x', 0x07);
  console.PutCell(0, 25, 'x', 0x07);
  console.PutCell(-1, -1, 'x', 0x07);
  EXPECT_EQ(video.Cell(79, 0), 0x3020);
}

}  // namespace
}  // namespace velda
