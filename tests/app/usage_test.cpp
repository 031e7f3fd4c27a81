#include "app/usage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "screen/colours.h"
#include "screen/full_screen_console.h"
#include "screen/keys.h"
#include "screen/line_console.h"
#include "support/golden_screen.h"
#include "support/recording_renderer.h"
#include "support/scripted_keys.h"
#include "support/usage_golden.h"
#include "widgets/whole_screen.h"

namespace velda {
namespace {

using test::ExpectAttrs;
using test::ExpectScreen;

test::Rows AllRows(char letter) { return test::Rows(25, std::string(80, letter)); }

struct UsageScreenTest : testing::Test {
  VideoMemory video;
  ScriptedKeys keys;
  FullScreenConsole console{video, keys};
  TextScreen screen{console};
  test::RecordingRenderer renderer;

  void SetUp() override { console.SetRenderer(&renderer); }
};

// On a terminal of 24 rows the last line has no row below it: no line end after it there, so
// the first line does not scroll away and the cursor waits behind the last one.
TEST_F(UsageScreenTest, UsagePageThenAKeyThenTheDiagramsWithTheCursorBelow) {
  const struct {
    int terminalRows;
    CursorState waiting;
  } cases[] = {
      {25, {0, 24}},
      {30, {0, 24}},
      {24, {16, 23}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.terminalRows) + " rows");
    test::RecordingRenderer shown;
    console.SetRenderer(&shown);
    keys.Type("x");
    ShowUsage(screen, c.terminalRows);

    // Shown while it waits for the key: the usage page, rows 1 to 24, nothing scrolled away.
    ASSERT_EQ(shown.Renders(), 2u);
    const auto& waiting = shown.At(0);
    ExpectScreen(waiting.video, test::kUsageRows);
    EXPECT_EQ(waiting.cursor.row, c.waiting.row);
    EXPECT_EQ(waiting.cursor.col, c.waiting.col);

    // What stays: the diagram page, cursor at column 1, row 20, shown before the program ends.
    EXPECT_TRUE(keys.Empty());
    ExpectScreen(video, test::kDiagramRows);
    ExpectAttrs(video, {}, {{'n', 0x07}}, AllRows('n'));
    EXPECT_EQ(console.CursorCol(), 0);
    EXPECT_EQ(console.CursorRow(), 19);
    EXPECT_TRUE(shown.At(1).video.Cells() == video.Cells());
    EXPECT_EQ(shown.At(1).cursor.row, 19);
  }
}

TEST_F(UsageScreenTest, WaitsForExactlyOneKey) {
  // None: it waits (the script says so at once instead of hanging), on the usage page.
  EXPECT_THROW(ShowUsage(screen), ScriptedKeys::ScriptExhausted);
  ExpectScreen(video, test::kUsageRows);

  // Two: the second is left for whoever reads next. An extended key is one read as well.
  keys.Type("ab");
  ShowUsage(screen);
  EXPECT_EQ(keys.ReadKey(), 'b');
  keys.Extended(kPgDn);
  ShowUsage(screen);
  EXPECT_EQ(keys.ReadKey(), kPgDn);
}

TEST_F(UsageScreenTest, DrawsInTheColoursInForce) {
  screen.SetTextAttr(0x1E);
  keys.Type("x");
  ShowUsage(screen);
  ExpectScreen(video, test::kDiagramRows);
  ExpectAttrs(video, {}, {{'y', 0x1E}}, AllRows('y'));
  EXPECT_EQ(screen.TextAttr(), 0x1E);
}

TEST_F(UsageScreenTest, AScreenSavedBeforeThePagesComesBackExactly) {
  screen.TextBackground(kBlue);
  screen.ClrScr();
  screen.TextColor(kYellow);
  screen.GotoXY(30, 12);
  screen.Write("\xDA\xC4 kept \xC4\xBF");
  video.Cell(0, 24) = 0x8F00;
  const VideoMemory before = video;
  WholeScreenBuffer saved{};
  SaveWholeScreen(video, saved);

  keys.Type("x");
  ShowUsage(screen);
  RestoreWholeScreen(video, saved);
  EXPECT_TRUE(video.Cells() == before.Cells());
  // The restore leaves the cursor where the pages left it.
  EXPECT_EQ(console.CursorRow(), 19);
}

// What PrintUsage sends to a console over a temporary file.
std::string Printed(UsageText what, bool terminal) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  if (!file) return {};
  {
    LineConsole console(file, terminal);
    TextScreen out(console);
    PrintUsage(out, what);
    console.Restore();
  }
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

TEST(PrintUsage, TheSamePagesAsTextWithoutAKey) {
  EXPECT_EQ(Printed(UsageText::Pages, false), test::UsageText());
  EXPECT_EQ(Printed(UsageText::WithLongOptions, false), test::HelpText());

  // On a terminal: the same lines with the terminal's line ends, and no escape sequence.
  std::string onTerminal = Printed(UsageText::WithLongOptions, true);
  EXPECT_EQ(onTerminal.find('\x1b'), std::string::npos);
  std::erase(onTerminal, '\r');
  EXPECT_EQ(onTerminal, test::HelpText());
}

}  // namespace
}  // namespace velda
