#include "ui/help_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "screen/full_screen_console.h"
#include "screen/keys.h"
#include "screen/text_screen.h"
#include "screen/video_memory.h"
#include "support/golden_screen.h"
#include "support/scripted_keys.h"
#include "widgets/boxes.h"
#include "widgets/display_world.h"

namespace velda {
namespace {

using test::ExpectAttrs;
using test::ExpectScreen;
using test::Rows;

// A key as the user presses it: an ordinary character, or 0 and a scan code.
struct Key {
  constexpr Key(std::uint8_t c, std::uint8_t s = 0) : ch(c), scan(s) {}
  std::uint8_t ch;
  std::uint8_t scan;
};
constexpr Key Ext(std::uint8_t scan) { return {0, scan}; }

// Keys pressed one by one, each on the screen it was awaited on: the cells at that moment are
// kept, so a test sees every page the user saw. It can also spoil the page area once that is
// taken, so that a page that is not drawn again in full shows it at the next key.
class WatchedKeys : public KeySource {
 public:
  explicit WatchedKeys(VideoMemory& video) : video_(video) {}

  void Press(std::vector<Key> keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }
  void SpoilEachPage() { spoil_ = true; }
  bool Empty() const { return keys_.empty() && !scan_; }
  // The screen as each key found it, in order.
  const std::vector<VideoMemory>& Seen() const { return seen_; }

  int ReadKey() override {
    if (scan_) return std::exchange(scan_, 0);
    if (keys_.empty()) throw ScriptedKeys::ScriptExhausted{};
    const Key key = keys_.front();
    keys_.pop_front();
    seen_.push_back(video_);
    if (spoil_)
      for (int row = 4; row <= 22; ++row)
        for (int col = 1; col <= 78; ++col) video_.Cell(col, row) = 0x4F58;  // 'X' on red
    scan_ = key.scan;
    return key.ch;
  }

 private:
  VideoMemory& video_;
  std::deque<Key> keys_;
  std::uint8_t scan_ = 0;
  bool spoil_ = false;
  std::vector<VideoMemory> seen_;
};

const std::string kFrameTop = "┌" + test::Repeat("─", 78) + "┐";
const std::string kFrameBottom = "└" + test::Repeat("─", 78) + "┘";

// The screen as menu mode shows it when Help is chosen, "░" standing for the dump page.
Rows MenuScreen(const Rows& work) {
  Rows rows{"                            EPROM Emulator QZ-VELDA",
            "",
            "  Help        File           Edit               Option          Quit",
            kFrameTop};
  rows.insert(rows.end(), work.begin(), work.end());
  rows.push_back(kFrameBottom);
  return rows;
}

const Rows kDumpStandIn(19, "│" + test::Repeat("░", 78) + "│");

const Rows kDiagramPage = MenuScreen({
    "│  ┌─────────────────┐ ┌─────────┐         ┌─────────────────┐ ┌─────────┐     │",
    "│  │   ▀     ▀ ▀   ▀ │ │   ▀   ▀ │         │     ▀   ▀   ▀   │ │ ▀ ▀   ▀ │     │",
    "│  │ ▀   ▀ ▀     ▀   │ │ ▀   ▀   │         │ ▀ ▀   ▀   ▀   ▀ │ │     ▀   │     │",
    "│  └─────────────────┘ └─────────┘         └─────────────────┘ └─────────┘     │",
    "│   2764   8x8 Kb                           27512  64x8 Kb                     │",
    "│                                                                              │",
    "│  ┌─────────────────┐ ┌─────────┐         ┌─────────────────┐ ┌─────────┐     │",
    "│  │     ▀   ▀ ▀   ▀ │ │   ▀   ▀ │         │     ▀   ▀   ▀   │ │ ▀   ▀ ▀ │     │",
    "│  │ ▀ ▀   ▀     ▀   │ │ ▀   ▀   │         │ ▀ ▀   ▀   ▀   ▀ │ │   ▀     │     │",
    "│  └─────────────────┘ └─────────┘         └─────────────────┘ └─────────┘     │",
    "│   27128  16x8 Kb                          27010  128x8 Kb                    │",
    "│                                                                              │",
    "│  ┌─────────────────┐ ┌─────────┐                                             │",
    "│  │     ▀   ▀   ▀ ▀ │ │   ▀   ▀ │                                             │",
    "│  │ ▀ ▀   ▀   ▀     │ │ ▀   ▀   │                                             │",
    "│  └─────────────────┘ └─────────┘                                             │",
    "│   27256  32x8 Kb                                                             │",
    "│                                                                              │",
    "│                                                      PgDn : Next page        │",
});

const Rows kUsagePage = MenuScreen({
    "│  Usage : VELDA <filename> <option>                                           │",
    "│  Example                                                                     │",
    "│        VELDA                    ; For menu drive                             │",
    "│        VELDA filename           ; Load binary file                           │",
    "│        VELDA filename -h        ; Load intel hex format file                 │",
    "│        VELDA filenaem -h nnnnn  ; nnnnn = offset address(Hex)                │",
    "│        VELDA filename -s        ; Load Motorola hex format file              │",
    "│  Option :                                                                    │",
    "│        -b                       ; Binary file                                │",
    "│        -h                       ; Intel hex format file                      │",
    "│        -s                       ; Motorola hex format file (s19,s28)         │",
    "│        -e                       ; Load only even byte (Binary file)          │",
    "│        -o                       ; Load only odd byte (Binary file)           │",
    "│        -v                       ; Verify while loading                       │",
    "│        -1,-2,-3                 ; LPT1,LPT2,LPT3                             │",
    "│  if no option appear default :-                                              │",
    "│     - Binary file Type                                                       │",
    "│     - All byte load                                                          │",
    "│     - LPT1 port                                  PgUp : Previous page        │",
});

// A screen of its own, with no renderer, for each case.
struct World {
  VideoMemory video;
  WatchedKeys keys{video};
  FullScreenConsole console{video, keys};
  TextScreen text{console};
  Display display{video, text};

