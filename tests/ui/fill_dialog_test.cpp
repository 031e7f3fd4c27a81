// The Fill dialog over the simulated emulator, driven by scripted keys.
#include "ui/fill_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/golden_screen.h"
#include "support/scripted_keys.h"
#include "tests/ui/dialog_world.h"

namespace velda {
namespace {

using test::Repeat;
using test::ExpectAttrs;
using test::ExpectScreen;

class FillDialogTest : public test::DialogTest {
 protected:
  FillDialogTest() { video.Cells().fill(0x1F00 | '.'); }

  void Run(const std::string& typed) {
    keys.Type(typed);
    const auto before = video.Cells();
    FillDialog(FillWorld{display, settings, Claim()});
    EXPECT_TRUE(keys.Empty());
    // The screen under the box comes back exactly; the text background is blue.
    EXPECT_TRUE(video.Cells() == before) << "screen not restored";
    EXPECT_EQ(text.TextAttr() & 0x70, 0x10);
  }
  long Count(std::uint8_t value) { return std::count(memory.begin(), memory.end(), value); }
  // Row 12 inside the frame (columns 35 to 66, trailing blanks dropped) as the last fill left it.
  std::string DataRow() { return dataRow_; }
  void WatchDataRow() {
    afterOperation = [this] {
      const test::ScreenImage image = test::ScreenImage::Of(video);
      dataRow_.clear();
      for (int x = 35; x <= 66; ++x) dataRow_ += image.At(x, 12).glyph;
      dataRow_.erase(dataRow_.find_last_not_of(' ') + 1);
    };
  }

