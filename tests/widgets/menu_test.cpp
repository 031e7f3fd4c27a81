/*
 * Drives the menu bar and the pull-down boxes with scripted keys and compares the characters and
 * attributes they leave in video memory with golden rows. A test queues its keys before the call,
 * because a read from an empty script throws ScriptExhausted instead of waiting. The bar and the
 * pull-down hand back their result through the caller's index, the pull-down also the key that
 * ended it. A pull-down stores its last item in entry 0 of its own table, so a Menus object
 * carries state from one call to the next.
 */
#include "widgets/menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "screen/full_screen_console.h"
#include "screen/keys.h"
#include "support/golden_screen.h"
#include "support/moment_keys.h"
#include "support/scripted_keys.h"
#include "widgets/display_world.h"
#include "widgets/menu_tables.h"

namespace velda {
namespace {

using test::ExpectAttrs;
using test::ExpectScreen;
using test::Repeat;

// Scripted keys that also note how the cursor looked each time one was read.
class WatchedKeys : public ScriptedKeys {
 public:
  int ReadKey() override {
    // Noted before the base class reads, so the look is the one in force while the menu waits, and
    // it is kept even if the read throws. With no console set nothing is noted.
    if (console != nullptr) looks.push_back(console->Look());
    return ScriptedKeys::ReadKey();
  }
  // A negative value stands for an extended key, a positive one for a plain character: -kLeft is
  // the arrow, while 'K' is the letter whose code equals the arrow's scan code.
  void Press(std::initializer_list<int> presses) { test::Press(*this, presses); }
  const FullScreenConsole* console = nullptr;
  std::vector<CursorLook> looks;
};

// The screen as menu mode has it when it shows a menu: the text attribute yellow on blue.
class MenuTest : public testing::Test {
 protected:
  MenuTest() {
    DetectVideo(display);
    // Can only be wired here: keys is declared, and so constructed, before the console that is
    // built on it.
    keys.console = &console;
    text.SetTextAttr(0x1E);
  }
  void Desktop(std::uint8_t ch, std::uint8_t attr) {
    video.Cells().fill(static_cast<std::uint16_t>(attr << 8 | ch));
  }
  bool AllHidden() const {
    for (const CursorLook look : keys.looks)
      if (look != CursorLook::Hidden) return false;
    // False when no key was read at all, so a menu that returns without waiting cannot pass for
    // one that hid the cursor.
    return !keys.looks.empty();
  }