  // Menu mode as it starts an action: its work window, yellow on blue.
  void EnterWorkWindow() {
    text.Window(2, 5, 80, 24);
    text.SetTextAttr(0x1E);
  }

  // The menu screen as Help is chosen from the bar.
  void ShowMenu() {
    text.SetTextAttr(0x0E);
    text.WriteLn("                            EPROM Emulator QZ-VELDA");
    text.SetTextAttr(0x70);
    text.GotoXY(1, 3);
    text.Write("  Help        File           Edit               Option          Quit");
    text.SetTextAttr(0x1F);
    DrawFrame(text, 1, 4, 80, 24);
    // The dump page's place, "░" in every cell, so that a cell a page leaves out shows.
    for (int row = 4; row <= 22; ++row)
      for (int col = 1; col <= 78; ++col) video.Cell(col, row) = 0x13B0;
    ExpectScreen(video, MenuScreen(kDumpStandIn));
    EnterWorkWindow();
  }
};

// A whole page as the user sees it: the desktop frame white on blue round it, the page area
// all yellow on blue, blanks and text alike.
void ExpectPage(const VideoMemory& seen, const Rows& page,
                test::CallSite where = test::CallSite::Here()) {
  ExpectScreen(seen, page, where);
  Rows letters{std::string(80, 'f')};
  for (int row = 5; row <= 23; ++row) letters.push_back("f" + std::string(78, 'y') + "f");
  letters.push_back(std::string(80, 'f'));
  ExpectAttrs(seen, {.y = 4, .width = 80}, {{'f', 0x1F}, {'y', 0x1E}}, letters, where);
}

TEST(HelpPages, TurnWithPgDnAndPgUpAndEachIsDrawnInFull) {
  World w;
  w.ShowMenu();
  const VideoMemory menu = w.video;
  // What a page leaves on the screen is spoilt as soon as its key is pressed: only a page
  // drawn again in full reads right at the next key.
  w.keys.SpoilEachPage();
  w.keys.Press({Ext(kPgDn), Ext(kPgUp), Ext(kPgDn), kEsc});
  ShowHelp(w.display);

  const std::vector<VideoMemory>& seen = w.keys.Seen();
  ASSERT_EQ(seen.size(), 4u);
  ExpectPage(seen[0], kDiagramPage);
  ExpectPage(seen[1], kUsagePage);
  ExpectPage(seen[2], kDiagramPage);
  ExpectPage(seen[3], kUsagePage);
  // The title, the bar and the row below the frame, characters and colours, are never touched.
  for (const VideoMemory& page : seen)
    for (const int row : {0, 1, 2, 24})
      for (int col = 0; col < 80; ++col)
        ASSERT_EQ(page.Cell(col, row), menu.Cell(col, row)) << col + 1 << ", " << row + 1;
  EXPECT_TRUE(w.video.Cells() == menu.Cells());
  EXPECT_EQ(w.text.TextAttr(), 0x1E);
}

TEST(HelpPages, EveryOtherKeyLeavesThePageAsItIs) {
  // "Q" and "I" have the codes of PgDn and PgUp as characters, Alt+] has Esc's as its scan
  // code; none of them turns a page or closes Help.
  const std::vector<Key> others{{'Q'},   {'I'},  {'q'},     {kEnter},    {' '},       {kBackspace},
                                Ext(27), Ext(1), Ext(kUp), Ext(kDown), Ext(kHome), Ext(kEnd)};
  struct Case {
    const char* page;
    std::vector<Key> toReach;
    Key otherPagesTurn;  // the turn of the other page is just another key here
    const Rows& shown;
  };
  for (const Case& c : {Case{"diagrams", {}, Ext(kPgUp), kDiagramPage},
                        Case{"usage", {Ext(kPgDn)}, Ext(kPgDn), kUsagePage}}) {
    SCOPED_TRACE(c.page);
    World w;
    w.ShowMenu();
    w.keys.Press(c.toReach);
    w.keys.Press(others);
    w.keys.Press({c.otherPagesTurn, kEsc});
    ShowHelp(w.display);

    EXPECT_TRUE(w.keys.Empty());
    const std::vector<VideoMemory>& seen = w.keys.Seen();
    ASSERT_EQ(seen.size(), c.toReach.size() + others.size() + 2);
    for (std::size_t i = c.toReach.size(); i < seen.size(); ++i) {
      SCOPED_TRACE(i);
      ExpectPage(seen[i], c.shown);
    }
  }
}

// Every cell its own character and attribute, NUL and blinking ones among them.
void Pattern(VideoMemory& video) {
  for (int i = 0; i < 2000; ++i)
    video.Cells()[i] = static_cast<std::uint16_t>((i * 13 + 5) % 256 << 8 | (i * 7 + 3) % 256);
}

TEST(HelpPages, EscPutsBackEveryCellAndTheAttributeOfTheLastDiagramPage) {
  struct Case {
    const char* keys;
    std::vector<Key> pressed;
    std::uint8_t attrBefore, attrAfter;
  };
  // Page 1 takes the attribute each time it is drawn: once turned back to, it is its own.
  const std::vector<Case> cases{
      {"Esc", {kEsc}, 0x17, 0x17},
      {"PgDn Esc", {Ext(kPgDn), kEsc}, 0x17, 0x17},
      {"PgDn PgUp Esc", {Ext(kPgDn), Ext(kPgUp), kEsc}, 0x17, 0x1E},
      {"PgDn PgUp PgDn Esc", {Ext(kPgDn), Ext(kPgUp), Ext(kPgDn), kEsc}, 0x17, 0x1E},
      {"Esc, blinking", {kEsc}, 0x9F, 0x9F},
      {"PgDn PgUp Esc, blinking", {Ext(kPgDn), Ext(kPgUp), kEsc}, 0x9F, 0x1E},
      {"ignored keys, Esc", {{'Q'}, Ext(kPgUp), Ext(kPgDn), {'I'}, Ext(kPgDn), kEsc}, 0x1E, 0x1E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    World w;
    w.EnterWorkWindow();
    w.text.GotoXY(7, 3);
    w.text.SetCursorType(1, 0);
    Pattern(w.video);
    const VideoMemory before = w.video;
    w.text.SetTextAttr(c.attrBefore);
    w.keys.Press(c.pressed);
    ShowHelp(w.display);

    EXPECT_TRUE(w.keys.Empty());
    for (int i = 0; i < 2000; ++i)
      ASSERT_EQ(w.video.Cells()[i], before.Cells()[i]) << "column " << i % 80 + 1 << ", row "
                                                       << i / 80 + 1;
    EXPECT_EQ(w.text.TextAttr(), c.attrAfter);
    // The cursor stays behind the footer, which ends in the same cell on both pages: window
    // column 71, row 19, that is screen column 72, row 23. Its shape is untouched.
    EXPECT_EQ(w.text.WhereX(), 71);
    EXPECT_EQ(w.text.WhereY(), 19);
    EXPECT_EQ(w.console.CursorCol(), 71);
    EXPECT_EQ(w.console.CursorRow(), 22);
    EXPECT_EQ(w.text.CursorStart(), 1);
    EXPECT_EQ(w.text.CursorEnd(), 0);
    // Still the caller's window: its top-left cell is screen column 2, row 5.
    w.text.GotoXY(1, 1);
    EXPECT_EQ(w.console.CursorCol(), 1);
    EXPECT_EQ(w.console.CursorRow(), 4);
  }
}

}  // namespace
}  // namespace velda
