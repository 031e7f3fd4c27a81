#include "ui/usage_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/colours.h"
#include "screen/full_screen_console.h"
#include "support/golden_screen.h"
#include "support/scripted_keys.h"
#include "support/usage_golden.h"

namespace velda {
namespace {

using test::ExpectAttrs;
using test::ExpectScreen;

std::vector<std::string> Strings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

TEST(UsageText, UsageScreenHasEveryLineAndHelpPageTheShortText) {
  EXPECT_EQ(Strings(UsageScreenLines()), test::kUsageRows);
  EXPECT_EQ(UsageScreenLines()[7].size(), 79u);  // the longest still fits without a wrap

  // Without the LPT2 example, the empty lines, "-?" and the offset note.
  std::vector<std::string> help;
  for (const int row : {1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17, 21, 22, 23, 24})
    help.push_back(test::kUsageRows[row - 1]);
  EXPECT_EQ(Strings(HelpPageLines()), help);
}

struct DiagramTest : testing::Test {
  VideoMemory video;
  ScriptedKeys keys;
  FullScreenConsole console{video, keys};
  TextScreen screen{console};
};

TEST_F(DiagramTest, EachBitHasItsColumnAndOneMeansUp) {
  struct Case {
    std::uint16_t pattern;
    test::Rows rows;  // from column 3, row 1: a diagram at column 5, row 2
  };
  const std::vector<Case> cases{
      {0x800, {"┌─────────────────┐ ┌─────────┐",
               "│ ▀               │ │         │",
               "│   ▀ ▀ ▀ ▀ ▀ ▀ ▀ │ │ ▀ ▀ ▀ ▀ │",
               "└─────────────────┘ └─────────┘"}},
      {0x010, {"┌─────────────────┐ ┌─────────┐",
               "│               ▀ │ │         │",
               "│ ▀ ▀ ▀ ▀ ▀ ▀ ▀   │ │ ▀ ▀ ▀ ▀ │",
               "└─────────────────┘ └─────────┘"}},
      {0x008, {"┌─────────────────┐ ┌─────────┐",
               "│                 │ │ ▀       │",
               "│ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ │ │   ▀ ▀ ▀ │",
               "└─────────────────┘ └─────────┘"}},
      {0x001, {"┌─────────────────┐ ┌─────────┐",
               "│                 │ │       ▀ │",
               "│ ▀ ▀ ▀ ▀ ▀ ▀ ▀ ▀ │ │ ▀ ▀ ▀   │",
               "└─────────────────┘ └─────────┘"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    screen.ClrScr();
    DrawTypeDiagram(screen, c.pattern, 5, 2);
    ExpectScreen(video, {.x = 3, .y = 1, .width = 31}, c.rows);
    // The label goes 18 columns left of here and a row lower.
    EXPECT_EQ(screen.WhereX(), 22);
    EXPECT_EQ(screen.WhereY(), 4);
  }
}

TEST_F(DiagramTest, DiagramsStandInTheWindowInItsColours) {
  // The Help page's work window, yellow on blue.
  screen.Window(2, 5, 80, 24);
  screen.TextBackground(kBlue);
  screen.ClrScr();
  screen.TextColor(kYellow);
  DrawTypeDiagrams(screen);

  ExpectScreen(video, {.x = 2, .y = 5}, test::kDiagramRows);
  // Every cell drawn yellow on blue, the labels' blanks included; the rest of the window blue
  // as cleared.
  test::Rows letters;
  for (const std::string& row : test::kDiagramRows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if ((row[i] & 0xC0) == 0x80) continue;  // inside a glyph
      line += row[i] == ' ' ? 'b' : 'y';
    }
    line.resize(79, 'b');
    letters.push_back(line);
  }
  struct Label {
    int row, col, length;  // in the area, from 0
  };
  for (const Label label : {Label{4, 3, 13}, Label{4, 43, 14}, Label{10, 3, 14},
                            Label{10, 43, 15}, Label{16, 3, 14}})
    letters[label.row].replace(label.col, label.length, label.length, 'y');
  ExpectAttrs(video, {.x = 2, .y = 5, .width = 79}, {{'y', 0x1E}, {'b', 0x17}}, letters);
  // Nothing outside the window.
  ExpectAttrs(video, {.x = 1, .y = 1, .width = 80, .height = 4}, {{'n', 0x07}},
              test::Rows(4, std::string(80, 'n')));
  ExpectAttrs(video, {.x = 1, .y = 5, .width = 1}, {{'n', 0x07}}, test::Rows(20, "n"));
}

}  // namespace
}  // namespace velda
