// The golden-screen helper: a check that passed on a wrong screen would hide every fault
// behind it, so each kind of difference must fail, and a tmux pane must read back as the PC
// attributes the program meant.
#include "support/golden_screen.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace velda::test {
namespace {

void Put(VideoMemory& video, int x, int y, const std::string& text, std::uint8_t attr) {
  for (std::size_t i = 0; i < text.size(); ++i)
    video.Cell(x - 1 + static_cast<int>(i), y - 1) =
        static_cast<std::uint16_t>(attr << 8 | static_cast<std::uint8_t>(text[i]));
}

TEST(GoldenScreen, PassesOnTheScreenItDescribes) {
  VideoMemory video;
  Put(video, 1, 2, " Loading...", 0x87);
  Put(video, 11, 6, "\xC9\xCD\xBB", 0x1E);  // a frame in CP437
  ExpectScreen(video, {"", " Loading...", "", "", "", "          \u2554\u2550\u2557"});
  ExpectScreen(video, {.x = 11, .y = 6, .width = 4}, {"\u2554\u2550\u2557"});
  ExpectScreen(video, {.y = 3, .height = 2}, {});
  ExpectAttrs(video, {.y = 2, .width = 12}, {{'n', 0x07}, {'b', 0x87}}, {"bbbbbbbbbbbn"});
}

// A failure names the test's own line, not the helper's.
TEST(GoldenScreen, FailureIsReportedAtTheCallersLine) {
  VideoMemory video;
  ::testing::TestPartResultArray results;
  int line = 0;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    line = __LINE__ + 1;
    ExpectScreen(video, {"x"});
    ExpectAttrs(video, {.width = 1}, {{'b', 0x87}}, {"b"});
  }
  ASSERT_EQ(results.size(), 2);
  for (int i = 0; i < results.size(); ++i) {
    EXPECT_STREQ(results.GetTestPartResult(i).file_name(), __FILE__);
    EXPECT_EQ(results.GetTestPartResult(i).line_number(), line + i);
  }
}

TEST(GoldenScreen, EveryKindOfDifferenceFails) {
  VideoMemory video;
  Put(video, 1, 1, "abc", 0x07);
  Put(video, 5, 20, "stray", 0x07);
  Put(video, 1, 3, std::string(1, '\0'), 0x07);
  EXPECT_NONFATAL_FAILURE(ExpectScreen(video, {"abd"}), "row   1 expected |abd");
  // Rows the golden leaves out must be blank, and a NUL is not a blank.
  EXPECT_NONFATAL_FAILURE(ExpectScreen(video, {"abc", "", "\u2400"}), "actual |    stray");
  EXPECT_NONFATAL_FAILURE(ExpectScreen(video, {.height = 3}, {"abc"}), "actual |\u2400");
  // Text given past the area is the test's mistake, not a pass.
  EXPECT_NONFATAL_FAILURE(ExpectScreen(video, {.width = 2}, {"abc"}), "3 cells for an area 2");
  EXPECT_NONFATAL_FAILURE(ExpectScreen(video, {.y = 25}, {"", ""}), "does not fit");
  EXPECT_NONFATAL_FAILURE(ExpectAttrs(video, {.width = 3}, {{'n', 0x07}}, {"nnx"}),
                          "no letter 'x'");
  EXPECT_NONFATAL_FAILURE(ExpectAttrs(video, {.width = 3}, {{'n', 0x07}}, {"nn"}),
                          "cover 2 cells of an area 3 wide");
  Put(video, 2, 1, "b", 0x1E);
  EXPECT_NONFATAL_FAILURE(ExpectAttrs(video, {.width = 3}, {{'n', 0x07}}, {"nnn"}),
                          "actual |n?n| column 2 0x1E;");
}

struct PaneCase {
  const char* name;
  std::string capture;  // as capture-pane -p -e prints it
  std::vector<std::string> text;
  std::vector<std::string> attrs;  // legend letters, first row's cells
};

TEST(GoldenScreen, TmuxPaneReadsBackAsPcAttributes) {
  const AttrLegend legend{{'n', 0x07}, {'b', 0x87}, {'y', 0x06}, {'Y', 0x1E},
                          {'Z', 0x4E}, {'r', 0x70}, {'k', 0x04}, {'w', 0x0F}};
  const PaneCase cases[] = {
      // Attributes carry on across lines, as tmux writes them.
      {"blink", "\x1b[5m Loading...\nnext", {" Loading...", "next"}, {"bbbbbbbbbbb", "bbbb"}},
      {"reset in pieces", "\x1b[5mx\x1b[0m\x1b[39m\x1b[49my", {"xy"}, {"bn"}},
      // BIOS numbers blue 1 and red 4, ANSI the other way round.
      {"colours", "\x1b[33m\x1b[40my\x1b[1;44mY\x1b[0;93;41mZ\x1b[0;31mk", {"yYZk"}, {"yYZk"}},
      {"reverse", "\x1b[7mr\x1b[27mn", {"rn"}, {"rn"}},
      {"bold", "\x1b[1mw\x1b[22mn", {"wn"}, {"wn"}},
      {"256 colours", "\x1b[38;5;3;48;5;0my\x1b[38;5;15mw", {"yw"}, {"yw"}},
      {"frame glyphs", "\x1b[5m\u2554\u2550\u2557", {"\u2554\u2550\u2557"}, {"bbb"}},
  };
  for (const PaneCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreenImage pane = ScreenImage::OfPane(c.capture);
    ExpectScreen(pane, c.text);
    for (std::size_t row = 0; row < c.attrs.size(); ++row)
      ExpectAttrs(pane, {.y = static_cast<int>(row) + 1, .width = static_cast<int>(c.attrs[row].size())},
                  legend, {c.attrs[row]});
  }
}

}  // namespace
}  // namespace velda::test