  // Declaration order matters: each of console, text and display is built from members above it.
  VideoMemory video;
  WatchedKeys keys;
  FullScreenConsole console{video, keys};
  TextScreen text{console};
  Display display{video, text};
  Menus menus;
};

// Row 3 as attribute letters with title `highlighted` (0 for none) in white on green.
std::string BarAttrs(int highlighted) {
  struct Title {
    int pos, width;
  };
  // Screen columns counted from 1, with widths: {15, 10} covers columns 15 to 24. They must agree
  // with the positions and text lengths in the main menu table, which the last test checks.
  const Title titles[] = {{3, 9}, {15, 10}, {30, 11}, {49, 11}, {65, 12}};
  std::string row(80, 'e');
  for (int i = 0; i < 5; ++i)
    row.replace(titles[i].pos - 1, titles[i].width, titles[i].width,
                i + 1 == highlighted ? 'h' : 't');
  return row;
}
const test::AttrLegend kBarLegend{{'e', 0x7E}, {'t', 0x70}, {'h', 0x2F}};

const std::string kBarText =
    "     Help        File            Edit              Option           Quit";

using MenuBarTest = MenuTest;

TEST_F(MenuBarTest, DrawsTheBarAndTheDesktopFrameBelowIt) {
  Desktop('.', 0x07);
  keys.Press({kEnter});
  std::uint16_t index = 1;
  // Bar on row 3 across columns 1 to 80, frame from row 4 down to row 24. The final 0 turns
  // opening on arrival off, so the single Enter is what ends the call.
  MenuBar(display, index, 1, 3, 80, 24, menus.MainMenu, 0);

  test::Rows rows{Repeat(".", 80), Repeat(".", 80), kBarText,
                  "┌" + Repeat("─", 78) + "┐"};
  // Rows 5 to 23 are 19 rows; with the four above, the bottom edge and row 25 they make up the
  // full 25. The dots inside show that the frame leaves the desktop within it alone.
  for (int row = 5; row <= 23; ++row) rows.push_back("│" + Repeat(".", 78) + "│");
  rows.push_back("└" + Repeat("─", 78) + "┘");
  rows.push_back(Repeat(".", 80));
  ExpectScreen(video, rows);

  // The bar's blanks took the grey background over the yellow foreground in force.
  ExpectAttrs(video, {.y = 3}, kBarLegend, {BarAttrs(1)});
  test::Rows attrs{Repeat("f", 80)};
  for (int row = 5; row <= 23; ++row) attrs.push_back("f" + Repeat("d", 78) + "f");
  attrs.push_back(Repeat("f", 80));
  ExpectAttrs(video, {.y = 4}, {{'f', 0x1F}, {'d', 0x07}}, attrs);
  ExpectAttrs(video, {.y = 1, .height = 2}, {{'d', 0x07}}, {Repeat("d", 80), Repeat("d", 80)});
  ExpectAttrs(video, {.y = 25}, {{'d', 0x07}}, {Repeat("d", 80)});

  EXPECT_EQ(index, 1);
  // The bar draws in several colours but must hand the caller's text attribute back unchanged.
  EXPECT_EQ(text.TextAttr(), 0x1E);
  EXPECT_TRUE(AllHidden());
  EXPECT_EQ(console.Look(), CursorLook::Normal);
}

struct BarCase {
  const char* what;
  std::uint16_t start;
  // Zero makes every title wait for Enter. With 1 or -1, reaching File (2) or Option (4) ends the
  // call at once, while Help, Edit and Quit still wait for a key.
  std::int16_t openOnArrival;
  std::vector<int> presses;
  std::uint16_t chosen;
};

// Every case uses up its keys exactly: a bar that chose too early leaves some, one that waits
// for a key the case does not give runs out of script.
TEST_F(MenuBarTest, LeftAndRightMoveWithWrapAndOnlyEnterChooses) {
  // Titles count from 1 to 5. In "Quit passed over" Left goes from 1 round to 5, which waits, and
  // the second Left reaches 4, which ends the call with no Enter. The letters 'K' and 'M' are
  // there because they equal the scan codes of Left and Right.
  const BarCase cases[] = {
      {"Enter chooses where the bar starts", 3, 0, {kEnter}, 3},
      {"Left on Help highlights Quit", 1, 0, {-kLeft, kEnter}, 5},
      {"Right on Quit highlights Help", 5, 0, {-kRight, kEnter}, 1},
      {"Right walks the titles", 1, 0, {-kRight, -kRight, -kRight, kEnter}, 4},
      {"Left walks back", 4, 0, {-kLeft, -kLeft, -kLeft, -kLeft, kEnter}, 5},
      {"Esc, Up, Down and letters do nothing", 2, 0,
       {kEsc, -kUp, -kDown, 'K', 'M', 'q', kEsc, kEnter}, 2},
      {"without the switch File and Option wait for Enter", 1, 0,
       {-kRight, -kRight, -kRight, kEnter}, 4},
      {"arriving on Option opens it", 3, 1, {-kRight}, 4},
      {"arriving on File opens it", 3, -1, {-kLeft}, 2},
      {"Help waits, File opens", 5, 1, {-kRight, -kRight}, 2},
      {"Quit waits for Enter", 1, -1, {-kLeft, kEnter}, 5},
      {"Quit passed over, Option opens", 1, -1, {-kLeft, -kLeft}, 4},
      {"starting on a pull-down title opens it at once", 2, 1, {}, 2},
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(c.what);
    Desktop(' ', 0x07);
    for (const int p : c.presses) keys.Press({p});
    std::uint16_t index = c.start;
    ASSERT_NO_THROW(MenuBar(display, index, 1, 3, 80, 24, menus.MainMenu, c.openOnArrival));
    EXPECT_EQ(index, c.chosen);
    // Keys left over would mean the bar returned too early; the loop at the end of the body drains
    // them so that they cannot leak into the next case.
    EXPECT_TRUE(keys.Empty());
    // The chosen title stays highlighted, and only that one.
    ExpectAttrs(video, {.y = 3}, kBarLegend, {BarAttrs(c.chosen)});
    while (!keys.Empty()) keys.ReadKey();
  }
}

TEST_F(MenuBarTest, WithoutTheSwitchAPullDownTitleWaitsForEnter) {
  keys.Press({-kRight});
  std::uint16_t index = 3;
  EXPECT_THROW(MenuBar(display, index, 1, 3, 80, 24, menus.MainMenu, 0),
               ScriptedKeys::ScriptExhausted);
  // The index follows the highlight as it moves, not just on Enter, so it is already 4 when the
  // next read throws.
  EXPECT_EQ(index, 4);
  ExpectAttrs(video, {.y = 3}, kBarLegend, {BarAttrs(4)});
}

using PullDownTest = MenuTest;

// The File pull-down as its menu opens it, over a desktop whose characters show through the
// shadow.
TEST_F(PullDownTest, DrawsTheBoxItsShadowAndTheHelpLine) {
  Desktop('.', 0x1E);
  text.Window(2, 5, 80, 24);
  keys.Press({kEsc});
  std::uint16_t index = 0;
  std::uint8_t key = 0;
  // Box coordinates count within the window set above, whose corner is screen column 2, row 5:
  // columns 13 to 24 and rows 1 to 7 land on screen columns 14 to 25 and rows 5 to 11.
  PullDown(display, index, key, 13, 1, 24, 7, menus.FileMenu, menus.FileMenuHelp);

  const std::string d16 = Repeat(".", 16);
  ExpectScreen(video, {.x = 13, .y = 4, .width = 16},
               {d16, ".┌" + Repeat("─", 10) + "┐...", ".│   Load   │...", ".│   Save   │...",
                ".│   Fill   │...", ".│   Shell  │...", ".│   Exit   │...",
                ".└" + Repeat("─", 10) + "┘...", d16, d16});
  const std::string outside = Repeat("d", 16);
  // The shadow lies two columns to the right from the second row on, and one row below from column
  // 15 to 27. It turns 0x1E into 0x0E, a black background under the same yellow.
  ExpectAttrs(video, {.x = 13, .y = 4, .width = 16},
              {{'d', 0x1E}, {'w', 0x7F}, {'t', 0x70}, {'r', 0x4F}, {'s', 0x0E}},
              {outside, "d" + Repeat("w", 12) + "ddd",
               "dw" + Repeat("r", 10) + "wssd", "dw" + Repeat("t", 10) + "wssd",
               "dw" + Repeat("t", 10) + "wssd", "dw" + Repeat("t", 10) + "wssd",
               "dw" + Repeat("t", 10) + "wssd", "d" + Repeat("w", 12) + "ssd",
               "dd" + Repeat("s", 13) + "d", outside});

  // The help text fills columns 3 to 78 of row 24, 76 cells, and leaves two desktop cells at
  // either end.
  ExpectScreen(video, {.y = 24}, {".. : Load file from disk to VELDA" + Repeat(" ", 45) + ".."});
  ExpectAttrs(video, {.y = 24}, {{'d', 0x1E}, {'h', 0x7E}}, {"dd" + Repeat("h", 76) + "dd"});

  EXPECT_EQ(text.TextAttr(), 0x1E);
  EXPECT_TRUE(AllHidden());
  EXPECT_EQ(console.Look(), CursorLook::Normal);
}

struct PullDownCase {
  const char* what;
  std::vector<int> presses;
  std::uint16_t index;
  // The character that ended the call, or for a sideways arrow its scan code, which reads as 'K'
  // for Left and 'M' for Right.
  std::uint8_t key;
};

TEST_F(PullDownTest, UpAndDownWrapAndOnlyEnterEscAndTheSidewaysArrowsEndIt) {
  const PullDownCase cases[] = {
      {"Esc closes on the first item", {kEsc}, 1, kEsc},
      {"Enter chooses", {-kDown, -kDown, kEnter}, 3, kEnter},
      {"Up on the first item highlights Exit", {-kUp, kEnter}, 5, kEnter},
      {"Down on Exit highlights the first item", {-kUp, -kDown, kEnter}, 1, kEnter},
      {"the letters K and M are no arrows", {'K', 'M', 'k', 'm', 'x', kEsc}, 1, kEsc},
      {"Left ends it with the item highlighted", {-kDown, -kDown, -kLeft}, 3, 'K'},
      {"Right ends it with the item highlighted", {-kDown, -kRight}, 2, 'M'},
  };
  for (const PullDownCase& c : cases) {
    SCOPED_TRACE(c.what);
    // New tables for each case: the second one ends on item 3, and with shared tables the third
    // would open there instead of on the first item.
    Menus fresh;
    Desktop(' ', 0x1E);
    text.Window(2, 5, 80, 24);
    for (const int p : c.presses) keys.Press({p});
    std::uint16_t index = 0;
    std::uint8_t key = 0;
    ASSERT_NO_THROW(
        PullDown(display, index, key, 47, 1, 63, 7, fresh.OptionsMenu, fresh.OptionsMenuHelp));
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(key, c.key);
    EXPECT_TRUE(keys.Empty());
    // The remembered item is kept as a one-digit text, so ending on item 3 leaves "3" in entry 0.
    EXPECT_EQ(fresh.OptionsMenu[0].Text, std::string(1, static_cast<char>('0' + c.index)));
    // The item the pull-down ended on is the one highlighted, whatever ended it: on Enter and
    // Esc it stays so, and the sideways arrows leave the box to be put away.
    test::Rows attrs;
    for (int item = 1; item <= 5; ++item)
      attrs.push_back(Repeat(item == c.index ? "r" : "t", 15));
    // After Left or Right no item is expected in the highlight colour: for index 3, attrs[2] is
    // plain again, although the index still names that item.
    if (c.key == 'K' || c.key == 'M') attrs[c.index - 1] = Repeat("t", 15);
    ExpectAttrs(video, {.x = 49, .y = 6, .width = 15}, {{'t', 0x70}, {'r', 0x4F}}, attrs);
    ExpectScreen(video, {.x = 3, .y = 24, .width = 76}, {fresh.OptionsMenuHelp[c.index]});
    while (!keys.Empty()) keys.ReadKey();
  }
}

TEST_F(PullDownTest, ReopensOnTheItemItWasLeftOn) {
  text.Window(2, 5, 80, 24);
  std::uint16_t index = 0;
  std::uint8_t key = 0;
  // Exit chosen: the next opening starts on Exit.
  keys.Press({-kUp, kEnter});
  PullDown(display, index, key, 13, 1, 24, 7, menus.FileMenu, menus.FileMenuHelp);
  EXPECT_EQ(index, 5);
  keys.Press({kEnter});
  // Enter is the only key given, so getting 5 again proves that the box opened on Exit.
  PullDown(display, index, key, 13, 1, 24, 7, menus.FileMenu, menus.FileMenuHelp);
  EXPECT_EQ(index, 5);

  // Left sideways from Fill: remembered as well.
  keys.Press({-kDown, -kDown, -kDown, -kLeft});
  // Opens on Exit, so the three Downs run from 5 through 1 and 2 to 3.
  PullDown(display, index, key, 13, 1, 24, 7, menus.FileMenu, menus.FileMenuHelp);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(key, 'K');
  keys.Press({kEsc});
  PullDown(display, index, key, 13, 1, 24, 7, menus.FileMenu, menus.FileMenuHelp);
  EXPECT_EQ(index, 3);
  // Fill is item 3, on row 4 of the window and so on screen row 8.
  ExpectScreen(video, {.x = 15, .y = 8, .width = 10}, {"   Fill   "});
  ExpectAttrs(video, {.x = 15, .y = 8, .width = 10}, {{'r', 0x4F}}, {Repeat("r", 10)});

  // Each table remembers its own.
  EXPECT_EQ(menus.OptionsMenu[0].Text, "1");
}

// A shorter help line covers the whole of a longer one before it.
TEST_F(PullDownTest, TheHelpLineFollowsTheHighlight) {
  Desktop('.', 0x1E);
  text.Window(2, 5, 80, 24);
  // The highlight goes 1, 2, 3, 2, 1, so the first item's help must be back, with no remains of
  // the others in its padding.
  keys.Press({-kDown, -kDown, -kUp, -kUp, kEsc});
  std::uint16_t index = 0;
  std::uint8_t key = 0;
  PullDown(display, index, key, 47, 1, 63, 7, menus.OptionsMenu, menus.OptionsMenuHelp);
  ExpectScreen(video, {.y = 24},
               {".. : Press enter to select LPT1,LPT2,LPT3" + Repeat(" ", 37) + ".."});
}

TEST(MenuTables, HoldTheMenusAsAtStart) {
  const Menus menus;
  EXPECT_EQ(menus.MainMenu[0].Pos, 5);
  EXPECT_EQ(menus.MainMenu[0].Text, " * * ");
  // The titles span columns 3-11, 15-24, 30-40, 49-59 and 65-76.
  const int spans[][2] = {{3, 11}, {15, 24}, {30, 40}, {49, 59}, {65, 76}};
  for (int i = 1; i <= 5; ++i) {
    // For File, 15 plus 10 characters less 1 gives column 24. A title changed in length or place
    // also needs new golden values in BarAttrs and kBarText.
    EXPECT_EQ(menus.MainMenu[i].Pos, spans[i - 1][0]);
    EXPECT_EQ(menus.MainMenu[i].Pos + menus.MainMenu[i].Text.size() - 1,
              static_cast<std::size_t>(spans[i - 1][1]));
  }
  // Items fill the inside of their boxes exactly, on rows 2 to 6; help lines are padded.
  for (const auto* table : {&menus.FileMenu, &menus.OptionsMenu}) {
    EXPECT_EQ((*table)[0].Pos, 5);
    EXPECT_EQ((*table)[0].Text, "1");
    // Row 1 of the box is its top edge, so the first item sits on row 2 and the fifth on row 6,
    // just above the bottom edge on row 7.
    for (int i = 1; i <= 5; ++i) EXPECT_EQ((*table)[i].Pos, i + 1);
  }
  for (int i = 1; i <= 5; ++i) {
    // Ten characters fill the cells between the edges at columns 13 and 24; the options box, 47 to
    // 63, leaves 15. A shorter text would leave part of the highlight bar missing.
    EXPECT_EQ(menus.FileMenu[i].Text.size(), 10u);
    EXPECT_EQ(menus.OptionsMenu[i].Text.size(), 15u);
    EXPECT_EQ(menus.FileMenuHelp[i].size(), 76u);
    EXPECT_EQ(menus.OptionsMenuHelp[i].size(), 76u);
  }
}

}  // namespace
}  // namespace velda