 private:
  std::string dataRow_;
};

// The first turn comes at the 127th byte; at the 639th the count goes back to 126, so after the
// first round each turn of four takes 513 bytes.
TEST_F(FillDialogTest, SpinnerTurnsFromThe127thByteAndWrapsAtThe639th) {
  FillSpinner spinner;
  std::vector<std::pair<int, char>> shown;
  for (int n = 1; n <= 1200; ++n)
    if (const char c = spinner.Step()) shown.emplace_back(n, c);
  const std::vector<std::pair<int, char>> expected = {
      {127, '-'}, {255, '/'}, {383, '|'}, {511, '\\'},
      {640, '-'}, {768, '/'}, {896, '|'}, {1024, '\\'}, {1153, '-'}};
  EXPECT_EQ(shown, expected);
}

TEST_F(FillDialogTest, BoxAsDrawnBeforeTheFirstKey) {
  EXPECT_THROW(FillDialog(FillWorld{display, settings, Claim()}), ScriptedKeys::ScriptExhausted);
  ExpectScreen(video, {.x = 31, .y = 8, .width = 41},
               {Repeat(".", 41),
                ". ╔" + Repeat("═", 11) + "    FILL    " + Repeat("═", 10) + "╗ ...",
                ". ║ Start Address : " + Repeat(" ", 16) + "║ ...",
                ". ║" + Repeat(" ", 33) + "║ ...",
                ". ║" + Repeat(" ", 33) + "║ ...",
                ". ╚" + Repeat("═", 33) + "╝ ...",
                ".." + Repeat(".", 39)});
  // Light grey box, white frame, yellow on cyan title, yellow prompt and blanks inside, black
  // shadow.
  const std::string inside = "dff" + Repeat("y", 33) + "ffssd";
  ExpectAttrs(video, {.x = 31, .y = 9, .width = 41},
              {{'d', 0x1F}, {'f', 0x7F}, {'t', 0x3E}, {'y', 0x7E}, {'s', 0x0F}},
              {"d" + Repeat("f", 13) + Repeat("t", 12) + Repeat("f", 12) + "ddd", inside, inside,
               inside, "d" + Repeat("f", 37) + "ssd", "dd" + Repeat("s", 38) + "d"});
}

TEST_F(FillDialogTest, FillsTheRangeAndShowsItsProgress) {
  const struct {
    const char* what;
    std::string keys;
    std::int32_t start;
    long count;
    std::uint8_t value;
    std::string dataRow;  // from column 35
  } cases[] = {
      {"256 bytes", "100\r1FF\r55\r", 0x100, 256, 0x55, "Data     : 55 ... /"},
      {"one byte", "5\r5\r7\r", 5, 1, 0x07, "Data     : 7 ..."},
      {"all memory", "0\r1FFFF\rA5\r", 0, kEmulatorSize, 0xA5, "Data     : A5 ... /"},
      {"empty value", "10\r1F\r\r", 0x10, 16, 0x00, "Data     :  ..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(memory.begin(), memory.end(), 0xFF);
    settings.RedrawView = false;
    WatchDataRow();
    Run(c.keys + "\x1B");
    EXPECT_EQ(Count(c.value), c.count);
    EXPECT_EQ(memory[c.start], c.value);
    EXPECT_EQ(memory[c.start + c.count - 1], c.value);
    if (c.start > 0) {
      EXPECT_EQ(memory[c.start - 1], 0xFF);
    }
    EXPECT_EQ(settings.ViewAddress, c.start);
    EXPECT_TRUE(settings.RedrawView);
    EXPECT_EQ(DataRow(), c.dataRow);
    EXPECT_EQ(console.Bells(), 0);
  }
}

TEST_F(FillDialogTest, RangeRules) {
  const struct {
    const char* what;
    std::string keys;
    int bells;
    long filled;  // bytes of 0x77 written
    bool redraw;
  } cases[] = {
      {"end cut to 1FFFF with a bell", "1FFF0\r20000\r77\r\x1B", 1, 16, true},
      {"start above end", "300\r200\rx\x1B", 3, 0, false},
      {"both 20000: cut, then the range error", "20000\r20000\r\x1B", 4, 0, false},
      {"Esc at the range error", "2\r1\r\x1B", 3, 0, false},
      {"Esc at the value", "100\r1FF\r\x1B", 0, 0, false},
      {"Esc at the end", "100\r\x1B", 0, 0, false},
      {"G is refused in the value, which fills with 0", "7\r7\rG\r\x1B", 1, 0, true},
      {"two ranges, then Esc", "1\r1\r77\r2\r3\r77\r\x1B", 0, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(memory.begin(), memory.end(), 0xFF);
    settings.RedrawView = false;
    settings.ViewAddress = 0x4200;
    const int bellsBefore = console.Bells();
    Run(c.keys);
    EXPECT_EQ(console.Bells() - bellsBefore, c.bells);
    EXPECT_EQ(Count(0x77), c.filled);
    EXPECT_EQ(settings.RedrawView, c.redraw);
    if (!c.redraw) {
      EXPECT_EQ(settings.ViewAddress, 0x4200);
    }
  }
}

TEST_F(FillDialogTest, RangeErrorShowsAndTheNextRangeStartsEmpty) {
  keys.Type("300\r200\r");
  EXPECT_THROW(FillDialog(FillWorld{display, settings, Claim()}), ScriptedKeys::ScriptExhausted);
  ExpectScreen(video, {.x = 35, .y = 10, .width = 32},
               {"Start Address : 300", "End Address   : 200", "Range error press any key..."});
  keys.Type("300\r200\r ");
  video.Cells().fill(0x1F00 | '.');
  EXPECT_THROW(FillDialog(FillWorld{display, settings, Claim()}), ScriptedKeys::ScriptExhausted);
  // After the key the fields are blank again and the start is asked for.
  ExpectScreen(video, {.x = 35, .y = 10, .width = 32}, {"Start Address :", "", ""});
}

TEST_F(FillDialogTest, TheLastStartIsTheViewAddress) {
  Run("1000\r10FF\r1\r2000\r20FF\r2\r\x1B");
  EXPECT_EQ(settings.ViewAddress, 0x2000);
  EXPECT_EQ(memory[0x10FF], 1);
  EXPECT_EQ(memory[0x2000], 2);
  EXPECT_EQ(claims, 2);  // the port is claimed for each fill, not for the typing
}

}  // namespace
}  // namespace velda
