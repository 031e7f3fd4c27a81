/*
 * Checks the line that ShowResult writes for a result code, and that a code without a message
 * leaves cells and cursor as they were. One table pairs codes with exact texts: one test walks it,
 * another looks up 0 to 255 in it to find the codes that have none. The tests drive a TextScreen
 * over a FullScreenConsole and read the outcome back from video memory and the cursor position.
 */
#include <gtest/gtest.h>

#include <string>

#include "screen/show_result.h"
#include "screen/full_screen_console.h"
#include "screen/text_screen.h"
#include "support/golden_screen.h"
#include "support/scripted_keys.h"

namespace velda {
namespace {

using test::ExpectAttrs;
using test::ExpectScreen;

struct MessageCase {
  ResultCode code;
  const char* text;
};

// Compared character for character, leading space included, so a changed message must be changed
// here too.
constexpr MessageCase kTable[] = {
    {1, " Invalid Function Number"},
    {2, " File Not Found"},
    {3, " Path Not Found"},
    {4, " Too Many Open Files"},
    {5, " File Access Denied"},
    {6, " Invalid File Handle"},
    {12, " Invalid Acces Code"},
    {15, " Invalid Drive Number"},
    {16, " Cannot Remove Current Directory"},
    {17, " Cannot Rename Across Drive"},
    {100, " Disk Read Error"},
    {101, " Disk Write Error"},
    {102, " File Not Assigned"},
    {103, " File Not Open"},
    {104, " File Not Open For Input"},
    {105, " File Not Open For Output"},
    {106, " Invalid Numeric Format"},
    {150, " Disk Is Write Protected"},
    {151, " Unknow Unit"},
    {152, " Drive Not Read"},
    {153, " Unknow Command"},
    {154, " CRC Error"},
    {155, " Bad Drive Request Structure Length"},
    {156, " Disk Seek Error"},
    {157, " Unknow Media Type"},
    {158, " Sector Not Found"},
    {159, " Printer Out Of Paper"},
    {160, " Device Write Fault"},
    {161, " Device Read Fault"},
    {162, " Hardware Failure"},
    {255, " Writing VELDA error..."},
};

// Null means the table has no text for the code; the test of silent codes skips whatever gets a
// non-null answer.
const char* Expected(int code) {
  for (const MessageCase& c : kTable)
    if (c.code == code) return c.text;
  return nullptr;
}

class ShowResultTest : public testing::Test {
 protected:
  // Order matters: the console is built from video and keys, and the screen from the console.
  VideoMemory video;
  ScriptedKeys keys;
  FullScreenConsole console{video, keys};
  TextScreen screen{console};
};

TEST_F(ShowResultTest, EveryCodeOfTheTableWritesItsLineExactly) {
  for (const MessageCase& c : kTable) {
    // Blanks in attribute 0x07, so the previous code's line cannot satisfy or spoil this
    // comparison.
    video.Cells().fill(0x0720);
    screen.Window(1, 1, 80, 25);
    screen.GotoXY(5, 3);
    screen.SetTextAttr(0x1B);
    ShowResult(screen, c.code);
    SCOPED_TRACE("code " + std::to_string(c.code));
    const std::string text = c.text;
    ExpectScreen(video, {"", "", "    " + text});
    ExpectAttrs(video, {.x = 5, .y = 3, .width = static_cast<int>(text.size())}, {{'c', 0x1B}},
                {std::string(text.size(), 'c')});
    // The message ends its line: from 5,3 the cursor goes to column 1 of row 4, not back to column
    // 5.
    EXPECT_EQ(screen.WhereX(), 1) << "code " << int(c.code);
    EXPECT_EQ(screen.WhereY(), 4) << "code " << int(c.code);
    EXPECT_EQ(screen.TextAttr(), 0x1B);
    EXPECT_EQ(ResultMessage(c.code), c.text);
  }
}

TEST_F(ShowResultTest, CodesOutsideTheTableWriteNothingAtAll) {
  // An int counter, since a byte would wrap from 255 to 0 and never end the loop.
  for (int code = 0; code < 256; ++code) {
    if (Expected(code)) continue;
    screen.GotoXY(7, 9);
    ShowResult(screen, static_cast<ResultCode>(code));
    EXPECT_EQ(screen.WhereX(), 7) << "code " << code;
    EXPECT_EQ(screen.WhereY(), 9) << "code " << code;
    EXPECT_TRUE(ResultMessage(static_cast<ResultCode>(code)).empty()) << "code " << code;
  }
  // Nothing is cleared between codes, so one look at the end covers them all.
  ExpectScreen(video, {});
  EXPECT_EQ(console.Bells(), 0);
}

struct EdgeCase {
  ResultCode code;
  const char* row1;  // what the first row shows afterwards
  int x, y;          // the cursor afterwards
};

TEST_F(ShowResultTest, EdgeCasesAtTheTopOfTheScreen) {
  const EdgeCase cases[] = {
      {0, "", 1, 1},
      {7, "", 1, 1},
      {254, "", 1, 1},
      {2, " File Not Found", 1, 2},
      {255, " Writing VELDA error...", 1, 2},
  };
  for (const EdgeCase& c : cases) {
    video.Cells().fill(0x0720);
    screen.GotoXY(1, 1);
    ShowResult(screen, c.code);
    SCOPED_TRACE("code " + std::to_string(c.code));
    ExpectScreen(video, {c.row1});
    EXPECT_EQ(screen.WhereX(), c.x) << "code " << int(c.code);
    EXPECT_EQ(screen.WhereY(), c.y) << "code " << int(c.code);
  }
}

TEST_F(ShowResultTest, MessageOnTheBottomLineScrollsTheWindow) {
  screen.Window(1, 20, 80, 22);
  screen.GotoXY(1, 3);
  ShowResult(screen, 152);
  // The message goes on screen row 22, the window's last; ending the line scrolls it up to row 21
  // and leaves row 22 blank.
  ExpectScreen(video, {.y = 21}, {" Drive Not Read", ""});
  EXPECT_EQ(screen.WhereY(), 3);
}

}  // namespace
}  // namespace velda
