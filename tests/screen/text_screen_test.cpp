/*
 * Checks the text service on an 80 by 25 cell memory: wrapping, scrolling, control characters,
 * clearing and deleting lines in a window, attributes, cursor limits, keys and what reaches the
 * renderer. Many tests fill the memory with a pattern, set a window, act, then compare the
 * window's rows, the cells outside it and the cursor. TextScreen counts from 1 within its window,
 * while the console and video memory count from 0 over the whole screen; the fixture's helpers
 * convert between them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/colours.h"
#include "screen/full_screen_console.h"
#include "screen/keys.h"
#include "screen/text_screen.h"
#include "support/golden_screen.h"
#include "support/recording_renderer.h"
#include "support/scripted_keys.h"

namespace velda {
namespace {

using test::ExpectScreen;

constexpr std::uint16_t kPattern = 0x5A78;  // 'x' in a colour nothing here writes

// A full-screen console that also counts what the text service asks of it.
class CountingConsole : public FullScreenConsole {
 public:
  using FullScreenConsole::FullScreenConsole;
  // Counts and then passes the call on, so the base console's cursor still moves and can be
  // checked.
  void SetCursor(int col, int row) override {
    ++setCursorCalls;
    FullScreenConsole::SetCursor(col, row);
  }
  std::uint8_t NormalAttr() const override { return normal; }
  int setCursorCalls = 0;
  // A TextScreen takes its starting attribute from here when it is built, so a test that wants
  // another value must set it before constructing the screen.
  std::uint8_t normal = 0x07;
};

class TextScreenTest : public testing::Test {
 protected:
  VideoMemory video;
  ScriptedKeys keys;
  CountingConsole console{video, keys};
  TextScreen screen{console};

  void FillPattern() { video.Cells().fill(kPattern); }

  // Screen coordinates from 1, as the user counts them.
  std::uint16_t At(int x, int y) const { return video.Cell(x - 1, y - 1); }
  // The cast keeps a negative char from spreading its sign bits over the attribute: 0xFF in 0x1E
  // gives 0x1EFF.
  static std::uint16_t CellOf(char ch, std::uint8_t attr) {
    return static_cast<std::uint16_t>(attr << 8 | static_cast<std::uint8_t>(ch));
  }
  // Every cell outside the screen rectangle x1..x2, y1..y2 still holds the pattern.
  testing::AssertionResult OutsideUntouched(int x1, int y1, int x2, int y2) const {
    for (int y = 1; y <= 25; ++y)
      for (int x = 1; x <= 80; ++x) {
        if (x >= x1 && x <= x2 && y >= y1 && y <= y2) continue;
        if (At(x, y) != kPattern)
          return testing::AssertionFailure() << "cell " << x << "," << y << " changed";
      }
    return testing::AssertionSuccess();
  }
  // Takes the same place twice, in window and in screen coordinates, both from 1. In a window
  // whose corner is 11,6, the place 3,2 is 13,7 on the screen and 12,6 to the console.
  void ExpectCursor(int x, int y, int screenX, int screenY) {
    EXPECT_EQ(screen.WhereX(), x);
    EXPECT_EQ(screen.WhereY(), y);
    EXPECT_EQ(console.CursorCol(), screenX - 1);
    EXPECT_EQ(console.CursorRow(), screenY - 1);
  }
};

TEST_F(TextScreenTest, StartsAtTopLeftInTheNormalAttribute) {
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 1);
  EXPECT_EQ(screen.TextAttr(), 0x07);
}

TEST_F(TextScreenTest, WritesGlyphCellsInTheCurrentAttributeAndAdvances) {
  screen.SetTextAttr(0x1E);
  // The length is given because the text holds a zero character, where a plain C string would end
  // after the A.
  screen.Write(std::string_view("A\0\t\x1b\xFF", 5));
  screen.Write('Z');
  const std::uint8_t expected[] = {'A', 0, 9, 27, 0xFF, 'Z'};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(At(1 + i, 1), CellOf(expected[i], 0x1E)) << i;
  ExpectCursor(7, 1, 7, 1);
  EXPECT_EQ(At(8, 1), 0x0720);
}

TEST_F(TextScreenTest, WrapsAtTheWindowsRightEdgeAtOnce) {
  FillPattern();
  screen.Window(11, 6, 15, 8);
  screen.Write("ABCDE");
  ExpectCursor(1, 2, 11, 7);  // the cursor wraps right after the last column is written
  screen.Write("FG");
  ExpectScreen(video, {.x = 11, .y = 6, .width = 5}, {"ABCDE", "FGxxx"});
  ExpectCursor(3, 2, 13, 7);
  // The rectangle stops at row 7, so this also proves that the window's unused third row kept the
  // pattern.
  EXPECT_TRUE(OutsideUntouched(11, 6, 15, 7));
}

TEST_F(TextScreenTest, ScrollsOnlyTheWindowInTheCurrentAttribute) {
  FillPattern();
  screen.Window(11, 6, 15, 8);
  screen.SetTextAttr(0x1E);
  screen.Write("aaaaabbbbbccccc");  // the last character wraps past the bottom line
  // Fifteen characters fill all three rows of five, and the wrap after the last one scrolls at
  // once: the a row is lost and the bottom row is blank before anything more is written.
  ExpectScreen(video, {.x = 11, .y = 6, .width = 5}, {"bbbbb", "ccccc", ""});
  for (int x = 11; x <= 15; ++x) EXPECT_EQ(At(x, 8), CellOf(' ', 0x1E));
  ExpectCursor(1, 3, 11, 8);
  EXPECT_TRUE(OutsideUntouched(11, 6, 15, 8));
}

TEST_F(TextScreenTest, LineFeedKeepsTheColumnAndScrollsAtTheBottom) {
  FillPattern();
  screen.Window(11, 6, 15, 7);
  screen.SetTextAttr(0x20);
  screen.Write("ab\ncd");
  // The line feed leaves the cursor in column 3, so c and d land in columns 3 and 4 of the second
  // row.
  ExpectScreen(video, {.x = 11, .y = 6, .width = 5}, {"abxxx", "xxcdx"});
  ExpectCursor(5, 2, 15, 7);
  screen.Write("\n");
  ExpectScreen(video, {.x = 11, .y = 6, .width = 5}, {"xxcdx", ""});
  for (int x = 11; x <= 15; ++x) EXPECT_EQ(At(x, 7), CellOf(' ', 0x20));
  ExpectCursor(5, 2, 15, 7);
  EXPECT_TRUE(OutsideUntouched(11, 6, 15, 7));
}

TEST_F(TextScreenTest, CarriageReturnAndBackspaceStayInsideTheWindow) {
  FillPattern();
  screen.Window(11, 6, 20, 8);
  screen.Write("abc\rX");
  ExpectScreen(video, {.x = 11, .y = 6, .width = 3}, {"Xbc"});
  screen.Write("\b\b\bY");  // the last two find column 1 and go nowhere
  // Backspace moves without erasing: Y replaces X, while b and c stay.
  ExpectScreen(video, {.x = 11, .y = 6, .width = 3}, {"Ybc"});
  ExpectCursor(2, 1, 12, 6);
  screen.Write("\r\b");
  ExpectCursor(1, 1, 11, 6);
  EXPECT_TRUE(OutsideUntouched(11, 6, 13, 6));
}

TEST_F(TextScreenTest, BellRingsWithoutCellOrMoveAndRendersWithTheCursorInPlace) {
  test::RecordingRenderer renderer;
  console.SetRenderer(&renderer);
  screen.Write("a\ab");
  EXPECT_EQ(console.Bells(), 1);
  ASSERT_EQ(renderer.Renders(), 1u);
  // The bell renders in the middle of the Write: a is on the screen, the cursor stands behind it
  // in column 1 counted from 0, and b is not yet written.
  EXPECT_EQ(renderer.At(0).cursor, (CursorState{1, 0}));
  ExpectScreen(renderer.At(0).video, {"a"});
  ExpectScreen(video, {"ab"});
  screen.Write('\a');
  EXPECT_EQ(console.Bells(), 2);
  ExpectCursor(3, 1, 3, 1);
}

TEST_F(TextScreenTest, WriteLnEndsTheLine) {
  screen.GotoXY(5, 3);
  screen.WriteLn("hi");
  ExpectScreen(video, {"", "", "    hi"});
  ExpectCursor(1, 4, 1, 4);
  screen.WriteLn();
  ExpectCursor(1, 5, 1, 5);
}

TEST_F(TextScreenTest, ClrEolBlanksToTheWindowsRightEdgeOnly) {
  FillPattern();
  screen.Window(11, 6, 15, 8);
  screen.GotoXY(3, 2);
  screen.SetTextAttr(0x4F);
  screen.ClrEol();
  for (int x = 13; x <= 15; ++x) EXPECT_EQ(At(x, 7), CellOf(' ', 0x4F));
  // Only the three blanked cells are exempt, so the two columns left of the cursor and the
  // window's other rows are checked as well.
  EXPECT_TRUE(OutsideUntouched(13, 7, 15, 7));
  ExpectCursor(3, 2, 13, 7);
}

TEST_F(TextScreenTest, ClrScrBlanksTheWindowAndHomesTheCursor) {
  FillPattern();
  screen.Window(11, 6, 15, 8);
  screen.GotoXY(4, 3);
  screen.SetTextAttr(0x71);
  screen.ClrScr();
  for (int y = 6; y <= 8; ++y)
    for (int x = 11; x <= 15; ++x) EXPECT_EQ(At(x, y), CellOf(' ', 0x71));
  EXPECT_TRUE(OutsideUntouched(11, 6, 15, 8));
  ExpectCursor(1, 1, 11, 6);
}

TEST_F(TextScreenTest, DelLineMovesTheLinesBelowUpAndBlanksTheLast) {
  FillPattern();
  screen.Window(11, 6, 15, 10);
  // Twenty characters fill four of the five rows; the cursor wraps to the fifth without a scroll.
  screen.Write("11111222223333344444");  // the bottom line keeps the pattern
  screen.GotoXY(2, 2);
  screen.SetTextAttr(0x3E);
  screen.DelLine();
  ExpectScreen(video, {.x = 11, .y = 6, .width = 5}, {"11111", "33333", "44444", "xxxxx", ""});
  for (int x = 11; x <= 15; ++x) EXPECT_EQ(At(x, 9), kPattern);  // moved lines keep colours
  for (int x = 11; x <= 15; ++x) EXPECT_EQ(At(x, 10), CellOf(' ', 0x3E));
  // The moved text keeps the 0x07 it was written in; only the new blank row takes the current
  // 0x3E.
  EXPECT_EQ(At(11, 7), CellOf('3', 0x07));
  EXPECT_TRUE(OutsideUntouched(11, 6, 15, 10));
  ExpectCursor(2, 2, 12, 7);
}

TEST_F(TextScreenTest, DelLineOnTheBottomLineBlanksIt) {
  screen.Window(1, 1, 80, 2);
  screen.Write("top");
  screen.GotoXY(1, 2);
  screen.Write("bottom");
  screen.GotoXY(1, 2);
  // No line lies below to move up, so the current one is just blanked and the row above stays.
  screen.DelLine();
  ExpectScreen(video, {"top"});
}

// The operation is a plain function pointer, so the lambdas in the table cannot capture anything
// and get the screen as their argument.
struct AttrCase {
  const char* name;
  std::uint8_t before;
  void (*op)(TextScreen&);
  std::uint8_t after;
};

TEST_F(TextScreenTest, AttributeRules) {
  // The low four bits are the foreground, the next three the background and the top one blink. So
  // 0x9F, blinking white on background 1, becomes 0x1E when yellow is set: the background stays,
  // the blink goes.
  const AttrCase cases[] = {
      {"TextColor keeps background, clears blink", 0x9F,
       [](TextScreen& s) { s.TextColor(kYellow); }, 0x1E},
      {"TextColor takes four bits", 0x10, [](TextScreen& s) { s.TextColor(kLightRed | 0x10); },
       0x1C},
      {"TextBackground takes three bits", 0x0E,
       [](TextScreen& s) { s.TextBackground(kLightBlue); }, 0x1E},
      {"TextBackground keeps blink and foreground", 0x8E,
       [](TextScreen& s) { s.TextBackground(kWhite); }, 0xFE},
      {"HighVideo sets intensity", 0x17, [](TextScreen& s) { s.HighVideo(); }, 0x1F},
      {"HighVideo twice", 0x9F, [](TextScreen& s) { s.HighVideo(); }, 0x9F},
      {"NormVideo", 0xCE, [](TextScreen& s) { s.NormVideo(); }, 0x07},
  };
  for (const AttrCase& c : cases) {
    screen.SetTextAttr(c.before);
    c.op(screen);
    EXPECT_EQ(screen.TextAttr(), c.after) << c.name;
  }
}

TEST_F(TextScreenTest, NormVideoReturnsToTheAttributeFoundAtStart) {
  console.normal = 0x1B;
  // The fixture's screen was built while the normal attribute was still 0x07, so a second one is
  // needed to pick up the new value.
  TextScreen other(console);
  EXPECT_EQ(other.TextAttr(), 0x1B);
  other.SetTextAttr(0x4E);
  other.NormVideo();
  EXPECT_EQ(other.TextAttr(), 0x1B);
}

TEST_F(TextScreenTest, GotoXYIsInWindowCoordinatesAndIgnoresPlacesOutside) {
  screen.Window(11, 6, 20, 8);
  screen.GotoXY(10, 3);
  ExpectCursor(10, 3, 20, 8);
  // The window is 10 wide and 3 high, so 11 and 4 are the first values beyond it. One bad
  // coordinate voids the whole call: nothing is clamped, and the good coordinate is not taken
  // either.
  const int outside[][2] = {{0, 1}, {1, 0}, {11, 1}, {1, 4}, {-1, -1}, {81, 26}};
  for (const auto& p : outside) {
    screen.GotoXY(p[0], p[1]);
    EXPECT_EQ(screen.WhereX(), 10) << p[0] << "," << p[1];
    EXPECT_EQ(screen.WhereY(), 3) << p[0] << "," << p[1];
  }
  screen.GotoXY(9, 3);
  screen.Write("Q");
  EXPECT_EQ(At(19, 8), CellOf('Q', 0x07));
}

TEST_F(TextScreenTest, WindowHomesTheCursorAndIgnoresBadRectangles) {
  screen.Window(11, 6, 20, 8);
  ExpectCursor(1, 1, 11, 6);
  screen.GotoXY(3, 2);
  // Each rectangle breaks one rule: left or top below 1, right past 80, bottom past 25, left past
  // right, top past bottom.
  const int bad[][4] = {{0, 1, 10, 10}, {1, 0, 10, 10}, {1, 1, 81, 10},
                        {1, 1, 10, 26}, {10, 1, 9, 10}, {1, 10, 10, 9}};
  for (const auto& b : bad) screen.Window(b[0], b[1], b[2], b[3]);
  // A refused window changes neither the rectangle nor the cursor, which would otherwise have gone
  // home to 1,1.
  ExpectCursor(3, 2, 13, 7);
  screen.Window(80, 25, 80, 25);
  ExpectCursor(1, 1, 80, 25);
  screen.Window(1, 1, 80, 25);
  screen.GotoXY(80, 25);
  ExpectCursor(80, 25, 80, 25);
}

TEST_F(TextScreenTest, OneCellWindowScrollsOnEveryCharacter) {
  FillPattern();
  screen.Window(40, 12, 40, 12);
  // Each character fills the cell, wraps and scrolls itself away, so not even the c remains.
  screen.Write("abc");
  EXPECT_EQ(At(40, 12), CellOf(' ', 0x07));
  EXPECT_TRUE(OutsideUntouched(40, 12, 40, 12));
  ExpectCursor(1, 1, 40, 12);
}

TEST_F(TextScreenTest, FullScreenScrollAtTheBottomRight) {
  screen.GotoXY(1, 1);
  screen.Write("first");
  screen.GotoXY(80, 25);
  screen.Write("Z");
  // Writing in the last cell wraps past the bottom and scrolls, which carries the Z up to row 24.
  EXPECT_EQ(At(80, 24), CellOf('Z', 0x07));
  EXPECT_EQ(At(80, 25), CellOf(' ', 0x07));
  std::vector<std::string> rows(23, "");  // the first line scrolled off
  rows.push_back(std::string(79, ' ') + "Z");
  ExpectScreen(video, rows);
  ExpectCursor(1, 25, 1, 25);
}

TEST_F(TextScreenTest, TellsTheConsoleTheCursorOncePerWrite) {
  screen.Write(std::string(500, 'x'));
  // At 80 columns the 500 characters wrap six times, yet the console hears of the cursor only
  // once, at its final place.
  EXPECT_EQ(console.setCursorCalls, 1);
  screen.WriteLn("line");
  // The text and the line end together make one call, not two.
  EXPECT_EQ(console.setCursorCalls, 2);
  screen.Write("");
  EXPECT_EQ(console.setCursorCalls, 2);
}

TEST_F(TextScreenTest, ReadKeyComesFromTheConsole) {
  keys.Type("a");
  keys.Extended(kDown);
  EXPECT_EQ(screen.ReadKey(), 'a');
  // An extended key takes two reads, first 0 and then its code, so a caller that gets 0 must read
  // again.
  EXPECT_EQ(screen.ReadKey(), 0);
  EXPECT_EQ(screen.ReadKey(), kDown);
  EXPECT_THROW(screen.ReadKey(), ScriptedKeys::ScriptExhausted);
}

// What a caller does before holding the program up: the text so far and the cursor after it
// reach the display, with no key read.
TEST_F(TextScreenTest, FlushShowsWhatWasWrittenWithTheCursorAfterIt) {
  test::RecordingRenderer renderer;
  console.SetRenderer(&renderer);
  screen.Window(3, 2, 40, 10);
  screen.Write(" Loading...");
  // Writing alone does not render; the text waits in video memory until the Flush.
  EXPECT_EQ(renderer.Renders(), 0u);
  screen.Flush();
  ASSERT_EQ(renderer.Renders(), 1u);
  ExpectScreen(renderer.At(0).video, {.y = 2}, {"   Loading..."});
  // Counted from 0, the window starts at column 2 and the text is eleven characters long, which
  // puts the cursor at column 13 of row 1.
  EXPECT_EQ(renderer.At(0).cursor, (CursorState{13, 1}));
}

// The BIOS cursor type as the renderer will show it; the type itself reads back as set.
TEST_F(TextScreenTest, CursorTypeGivesTheLookTheRendererShows) {
  EXPECT_EQ(screen.CursorStart(), 6);
  EXPECT_EQ(screen.CursorEnd(), 7);
  EXPECT_EQ(console.Look(), CursorLook::Normal);
  // Hidden comes from a start past the end, as in 1,0 and 13,12, or from 0x20 in the start, even
  // with an end of 7. Among the visible types the look turns on the start: 4 still gives a block,
  // 5 the normal cursor.
  struct Case {
    std::uint8_t start, end;
    CursorLook look;
  } const cases[] = {
      {6, 7, CursorLook::Normal},  {1, 0, CursorLook::Hidden}, {0x20, 7, CursorLook::Hidden},
      {0, 7, CursorLook::Block},   {4, 7, CursorLook::Block},  {5, 7, CursorLook::Normal},
      {7, 7, CursorLook::Normal},  {0, 13, CursorLook::Block}, {13, 12, CursorLook::Hidden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.end));
    screen.SetCursorType(c.start, c.end);
    EXPECT_EQ(console.Look(), c.look);
    EXPECT_EQ(screen.CursorStart(), c.start);
    EXPECT_EQ(screen.CursorEnd(), c.end);
  }
  test::RecordingRenderer renderer;
  console.SetRenderer(&renderer);
  screen.SetCursorType(1, 0);
  screen.Flush();
  // The look must also arrive in the cursor state handed to the renderer, not only in the
  // console's own answer.
  EXPECT_EQ(renderer.At(0).cursor.look, CursorLook::Hidden);
}

}  // namespace
}  // namespace velda
