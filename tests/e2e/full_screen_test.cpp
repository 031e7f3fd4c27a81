// The program's full screen in a real terminal (tmux): the usage screen, menu mode over the
// simulated emulator on an image of the test's own, and the terminal left as found however the
// program ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_velda.h"
#include "support/golden_screen.h"
#include "support/long_path.h"
#include "support/shell_words.h"
#include "support/tmux_terminal.h"
#include "support/usage_golden.h"
#include "terminal/expect_image.h"

namespace velda::e2e {
namespace {

namespace fs = std::filesystem;
using test::Quoted;
using test::Trimmed;
using test::Repeat;
using test::ExpectAttrs;
using test::ExpectImage;
using test::ExpectScreen;
using test::ScreenImage;

// A row of the desktop: the text inside the frame, padded to its width.
std::string Framed(const std::string& inside) {
  std::string row = inside;
  int cells = 0;  // UTF-8: count the characters, not the bytes
  for (const unsigned char c : row) cells += (c & 0xC0) != 0x80;
  return "│" + row + std::string(78 - cells, ' ') + "│";
}

// The image of the simulated emulator: a text the dump page must show at address 0, then each
// byte its own low address bits, so every byte value 0 to FF appears on the first page.
std::string ImageBytes() {
  std::string bytes(0x20000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i & 0xFF);
  bytes.replace(0, 16, "VELDA test image");
  return bytes;
}

const std::string kTitle = std::string(28, ' ') + "EPROM Emulator QZ-VELDA";
const std::string kBar =
    "     Help        File            Edit              Option           Quit";
const std::string kFrameTop = "┌" + Repeat("─", 78) + "┐";
const std::string kFrameBottom = "└" + Repeat("─", 78) + "┘";
const std::string kPortRow = " LPT1  simulated emulator";
// Row 25 with the keys of the moment at its right, as the bar and the help pages give them.
const std::string kBarRow =
    kPortRow + std::string(22, ' ') + "←→ Select  Enter Open  Quit ends";
const std::string kHelpRow = kPortRow + std::string(30, ' ') + "PgDn PgUp Page  Esc Back";

// The main screen over the prepared image: the dump page of address 0.
const test::Rows kMainScreen{
    kTitle,
    "",
    kBar,
    kFrameTop,
    Framed("       0  1  2  3  4  5  6  7  - 8  9  A  B  C  D  E  F         ASCII"),
    Framed(std::string(78, '-')),
    Framed("  0000 56 45 4C 44 41 20 74 65 - 73 74 20 69 6D 61 67 65    VELDA test image"),
    Framed("  0010 10 11 12 13 14 15 16 17 - 18 19 1A 1B 1C 1D 1E 1F    ................"),
    Framed("  0020 20 21 22 23 24 25 26 27 - 28 29 2A 2B 2C 2D 2E 2F     !\"#$%&'()*+,-./"),
    Framed("  0030 30 31 32 33 34 35 36 37 - 38 39 3A 3B 3C 3D 3E 3F    0123456789:;<=>?"),
    Framed("  0040 40 41 42 43 44 45 46 47 - 48 49 4A 4B 4C 4D 4E 4F    @ABCDEFGHIJKLMNO"),
    Framed("  0050 50 51 52 53 54 55 56 57 - 58 59 5A 5B 5C 5D 5E 5F    PQRSTUVWXYZ[\\]^_"),
    Framed("  0060 60 61 62 63 64 65 66 67 - 68 69 6A 6B 6C 6D 6E 6F    `abcdefghijklmno"),
    Framed("  0070 70 71 72 73 74 75 76 77 - 78 79 7A 7B 7C 7D 7E 7F    pqrstuvwxyz{|}~⌂"),
    Framed("  0080 80 81 82 83 84 85 86 87 - 88 89 8A 8B 8C 8D 8E 8F    ................"),
    Framed("  0090 90 91 92 93 94 95 96 97 - 98 99 9A 9B 9C 9D 9E 9F    ................"),
    Framed("  00A0 A0 A1 A2 A3 A4 A5 A6 A7 - A8 A9 AA AB AC AD AE AF    ................"),
    Framed("  00B0 B0 B1 B2 B3 B4 B5 B6 B7 - B8 B9 BA BB BC BD BE BF    ................"),
    Framed("  00C0 C0 C1 C2 C3 C4 C5 C6 C7 - C8 C9 CA CB CC CD CE CF    ................"),
    Framed("  00D0 D0 D1 D2 D3 D4 D5 D6 D7 - D8 D9 DA DB DC DD DE DF    ................"),
    Framed("  00E0 E0 E1 E2 E3 E4 E5 E6 E7 - E8 E9 EA EB EC ED EE EF    ................"),
    Framed("  00F0 F0 F1 F2 F3 F4 F5 F6 F7 - F8 F9 FA FB FC FD FE FF    ................"),
    Framed(""),
    kFrameBottom,
    kBarRow,
};

// Letters of the attribute rows below.
const test::AttrLegend kColours{
    {'y', 0x0E},  // the title: yellow on black
    {'w', 0x0F},  // the rest of the top rows
    {'e', 0x7E},  // the bar between its titles
    {'t', 0x70},  // a bar title
    {'h', 0x2F},  // the highlighted title: white on green
    {'f', 0x1F},  // the desktop frame
    {'b', 0x1E},  // the dump page's text
    {'a', 0x17},  // its addresses
    {'x', 0x13},  // its bytes
    {'d', 0x08},  // row 25: dim
    {'p', 0x7F},  // a pull-down's box
    {'s', 0x4F},  // its selected item
    {'i', 0x70},  // its other items
    {'Y', 0x0E},  // shadow over yellow text
    {'c', 0x03},  // shadow over the bytes
};

// The bar's attributes with the title at `highlighted` (1 to 5) lit.
std::string BarAttrs(int highlighted) {
  std::string bar(80, 'e');
  const std::pair<int, int> titles[] = {{3, 9}, {15, 10}, {30, 11}, {49, 11}, {65, 12}};
  for (int i = 0; i < 5; ++i)
    bar.replace(titles[i].first - 1, titles[i].second, titles[i].second,
                i + 1 == highlighted ? 'h' : 't');
  return bar;
}

test::Rows MainAttrs() {
  test::Rows rows{Repeat("y", 51) + Repeat("w", 29), Repeat("w", 80), BarAttrs(1),
                  Repeat("f", 80), "f" + Repeat("b", 70) + Repeat("f", 9),
                  "f" + Repeat("b", 78) + "f"};
  for (int row = 7; row <= 22; ++row)
    rows.push_back("f" + Repeat("a", 7) + Repeat("x", 50) + Repeat("b", 19) + Repeat("f", 3));
  rows.push_back(Repeat("f", 80));
  rows.push_back(Repeat("f", 80));
  rows.push_back(Repeat("d", 80));
  return rows;
}

class FullScreen : public testing::Test, protected test::TmuxTerminal {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velda-full-XXXXXX";
    dir_ = mkdtemp(pattern);
    fs::create_directories(dir_ + "/run");
    fs::create_directories(dir_ + "/state/velda");
    WriteAll(dir_ + "/state/velda/lpt1.rom", ImageBytes());
    Open(dir_ + "/tmux");
  }
  void TearDown() override {
    Stop();
    fs::remove_all(dir_);
  }

  // Velda in an 80x25 pane (paneRows_ high) of a tmux server of its own, "BEFORE" the user's
  // text on the screen. env: assignments for velda; before: commands of the shell before it
  // starts velda.
  void Start(const std::string& args, const std::string& term = "screen-256color",
             const std::string& env = "", const std::string& before = "") {
    const std::string velda = env + "TERM=" + term + " VELDA_SIMULATE=1 XDG_STATE_HOME=" +
                              Quoted(dir_ + "/state") + " " + Quoted(VELDA_EXE) + " " + args;
    // In the test's own folder, so that what velda writes there is the test's alone.
    ASSERT_TRUE(TmuxTerminal::Start(
        {.command = velda, .before = before, .greeting = "BEFORE", .folder = dir_ + "/run",
         .rows = paneRows_}));
  }
  void StartMenu(const std::string& term = "screen-256color", const std::string& env = "",
                 const std::string& before = "") {
    Start("", term, env, before);
    ASSERT_TRUE(Shows("EPROM Emulator QZ-VELDA")) << Capture();
    ASSERT_TRUE(Shows("0000 56 45 4C 44")) << Capture();
  }

  // Until the pane, rows high, shows the screen given, characters and the background of every
  // cell as ExpectImage compares them; then compared once more, to report what differs.
  void PaneBecomes(int rows, const ScreenImage& expected, test::CallSite where =
                                                              test::CallSite::Here()) {
    const auto same = [&] {
      const ScreenImage pane = Pane(80, rows);
      for (int y = 1; y <= expected.Rows(); ++y)
        for (int x = 1; x <= expected.Cols(); ++x) {
          const test::ScreenCell &is = pane.At(x, y), &wanted = expected.At(x, y);
          const std::uint8_t mask = wanted.glyph == " " ? 0x70 : 0xFF;
          if (is.glyph != wanted.glyph || (is.attr & mask) != (wanted.attr & mask)) return false;
        }
      return true;
    };
    Until(same);
    ExpectImage(Pane(80, rows), expected, where);
  }
  // Until the pane, without colours, is in reverse video exactly where the rows say 'r'; then
  // compared once more, to report what differs.
  void ReversedBecomes(const test::Rows& reversed,
                       test::CallSite where = test::CallSite::Here()) {
    Until([&] { return test::ShowsReversed(Pane(), reversed); });
    test::ExpectReversed(Pane(), reversed, where);
  }
  // The cursor as tmux tells it, "x y visible", from 0; with up, one row higher.
  std::string CursorNow() { return Format("#{cursor_x} #{cursor_y} #{cursor_flag}"); }
  static std::string OneRowUp(const std::string& cursor) {
    std::istringstream fields(cursor);
    int x = 0, y = 0, visible = 0;
    fields >> x >> y >> visible;
    return std::to_string(x) + " " + std::to_string(y - 1) + " " + std::to_string(visible);
  }

  // File > Load from the main screen, up to the box's first prompt.
  void OpenLoadBox() {
    Keys({"Right", "Enter"});
    ASSERT_TRUE(Shows("Load file from disk to VELDA")) << Capture();
    Keys({"Enter"});
    ASSERT_TRUE(Shows(" FILE NAME :")) << Capture();
  }
  // From the Load box's address prompt (" Start Address :" or " Offset    : "): loads at 0 or
  // with offset 0, closes the box and the File menu, and once the dump page shows dump, quits;
  // velda ends well, the terminal as found.
  void LoadAtZeroAndQuit(const std::string& dump, const std::string& prompt = " Start Address :") {
    ASSERT_TRUE(Shows(prompt)) << Capture();
    Keys({"Enter"});
    // A good load clears the box's window for the next name.
    ASSERT_TRUE(Lacks(prompt)) << Capture();
    Keys({"Enter"});
    ASSERT_TRUE(Lacks(" LOAD FILE ")) << Capture();
    Keys({"Escape"});
    ASSERT_TRUE(Shows(dump)) << Capture();
    Keys({"Left", "Left", "Enter"});
    EXPECT_EQ(Finish().status, 0);
    ExpectModesAsFound();
  }

  // Until row y (from 1) reads the text; the keys go through tmux and velda at their own pace.
  bool RowIs(int y, const std::string& text) {
    return Until([&] { return ScreenImage::OfPane(Capture()).Text(y) == Trimmed(text); });
  }

  // The first process under root (a child, or a child's child...) that runs exe; 0 when none.
  static pid_t Descendant(pid_t root, const std::string& exe) {
    std::istringstream children(ReadAll("/proc/" + std::to_string(root) + "/task/" +
                                        std::to_string(root) + "/children"));
    for (pid_t child = 0; children >> child;) {
      std::error_code ec;
      if (fs::equivalent("/proc/" + std::to_string(child) + "/exe", exe, ec)) return child;
      if (const pid_t below = Descendant(child, exe)) return below;
    }
    return 0;
  }
  // Field n (from 3, the state) of a process's /proc stat line; empty when there is no such
  // process.
  static std::string StatField(pid_t pid, int n) {
    const std::string line = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = line.rfind(')');
    std::istringstream fields(paren == std::string::npos ? "" : line.substr(paren + 1));
    std::string field;
    for (int i = 3; i <= n && fields >> field;) ++i;
    return field;
  }
  // Velda's process id: under the pane's shell.
  pid_t VeldaPid() {
    const pid_t shell = std::atoi(Format("#{pane_pid}").c_str());
    pid_t pid = 0;
    Until([&] { return (pid = Descendant(shell, VELDA_EXE)) != 0; });
    return pid;
  }

  std::string dir_;
  int paneRows_ = 25;
};

// ---- the usage screen ----

// "-?" shows the usage, then at a key the type diagrams, which stay on the normal screen; the
// shell goes on from row 20. On 24 rows the usage page fits too: its last line has no line end
// there, so the first stays and the cursor waits behind the last.
TEST_F(FullScreen, UsagePagesLeaveTheDiagramsBehind) {
  const struct {
    int rows;
    const char* waiting;  // the cursor on the usage page, from 0
  } cases[] = {{25, "0 24"}, {24, "16 23"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows");
    paneRows_ = c.rows;
    Start("'-?'");
    ASSERT_TRUE(Shows("Usage : VELDA <filename> <option>")) << Capture();
    ASSERT_TRUE(Shows(test::kUsageRows.back())) << Capture();
    EXPECT_EQ(Format("#{alternate_on}"), "0");
    ExpectScreen(Pane(), test::kUsageRows);
    ExpectAttrs(Pane(), {}, {{'n', 0x07}}, test::Rows(c.rows, Repeat("n", 80)));
    EXPECT_EQ(Format("#{cursor_x} #{cursor_y}"), c.waiting);

    Keys({"x"});
    const End end = Finish();
    EXPECT_EQ(end.status, 0);
    test::Rows rows = test::kDiagramRows;
    rows.resize(19);
    rows.push_back("EXIT=0");
    ExpectScreen(end.screen, rows);
    EXPECT_EQ(end.alternateAndCursor, "0 1");
    EXPECT_EQ(end.cursor, "0 20");  // the shell's line was row 20, the cursor is below it
    ExpectModesAsFound();
  }
}

// ---- what every full screen shares: size, signals, terminals that cannot show it ----

TEST_F(FullScreen, TooSmallShowsAMessageAndTheScreenComesBack) {
  StartMenu();
  const ScreenImage before = Pane();
  Tmux({"resize-window", "-t", "t", "-x", "70", "-y", "20"});
  ASSERT_TRUE(Shows("Terminal too small: 80x24 needed, this is 70x20")) << Capture();
  ExpectScreen(Pane(70, 20), {"Terminal too small: 80x24 needed, this is 70x20"});
  Tmux({"resize-window", "-t", "t", "-x", "80", "-y", "25"});
  ASSERT_TRUE(Shows("EPROM Emulator QZ-VELDA")) << Capture();
  ExpectImage(Pane(), before);
  ExpectScreen(Pane(), kMainScreen);

  // Still taking keys: Quit ends it.
  Keys({"Left", "Enter"});
  const End end = Finish();
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.alternateAndCursor, "0 1");
  ExpectModesAsFound();
}

TEST_F(FullScreen, TerminatingSignalsGiveTheTerminalBack) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    StartMenu();
    const pid_t pid = VeldaPid();
    ASSERT_GT(pid, 0) << "velda not found under the pane's shell";
    ::kill(pid, sig);
    const End end = Finish();
    EXPECT_EQ(end.status, 128 + sig);
    // The alternate screen is left: the user's text is back, then what the shell says about
    // the signal, in its own words.
    EXPECT_EQ(end.screen.Text(1), "BEFORE");
    EXPECT_NE(Capture().find("EXIT=" + std::to_string(128 + sig)), std::string::npos);
    EXPECT_EQ(Capture().find("EPROM Emulator"), std::string::npos);
    EXPECT_EQ(end.alternateAndCursor, "0 1");
    ExpectModesAsFound();
  }
}

TEST_F(FullScreen, DumbTerminalIsRefusedWithAMessage) {
  for (const std::string args : {"", "'-?'"}) {
    SCOPED_TRACE("velda " + args);
    Start(args, "dumb");
    const End end = Finish();
    EXPECT_EQ(end.status, 1);
    ExpectScreen(end.screen, {"BEFORE", "velda: the terminal \"dumb\" cannot show the full screen",
                              "EXIT=1"});
    ExpectModesAsFound();
  }
}

// ---- menu mode ----

TEST_F(FullScreen, MainScreenShowsTheBarAndTheDumpPageInColour) {
  StartMenu();
  EXPECT_EQ(Format("#{alternate_on}"), "1");
  ExpectScreen(Pane(), kMainScreen);
  ExpectAttrs(Pane(), {}, kColours, MainAttrs());
}

// Help is the first title, lit at the start: Enter shows the diagram page, PgDn the usage
// page, Esc puts the dump page back exactly.
TEST_F(FullScreen, HelpPagesAndTheDumpPageRestored) {
  StartMenu();
  const ScreenImage main = Pane();

  Keys({"Enter"});
  ASSERT_TRUE(Shows("PgDn : Next page")) << Capture();
  test::Rows page1{kTitle, "", kBar, kFrameTop};
  for (const std::string& row : test::kDiagramRows) page1.push_back(Framed(row));
  page1.push_back(Framed(""));
  page1.push_back(Framed(std::string(54, ' ') + "PgDn : Next page"));
  page1.push_back(kFrameBottom);
  page1.push_back(kHelpRow);
  ExpectScreen(Pane(), page1);
  test::Rows inside(19, "f" + Repeat("b", 78) + "f");
  ExpectAttrs(Pane(), {.y = 5}, kColours, inside);

  Keys({"NPage"});
  ASSERT_TRUE(Shows("PgUp : Previous page")) << Capture();
  test::Rows page2{kTitle, "", kBar, kFrameTop};
  // The first line indented as the others are; the two-option example, "-?" and the offset
  // are left out to fit the window.
  page2.push_back(Framed("  " + test::kUsageRows[0]));
  for (const int i : {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16, 20, 21, 22})
    page2.push_back(Framed(test::kUsageRows[i]));
  page2.push_back(Framed(test::kUsageRows[23] + std::string(34, ' ') +
                         "PgUp : Previous page"));
  page2.push_back(kFrameBottom);
  page2.push_back(kHelpRow);
  ExpectScreen(Pane(), page2);
  ExpectAttrs(Pane(), {.y = 5}, kColours, inside);

  Keys({"Escape"});
  ASSERT_TRUE(Shows("0000 56 45 4C 44")) << Capture();
  ExpectImage(Pane(), main);
}

// The File pull-down drawn under its title with its shadow and its help line; Esc puts back
// exactly what was under it.
TEST_F(FullScreen, FilePullDownIsDrawnAndClosedCleanly) {
  StartMenu();
  Keys({"Right"});
  ASSERT_TRUE(Until([&] { return Pane().At(15, 3).attr == 0x2F; })) << Capture();
  const ScreenImage onFile = Pane();
  ExpectAttrs(onFile, {.y = 3}, kColours, {BarAttrs(2)});

  Keys({"Enter"});
  ASSERT_TRUE(Shows("Load file from disk to VELDA")) << Capture();
  const ScreenImage open = Pane();
  ExpectScreen(open, {.x = 14, .y = 5, .width = 12},
               {"┌──────────┐", "│   Load   │", "│   Save   │", "│   Fill   │", "│   Shell  │",
                "│   Exit   │", "└──────────┘"});
  ExpectAttrs(open, {.x = 14, .y = 5, .width = 12}, kColours,
              {Repeat("p", 12), "p" + Repeat("s", 10) + "p", "p" + Repeat("i", 10) + "p",
               "p" + Repeat("i", 10) + "p", "p" + Repeat("i", 10) + "p",
               "p" + Repeat("i", 10) + "p", Repeat("p", 12)});
  // The shadow keeps the text under it, on black.
  ExpectScreen(open, {.x = 26, .y = 6, .width = 2}, {"--", " 7", " 1", " 2", " 3", " 4"});
  ExpectAttrs(open, {.x = 26, .y = 6, .width = 2}, kColours,
              {"YY", "cc", "cc", "cc", "cc", "cc"});
  ExpectScreen(open, {.x = 15, .y = 12, .width = 13}, {"52 53 54 55 5"});
  ExpectAttrs(open, {.x = 15, .y = 12, .width = 13}, kColours, {Repeat("c", 13)});
  ExpectScreen(open, {.y = 24}, {"└─ : Load file from disk to VELDA" + std::string(45, ' ') + "─┘"});
  ExpectAttrs(open, {.y = 24}, kColours, {"ff" + Repeat("e", 76) + "ff"});

  Keys({"Escape"});
  ASSERT_TRUE(Lacks("Load file from disk to VELDA")) << Capture();
  ExpectImage(Pane(), onFile);
}

// Row 25 gives the keys of the moment at its right as the user goes from the bar into a
// pull-down, a dialog and the editor, in the row's own dim; back on the bar, the bar's again.
TEST_F(FullScreen, RowTwentyFiveFollowsTheKeysOfTheMoment) {
  StartMenu();
  ASSERT_TRUE(RowIs(25, kBarRow)) << Capture();
  ExpectAttrs(Pane(), {.y = 25}, kColours, {Repeat("d", 80)});
  const std::string pullDown =
      kPortRow + std::string(15, ' ') + "↑↓ Select  Enter OK  ←→ Menu  Esc Close";
  const std::string dialog = kPortRow + std::string(34, ' ') + "Enter OK  Esc Cancel";
  const std::string editor =
      kPortRow + std::string(17, ' ') + "PgUp PgDn Page  Alt-A Go to  Esc Back";
  const struct {
    std::vector<std::string> keys;
    std::string row;
  } steps[] = {
      {{"Right", "Enter"}, pullDown}, {{"Enter"}, dialog},          {{"Escape"}, pullDown},
      {{"Escape"}, kBarRow},          {{"Right", "Enter"}, editor}, {{"Escape"}, kBarRow},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.keys.front());
    Keys(step.keys);
    ASSERT_TRUE(RowIs(25, step.row)) << Capture();
    ExpectAttrs(Pane(), {.y = 25}, kColours, {Repeat("d", 80)});
  }
  Keys({"Right", "Right", "Enter"});
  EXPECT_EQ(Finish().status, 0);
}

// Fill from the File menu writes the emulator and the page shows it when the menu closes; Save
// then copies the range into a file of the working folder, named as typed.
TEST_F(FullScreen, FillARangeThenSaveIt) {
  StartMenu();
  Keys({"Right"});
  ASSERT_TRUE(Until([&] { return Pane().At(15, 3).attr == 0x2F; })) << Capture();
  Keys({"Enter"});
  ASSERT_TRUE(Shows("Load file from disk to VELDA")) << Capture();
  Keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(Shows("    FILL    ")) << Capture();
  Keys({"100", "Enter", "1FF", "Enter", "55", "Enter"});
  // Done when the fields are blank again and the start is asked for.
  ASSERT_TRUE(Until([&] {
    const std::string screen = Capture();
    return screen.find("Start Address :") != std::string::npos &&
           screen.find("Data     :") == std::string::npos;
  })) << Capture();
  Keys({"Escape"});
  ASSERT_TRUE(Lacks("    FILL    ")) << Capture();
  Keys({"Escape"});
  ASSERT_TRUE(Shows("0100 55 55 55 55 55 55 55 55 - 55 55 55 55 55 55 55 55")) << Capture();
  ASSERT_TRUE(Shows("01F0 55 55 55 55 55 55 55 55 - 55 55 55 55 55 55 55 55")) << Capture();

  // The pull-down opens again on the item last used.
  Keys({"Enter"});
  ASSERT_TRUE(Shows(" : Fill range of memory with byte")) << Capture();
  Keys({"Up", "Enter"});
  ASSERT_TRUE(Shows("SAVE to FILE")) << Capture();
  Keys({"F0", "Enter", "1FF", "Enter", "out.bin", "Enter"});
  ASSERT_TRUE(Lacks("SAVE to FILE")) << Capture();
  const std::string expected = ImageBytes().substr(0xF0, 0x10) + std::string(0x100, '\x55');
  EXPECT_EQ(ReadAll(dir_ + "/run/out.bin"), expected);
  EXPECT_EQ(ReadAll(dir_ + "/state/velda/lpt1.rom").substr(0xF0, 0x110), expected);
}

// Options opens under its title; Enter on Load steps its text, Esc closes with the screen
// under the box back.
TEST_F(FullScreen, OptionsPullDownStepsLoadAndClosesCleanly) {
  StartMenu();
  Keys({"Left", "Left"});
  ASSERT_TRUE(Until([&] { return Pane().At(49, 3).attr == 0x2F; })) << Capture();
  const ScreenImage onOptions = Pane();

  Keys({"Enter"});
  ASSERT_TRUE(Shows("Press enter to select LPT1,LPT2,LPT3")) << Capture();
  const test::ScreenArea box{.x = 48, .y = 5, .width = 17};
  ExpectScreen(Pane(), box,
               {"┌───────────────┐", "│ Port     LPT1 │", "│ Load      All │", "│ File      Bin │",
                "│ Verify     No │", "│ Exit          │", "└───────────────┘"});
  ExpectAttrs(Pane(), box, kColours,
              {Repeat("p", 17), "p" + Repeat("s", 15) + "p", "p" + Repeat("i", 15) + "p",
               "p" + Repeat("i", 15) + "p", "p" + Repeat("i", 15) + "p",
               "p" + Repeat("i", 15) + "p", Repeat("p", 17)});

  Keys({"Down"});
  ASSERT_TRUE(Shows("Press enter to select Load method (Odd,Even,All)")) << Capture();
  for (const std::string load : {"Odd", "Even", "All"}) {
    SCOPED_TRACE(load);
    Keys({"Enter"});
    const std::string row = "│ Load" + std::string(9 - load.size(), ' ') + load + " │";
    ASSERT_TRUE(Until([&] {
      const ScreenImage pane = Pane();
      return pane.Text(7).find(row) != std::string::npos && pane.At(49, 7).attr == 0x4F;
    })) << Capture();
  }
  // Load is back at All, so the dump page and the bar are as before it opened.
  Keys({"Escape"});
  ASSERT_TRUE(Lacks("Press enter to select")) << Capture();
  ExpectImage(Pane(), onOptions);
}

// Shell runs $SHELL on the normal screen under "Exit Return to VELDA...", the terminal in its
// modes as found and the port free for a command-line load; when it ends, and when a Ctrl-C
// kills it (but not velda), the screen comes back with the File pull-down on Shell.
TEST_F(FullScreen, ShellRunsTheUsersShellAndTheScreenComesBackOnShell) {
  WriteAll(dir_ + "/patch.bin", "ABCD");
  const std::string shell = dir_ + "/shell.sh";
  WriteAll(shell, "#!/bin/sh\n"
                  "stty -a >" + Quoted(dir_ + "/during") + "\n"
                  "VELDA_SIMULATE=1 " + Quoted(VELDA_EXE) + " " + Quoted(dir_ + "/patch.bin") +
                  " >/dev/null 2>&1; echo $? >" + Quoted(dir_ + "/loaded") + "\n"
                  "echo IN SHELL\n"
                  "read line\n"
                  "echo \"$line\" >" + Quoted(dir_ + "/marker") + "\n");
  fs::permissions(shell, fs::perms::owner_all);
  // Velda in a process group of its own, as an interactive shell starts it: the Ctrl-C below
  // reaches velda's group only, not the pane's shell.
  StartMenu("screen-256color", "SHELL=" + Quoted(shell) + " ", "set -m; ");
  Keys({"Right", "Enter", "Down", "Down", "Down"});
  ASSERT_TRUE(Shows("Shell to DOS")) << Capture();
  ASSERT_TRUE(Until([&] { return Pane().At(15, 9).attr == 0x4F; })) << Capture();
  const ScreenImage onShell = Pane();

  Keys({"Enter"});
  ASSERT_TRUE(Shows("IN SHELL")) << Capture();
  ExpectScreen(Pane(), {.width = 30}, {"Exit Return to VELDA...", "IN SHELL", ""});
  EXPECT_EQ(Format("#{alternate_on} #{cursor_flag}"), "0 1");
  EXPECT_EQ(ReadAll(dir_ + "/during"), ModesBefore());
  EXPECT_EQ(Trimmed(ReadAll(dir_ + "/loaded")), "0");
  EXPECT_EQ(ReadAll(dir_ + "/state/velda/lpt1.rom").substr(0, 4), "ABCD");

  Keys({"typed in the shell", "Enter"});
  ASSERT_TRUE(Lacks("IN SHELL")) << Capture();
  ASSERT_TRUE(Until([&] { return Pane().Text(5).find("┌──────────┐") != std::string::npos; }))
      << Capture();
  ExpectImage(Pane(), onShell);
  EXPECT_EQ(Trimmed(ReadAll(dir_ + "/marker")), "typed in the shell");

  // Ctrl-C reaches the shell, not velda.
  fs::remove(dir_ + "/marker");
  Keys({"Enter"});
  ASSERT_TRUE(Shows("IN SHELL")) << Capture();
  Keys({"C-c"});
  ASSERT_TRUE(Lacks("IN SHELL")) << Capture();
  ASSERT_TRUE(Until([&] { return Pane().Text(5).find("┌──────────┐") != std::string::npos; }))
      << Capture();
  ExpectImage(Pane(), onShell);
  EXPECT_FALSE(fs::exists(dir_ + "/marker"));

  Keys({"Escape", "Left", "Left", "Enter"});
  const End end = Finish();
  EXPECT_EQ(end.status, 0);
  ExpectModesAsFound();
}

// An interactive /bin/sh, which takes the terminal for a process group of its own and gives it
// back, left with exit.
TEST_F(FullScreen, InteractiveShellLeftWithExitBringsTheScreenBack) {
  StartMenu("screen-256color", "SHELL=/bin/sh ", "set -m; ");
  Keys({"Right", "Enter", "Down", "Down", "Down"});
  ASSERT_TRUE(Until([&] { return Pane().At(15, 9).attr == 0x4F; })) << Capture();
  const ScreenImage onShell = Pane();
  Keys({"Enter"});
  ASSERT_TRUE(Shows("Exit Return to VELDA...")) << Capture();
  Keys({"echo IN''SIDE", "Enter"});
  ASSERT_TRUE(Shows("INSIDE")) << Capture();
  Keys({"exit", "Enter"});
  ASSERT_TRUE(Until([&] { return Pane().Text(5).find("┌──────────┐") != std::string::npos; }))
      << Capture();
  ExpectImage(Pane(), onShell);
  Keys({"Escape", "Left", "Left", "Enter"});
  EXPECT_EQ(Finish().status, 0);
  ExpectModesAsFound();
}

// Every way out of menu mode gives the terminal back as it was found: `stty -a` after as
// before, the normal screen and the cursor. Velda runs in a process group of its own, in a
// subshell that notes its status and stderr in files (a closed terminal shows nothing), under a
// shell that outlives a hang-up of the terminal, as a login shell's parent does.
TEST_F(FullScreen, EveryWayOutGivesTheTerminalBack) {
  const std::string status = dir_ + "/status", stderrFile = dir_ + "/stderr";
  const auto signal = [this](int sig) {
    return [this, sig] {
      const pid_t pid = VeldaPid();
      ASSERT_GT(pid, 0);
      ::kill(pid, sig);
    };
  };
  const auto stopped = [&](pid_t pid) { return StatField(pid, 3) == "T"; };
  const auto quit = [this] {
    Keys({"Left"});
    ASSERT_TRUE(Until([&] { return Pane().At(65, 3).attr == 0x2F; })) << Capture();
    Keys({"Enter"});
  };
  const struct {
    const char* what;
    std::string env;
    std::function<void()> act;
    int status;
    std::string said;  // on stderr; nothing when empty
    bool terminalGone = false;
    // The normal screen's first row after: the shell ran on it.
    std::string firstRow = "BEFORE";
  } ways[] = {
      {"Quit", "", quit, 0, ""},
      {"a run-time error inside the Load dialog", "",
       [this] {
         Keys({"Right", "Enter"});
         ASSERT_TRUE(Shows("Load file from disk to VELDA")) << Capture();
         Keys({"Enter"});
         ASSERT_TRUE(Shows(" FILE NAME :")) << Capture();
         // Opens, and then a read fails.
         Keys({"/proc/self/mem", "Enter"});
         ASSERT_TRUE(Shows(" Start Address :")) << Capture();
         Keys({"Enter"});
       },
       100, "Runtime error 100: cannot read /proc/self/mem: Input/output error\n"},
      {"SIGTERM", "", signal(SIGTERM), 128 + SIGTERM, ""},
      {"SIGHUP", "", signal(SIGHUP), 128 + SIGHUP, ""},
      {"SIGINT from outside", "", signal(SIGINT), 128 + SIGINT, ""},
      {"SIGTSTP, other modes meanwhile, SIGCONT", "",
       [&] {
         const pid_t pid = VeldaPid();
         ASSERT_GT(pid, 0);
         ::kill(pid, SIGTSTP);
         ASSERT_TRUE(Until([&] { return stopped(pid); }));
         // Stopped, it has left the terminal as found.
         const std::string tty = Format("#{pane_tty}");
         EXPECT_EQ(RunProcess({"stty", "-a", "-F", tty}, {}, dir_).out, ModesBefore());
         EXPECT_EQ(Format("#{alternate_on} #{cursor_flag}"), "0 1");
         RunProcess({"stty", "-F", tty, "-echo", "-icanon"}, {}, dir_);
         ::kill(pid, SIGCONT);
         // Taken again and drawn anew: the keys reach it.
         ASSERT_TRUE(Shows("EPROM Emulator QZ-VELDA")) << Capture();
         ExpectScreen(Pane(), kMainScreen);
         quit();
       },
       0, ""},
      {"an interactive shell killed", "SHELL=/bin/sh ",
       [&] {
         Keys({"Right", "Enter", "Down", "Down", "Down"});
         ASSERT_TRUE(Until([&] { return Pane().At(15, 9).attr == 0x4F; })) << Capture();
         Keys({"Enter"});
         ASSERT_TRUE(Shows("Exit Return to VELDA...")) << Capture();
         pid_t shell = 0;
         ASSERT_TRUE(Until([&] { return (shell = Descendant(VeldaPid(), "/bin/sh")) != 0; }));
         // The shell has made a process group of its own the terminal's (the fifth field of
         // its stat line, its group; the eighth, the terminal's): it dies holding it.
         const std::string own = std::to_string(shell);
         ASSERT_TRUE(Until([&] {
           return StatField(shell, 5) == own && StatField(shell, 8) == own;
         }));
         ::kill(shell, SIGKILL);
         ASSERT_TRUE(Until([&] { return Pane().Text(5).find("┌──────────┐") != std::string::npos; }))
             << "the screen did not come back:\n" << Capture();
         Keys({"Escape", "Left", "Left", "Enter"});
       },
       0, "", false, "Exit Return to VELDA..."},
      {"the terminal closed", "", [this] { Tmux({"kill-pane", "-t", "t"}); }, 128 + SIGHUP, "",
       true},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    for (const std::string file : {"/status", "/stderr"})
      fs::remove(dir_ + file);
    Start("2>" + Quoted(stderrFile) + "; s=$?; echo $s >" + Quoted(status) + "; exit $s)",
          "screen-256color", way.env, "trap : HUP; set -m; (");
    ASSERT_TRUE(Shows("EPROM Emulator QZ-VELDA")) << Capture();
    ASSERT_TRUE(Shows("0000 56 45 4C 44")) << Capture();
    way.act();
    if (way.terminalGone) {
      EXPECT_TRUE(Until([&] { return fs::exists(status) && ReadAll(status) != ""; }))
          << "velda did not end";
    } else {
      const End end = Finish();
      EXPECT_EQ(end.status, way.status);
      EXPECT_EQ(end.alternateAndCursor, "0 1");
      EXPECT_EQ(end.screen.Text(1), way.firstRow);
      ExpectModesAsFound();
    }
    EXPECT_EQ(Trimmed(ReadAll(status)), std::to_string(way.status));
    // What the shell prompts goes there too: only velda's report counts.
    if (way.said.empty())
      EXPECT_EQ(ReadAll(stderrFile).find("Runtime error"), std::string::npos)
          << ReadAll(stderrFile);
    else
      EXPECT_EQ(ReadAll(stderrFile), way.said);
  }
}

// A shell that cannot start says which program and why, the name shown as it may be (a control
// character as "?"), until a key; the key brings the screen back, the pull-down on Shell.
TEST_F(FullScreen, ShellThatCannotStartSaysWhyUntilAKey) {
  StartMenu("screen-256color", "SHELL=\"$(printf '/nonexistent/\\033prog')\" ");
  Keys({"Right", "Enter", "Down", "Down", "Down"});
  ASSERT_TRUE(Until([&] { return Pane().At(15, 9).attr == 0x4F; })) << Capture();
  const ScreenImage onShell = Pane();
  Keys({"Enter"});
  ASSERT_TRUE(Shows(" Strike any key...")) << Capture();
  test::Rows rows{"Exit Return to VELDA...",
                  " Cannot run /nonexistent/?prog: No such file or directory",
                  " Strike any key..."};
  rows.resize(25);
  ExpectScreen(Pane(), rows);
  // The key is the prompt's: Up reaches no pull-down, which is back on Shell.
  Keys({"Up"});
  ASSERT_TRUE(Until([&] { return Pane().Text(5).find("┌──────────┐") != std::string::npos; }))
      << Capture();
  ExpectImage(Pane(), onShell);
  Keys({"Escape", "Left", "Left", "Enter"});
  EXPECT_EQ(Finish().status, 0);
  ExpectModesAsFound();
}

// SIGTERM and SIGHUP while the shell runs end the shell first: its process group, and a job of
// it that holds the terminal, get SIGHUP, then SIGKILL if they outlast it; velda waits for them
// and ends with 128 + the signal, the terminal as found. Nothing of the shell is left running on
// the user's terminal.
TEST_F(FullScreen, TerminatingSignalsEndTheShellBeforeVelda) {
  const std::string shellPid = dir_ + "/shell.pid", jobPid = dir_ + "/job.pid";
  // Shell lines that note the pid in path, the file appearing only with the pid in it.
  const auto record = [](const std::string& path) {
    return "echo $$ >" + Quoted(path + ".new") + " && mv " + Quoted(path + ".new") + " " +
           Quoted(path) + "\n";
  };
  const struct {
    const char* what;
    std::string script;
    bool job = false;  // an interactive shell: a job started in it holds the terminal
  } shells[] = {
      {"a program in velda's process group", record(shellPid) + "exec sleep 1000\n"},
      {"a program that ignores SIGHUP", "trap '' HUP\n" + record(shellPid) + "exec sleep 1000\n"},
      {"an interactive shell running a job", record(shellPid) + "exec sh -i\n", true},
  };
  const std::string shellPath = dir_ + "/shell.sh";
  for (const int sig : {SIGTERM, SIGHUP}) {
    for (const auto& shell : shells) {
      SCOPED_TRACE(std::string(strsignal(sig)) + ", " + shell.what);
      for (const std::string& file : {shellPid, jobPid})
        fs::remove(file);
      WriteAll(shellPath, "#!/bin/sh\n" + shell.script);
      fs::permissions(shellPath, fs::perms::owner_all);
      StartMenu("screen-256color", "SHELL=" + Quoted(shellPath) + " ", "set -m; ");
      Keys({"Right", "Enter", "Down", "Down", "Down"});
      ASSERT_TRUE(Until([&] { return Pane().At(15, 9).attr == 0x4F; })) << Capture();
      Keys({"Enter"});
      ASSERT_TRUE(Until([&] { return fs::exists(shellPid); })) << Capture();
      // Killed at the end of the case, also one that fails half-way: nothing is left behind.
      struct Recorded {
        std::vector<pid_t> pids;
        ~Recorded() {
          for (const pid_t pid : pids)
            if (Running(pid)) ::kill(pid, SIGKILL);
        }
      } recorded{{std::atoi(ReadAll(shellPid).c_str())}};
      if (shell.job) {
        Keys({"sh -c " + Quoted(record(jobPid) + "exec sleep 1000"), "Enter"});
        ASSERT_TRUE(Until([&] { return fs::exists(jobPid); })) << Capture();
        const pid_t job = std::atoi(ReadAll(jobPid).c_str());
        // In a group of its own, the terminal's (the fifth and the eighth field).
        const std::string own = std::to_string(job);
        ASSERT_TRUE(Until([&] { return StatField(job, 5) == own && StatField(job, 8) == own; }));
        recorded.pids.push_back(job);
      }
      ::kill(VeldaPid(), sig);
      const End end = Finish();
      EXPECT_EQ(end.status, 128 + sig);
      EXPECT_EQ(end.alternateAndCursor, "0 1");
      ExpectModesAsFound();
      for (const pid_t pid : recorded.pids) EXPECT_FALSE(Running(pid)) << pid << " still runs";
    }
  }
}

// SIGINT is the shell's while it runs, as for any program that runs a command: one sent to velda
// alone is dropped, the terminal's reaches the shell, and velda comes back when the shell ends.
// Back in the menu, SIGINT ends velda again.
TEST_F(FullScreen, SigintWhileTheShellRunsIsTheShells) {
  const std::string shell = dir_ + "/shell.sh", running = dir_ + "/running",
                    interrupted = dir_ + "/interrupted";
  WriteAll(shell, "#!/bin/sh\n"
                  "trap 'echo INT >" + Quoted(interrupted) + "; exit 0' INT\n"
                  "echo >" + Quoted(running) + "\n"
                  "read line\n");
  fs::permissions(shell, fs::perms::owner_all);
  // The pane's shell outlives a child that SIGINT ended, as an interactive one does.
  StartMenu("screen-256color", "SHELL=" + Quoted(shell) + " ", "trap : INT; set -m; ");
  Keys({"Right", "Enter", "Down", "Down", "Down"});
  ASSERT_TRUE(Until([&] { return Pane().At(15, 9).attr == 0x4F; })) << Capture();
  const ScreenImage onShell = Pane();
  Keys({"Enter"});
  ASSERT_TRUE(Until([&] { return fs::exists(running); })) << Capture();
  const pid_t velda = VeldaPid();
  ASSERT_GT(velda, 0);
  ::kill(velda, SIGINT);
  Keys({"C-c"});
  ASSERT_TRUE(Until([&] { return fs::exists(interrupted); })) << Capture();
  ASSERT_TRUE(Until([&] { return Pane().Text(5).find("┌──────────┐") != std::string::npos; }))
      << Capture();
  ExpectImage(Pane(), onShell);
  ::kill(velda, SIGINT);
  const End end = Finish();
  EXPECT_EQ(end.status, 128 + SIGINT);
  EXPECT_EQ(end.alternateAndCursor, "0 1");
  ExpectModesAsFound();
}

// A firmware image written by srec_cat, loaded from the File menu with the file type set to
// Motorola, its path typed in lower case as the tool wrote it (the box upper-cases it all):
// after the box and the pull-down close, the dump page shows its bytes.
TEST_F(FullScreen, FileMenuLoadShowsTheBytesOnTheDumpPage) {
  if (std::system("srec_cat -VERSion >/dev/null 2>&1") != 0) GTEST_SKIP() << "srec_cat missing";
  WriteAll(dir_ + "/run/fw.bin", "\xDE\xAD\xBE\xEF");
  const std::string command = "srec_cat " + Quoted(dir_ + "/run/fw.bin") +
                              " -binary -offset 0x1230 -o " + Quoted(dir_ + "/run/fw.s19") +
                              " -motorola >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  StartMenu();
  ASSERT_TRUE(Lacks("DE AD BE EF")) << Capture();

  Keys({"Left", "Left", "Enter"});
  ASSERT_TRUE(Shows("│ File      Bin │")) << Capture();
  Keys({"Down", "Down", "Enter", "Enter"});
  ASSERT_TRUE(Until([&] { return Capture().find("│ File      Bin │") == std::string::npos; }))
      << Capture();
  Keys({"Escape", "Left", "Left", "Enter"});
  ASSERT_TRUE(Shows("Load file from disk to VELDA")) << Capture();
  Keys({"Enter"});
  ASSERT_TRUE(Shows(" LOAD FILE ")) << Capture();
  ASSERT_TRUE(Shows(" FILE NAME :")) << Capture();
  const std::string typed = dir_ + "/run/fw.s19";
  Keys({typed, "Enter"});
  LoadAtZeroAndQuit("1230 DE AD BE EF 34 35", " Offset    : ");
}

// A load from a FIFO waits for its writer; Esc gives the wait up. Nothing is loaded, the FIFO
// and the image are let go (a second velda can use the port), and the box asks for the next
// name.
TEST_F(FullScreen, EscGivesUpTheWaitForAFifosWriter) {
  const std::string fifo = dir_ + "/run/f.bin";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  StartMenu();
  const pid_t velda = VeldaPid();
  struct stat made{};
  ASSERT_EQ(stat(fifo.c_str(), &made), 0);
  // (std::filesystem::equivalent does not compare two FIFOs.)
  const auto holdsFifo = [&] {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(velda) + "/fd", ec)) {
      struct stat held{};
      if (stat(fd.path().c_str(), &held) == 0 && held.st_dev == made.st_dev &&
          held.st_ino == made.st_ino)
        return true;
    }
    return false;
  };
  OpenLoadBox();
  Keys({fifo, "Enter"});
  ASSERT_TRUE(Shows(" Start Address :")) << Capture();
  Keys({"Enter"});
  ASSERT_TRUE(Until(holdsFifo)) << "velda did not open the FIFO";

  Keys({"Escape"});
  ASSERT_TRUE(Lacks(" Start Address :")) << Capture();
  EXPECT_NE(Capture().find(" FILE NAME :"), std::string::npos) << Capture();
  EXPECT_FALSE(holdsFifo());
  const RunResult other =
      RunProcess({VELDA_EXE, "--checksum", "0", "1FFFF"},
                 {"VELDA_SIMULATE=1", "XDG_STATE_HOME=" + dir_ + "/state"}, dir_ + "/run");
  EXPECT_EQ(other.status, 0) << other.out << other.err;
  EXPECT_TRUE(ReadAll(dir_ + "/state/velda/lpt1.rom") == ImageBytes());

  Keys({"Enter"});
  ASSERT_TRUE(Lacks(" LOAD FILE ")) << Capture();
  Keys({"Escape", "Left", "Left", "Enter"});
  EXPECT_EQ(Finish().status, 0);
  ExpectModesAsFound();
}

// A path as long as a build tree makes it, typed all but its end and finished with Tab: the
// field scrolls inside the box, which stays as drawn, and the file is loaded.
TEST_F(FullScreen, LongPathIsLoadedThroughTheLoadDialog) {
  const std::string path = test::MakeLongPath(dir_ + "/run", 120, "\xDE\xAD\xBE\xEF");
  StartMenu();
  OpenLoadBox();
  Keys({"-l", path.substr(0, 110)});
  Keys({"Tab"});
  ASSERT_TRUE(Shows(path.substr(85))) << Capture();
  ExpectScreen(Pane(), {.x = 28, .y = 9, .width = 50},
               {"╔" + Repeat("═", 17) + " LOAD FILE " + Repeat("═", 20) + "╗",
                "║ FILE NAME :" + path.substr(85) + " ║", "║" + Repeat(" ", 48) + "║",
                "║" + Repeat(" ", 48) + "║", "╚" + Repeat("═", 48) + "╝"});
  EXPECT_EQ(Format("#{cursor_x} #{cursor_y}"), "75 9");
  Keys({"Enter"});
  LoadAtZeroAndQuit("0000 DE AD BE EF 41 20 74 65");
}

// A state folder another user owns is refused at the first claim: row 25 says what to do, the
// menu stays usable, and Quit ends as always.
TEST_F(FullScreen, AnotherUsersStateFolderIsToldOnRowTwentyFive) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user takes root";
  ASSERT_EQ(::chown((dir_ + "/state/velda").c_str(), 65534, 65534), 0);
  const std::string before = ReadAll(dir_ + "/state/velda/lpt1.rom");
  Start("");
  ASSERT_TRUE(Shows("EPROM Emulator QZ-VELDA")) << Capture();
  EXPECT_TRUE(RowIs(25, kPortRow + "  no permission: remove it or set XDG_STATE_HOME"))
      << Capture();
  Keys({"Left"});
  ASSERT_TRUE(Until([&] { return Pane().At(65, 3).attr == 0x2F; })) << Capture();
  Keys({"Enter"});
  EXPECT_EQ(Finish().status, 0);
  EXPECT_TRUE(ReadAll(dir_ + "/state/velda/lpt1.rom") == before);
}

// Quit ends with status 0: the alternate screen left, the shell's screen and modes as before.
TEST_F(FullScreen, QuitGivesTheTerminalBackAsItWas) {
  StartMenu();
  Keys({"Left"});
  ASSERT_TRUE(Until([&] { return Pane().At(65, 3).attr == 0x2F; })) << Capture();
  Keys({"Enter"});
  const End end = Finish();
  EXPECT_EQ(end.status, 0);
  ExpectScreen(end.screen, {"BEFORE", "EXIT=0"});
  ExpectAttrs(end.screen, {}, {{'n', 0x07}}, test::Rows(25, Repeat("n", 80)));
  EXPECT_EQ(end.alternateAndCursor, "0 1");
  ExpectModesAsFound();
}

// The editor from the Edit title: two digits typed on the first byte, and two on a byte reached
// with Alt-A, are in the simulated emulator's image at once, while velda still runs; Esc goes
// back to the bar on Edit.
TEST_F(FullScreen, EditedBytesAreInTheDeviceImageAtOnce) {
  StartMenu();
  const std::string image = dir_ + "/state/velda/lpt1.rom";
  const auto byteAt = [&](std::size_t address) {
    const std::string bytes = ReadAll(image);
    return bytes.size() > address ? static_cast<unsigned char>(bytes[address]) : -1;
  };
  Keys({"Right", "Right"});
  ASSERT_TRUE(Until([&] { return Pane().At(30, 3).attr == 0x2F; })) << Capture();
  Keys({"Enter"});
  ASSERT_TRUE(Shows("Alt-A : Go to address")) << Capture();
  Keys({"4", "2"});
  ASSERT_TRUE(Shows("0000 42 45 4C 44")) << Capture();
  EXPECT_TRUE(Until([&] { return byteAt(0) == 0x42; })) << byteAt(0);

  Keys({"M-a"});
  ASSERT_TRUE(Shows("ADDRESS : ")) << Capture();
  Keys({"1", "f", "f", "8", "5", "Enter"});
  ASSERT_TRUE(RowIs(15, Framed(" 1FF80 80 81 82 83 84 85 86 87 - 88 89 8A 8B 8C 8D 8E 8F    "
                                "................")))
      << Capture();
  Keys({"c", "3"});
  ASSERT_TRUE(Shows(" 1FF80 80 81 82 83 84 C3 86")) << Capture();
  EXPECT_TRUE(Until([&] { return byteAt(0x1FF85) == 0xC3; })) << byteAt(0x1FF85);
  EXPECT_EQ(byteAt(0x1FF84), 0x84);
  EXPECT_EQ(byteAt(1), 0x45);

  Keys({"Escape"});
  ASSERT_TRUE(Lacks("Alt-A : Go to address")) << Capture();
  Keys({"Right", "Right"});
  ASSERT_TRUE(Until([&] { return Pane().At(65, 3).attr == 0x2F; })) << Capture();
  Keys({"Enter"});
  EXPECT_EQ(Finish().status, 0);
  EXPECT_EQ(byteAt(0), 0x42);
  EXPECT_EQ(byteAt(0x1FF85), 0xC3);
}

// ---- a terminal of 24 rows ----

// On 80x24 menu mode shows the 80x25 screen without its row 2, which is always blank: every
// other row one higher, the cursor with them. Each step through Help, File > Load, the editor
// and Quit is first taken on 25 rows; on 24 the same step shows that screen, cell by cell, one
// row up.
TEST_F(FullScreen, TwentyFourRowsShowTheScreenOneRowUp) {
  WriteAll(dir_ + "/run/fw.bin", "\xDE\xAD\xBE\xEF");
  // The dump page shows the bytes of the image: each its own low address bits.
  const std::string typed = dir_ + "/run/fw.bin";
  ASSERT_LE(typed.size(), 36u);
  const auto text = [](const ScreenImage& pane) {
    std::string all;
    for (int y = 1; y <= pane.Rows(); ++y) all += pane.Text(y) + "\n";
    return all;
  };
  const auto shows = [&](const std::string& wanted) {
    return [=](const ScreenImage& pane) { return text(pane).find(wanted) != std::string::npos; };
  };
  const auto lacks = [&](const std::string& gone) {
    return [=](const ScreenImage& pane) { return text(pane).find(gone) == std::string::npos; };
  };
  // Each done when what its screen draws last is there.
  const struct Step {
    const char* what;
    std::vector<std::string> keys;
    std::function<bool(const ScreenImage&)> done;
  } steps[] = {
      {"the main screen", {}, shows("00F0 F0 F1 F2")},
      {"Help, its first page", {"Enter"}, shows("PgDn : Next page")},
      {"Help, its second page", {"NPage"}, shows("PgUp : Previous page")},
      {"the main screen again", {"Escape"}, shows("00F0 F0 F1 F2")},
      {"the File pull-down", {"Right", "Enter"}, shows("Load file from disk to VELDA")},
      {"the Load box", {"Enter"}, shows(" FILE NAME :")},
      {"its start address", {typed, "Enter"}, shows(" Start Address :")},
      {"loaded, the next name asked for", {"1230", "Enter"},
       [&](const ScreenImage& pane) {
         return lacks(" Start Address :")(pane) && shows(" FILE NAME :")(pane);
       }},
      {"the box closed", {"Enter"}, lacks(" LOAD FILE ")},
      {"the page of the load", {"Escape"}, shows("12F0 F0 F1")},
      {"the editor", {"Right", "Enter"}, shows("Alt-A : Go to address")},
      {"a byte typed", {"4", "2"}, shows("1200 42 01")},
      {"the address box", {"M-a"}, shows("ADDRESS : ")},
      {"the page of the address", {"1FF85", "Enter"}, shows("1FFF0 F0 F1")},
      {"the bar again", {"Escape"}, lacks("Alt-A : Go to address")},
      {"on Quit, lit", {"Right", "Right"},
       [](const ScreenImage& pane) { return pane.At(65, pane.Rows() == 25 ? 3 : 2).attr == 0x2F; }},
  };
  std::vector<ScreenImage> onTwentyFive;
  std::vector<std::string> cursors;
  for (const int rows : {25, 24}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    paneRows_ = rows;
    WriteAll(dir_ + "/state/velda/lpt1.rom", ImageBytes());
    StartMenu();
    if (rows == 24) {
      ExpectScreen(Pane(), test::WithoutRow(kMainScreen, 2));
      ExpectAttrs(Pane(), {}, kColours, test::WithoutRow(MainAttrs(), 2));
    }
    for (std::size_t i = 0; i < std::size(steps); ++i) {
      const Step& step = steps[i];
      SCOPED_TRACE(step.what);
      if (!step.keys.empty()) Keys(step.keys);
      ASSERT_TRUE(Until([&] { return step.done(Pane()); })) << Capture();
      if (rows == 25) {
        // Drawn whole: the same twice running.
        std::string was;
        Until([&] {
          const std::string now = Capture(true) + CursorNow();
          if (now == was) return true;
          was = now;
          return false;
        });
        onTwentyFive.push_back(Pane());
        cursors.push_back(CursorNow());
      } else {
        PaneBecomes(24, test::WithoutRow(onTwentyFive[i], 2));
        EXPECT_EQ(CursorNow(), OneRowUp(cursors[i]));
      }
    }
    Keys({"Enter"});
    const End end = Finish();
    EXPECT_EQ(end.status, 0);
    ExpectScreen(end.screen, {"BEFORE", "EXIT=0"});
    EXPECT_EQ(end.alternateAndCursor, "0 1");
    ExpectModesAsFound();
  }
}

// A resize from 25 rows to 24 and back while a dialog is open draws the whole screen anew for
// each size, the text typed in the box and the cursor with it; the box goes on taking keys.
TEST_F(FullScreen, ResizeBetweenTwentyFiveAndTwentyFourRowsWithADialogOpen) {
  WriteAll(dir_ + "/run/FW.BIN", "\xDE\xAD\xBE\xEF");
  StartMenu();
  OpenLoadBox();
  Keys({"FW.B"});
  ASSERT_TRUE(Shows(" FILE NAME :FW.B")) << Capture();
  const ScreenImage open = Pane();
  const std::string cursor = CursorNow();

  Tmux({"resize-window", "-t", "t", "-x", "80", "-y", "24"});
  PaneBecomes(24, test::WithoutRow(open, 2));
  EXPECT_EQ(CursorNow(), OneRowUp(cursor));
  Tmux({"resize-window", "-t", "t", "-x", "80", "-y", "25"});
  PaneBecomes(25, open);
  EXPECT_EQ(CursorNow(), cursor);

  Keys({"IN", "Enter"});
  LoadAtZeroAndQuit("0000 DE AD BE EF");
}

// With 8 colours the bright foregrounds come out bold: the title is still bright yellow, the
// lit title bright white on green, the other titles black on grey. (tmux's capture leaves out
// blanks that a line erase filled, so the bar's last cells and the title row's blanks are not
// compared.)
TEST_F(FullScreen, EightColourTerminalShowsBrightAsBold) {
  StartMenu("xterm");
  const ScreenImage pane = Pane();
  ExpectScreen(pane, kMainScreen);
  ExpectAttrs(pane, {.x = 29, .y = 1, .width = 23}, kColours, {Repeat("y", 23)});
  ExpectAttrs(pane, {.y = 3, .width = 76}, kColours, {BarAttrs(1).substr(0, 76)});
  ExpectAttrs(pane, {.y = 4}, kColours, {MainAttrs()[3]});
  ExpectAttrs(pane, {.y = 7, .width = 77}, kColours, {MainAttrs()[6].substr(0, 77)});
  ExpectAttrs(pane, {.y = 25, .width = 25}, kColours, {Repeat("d", 25)});
  Keys({"Left", "Enter"});
  const End end = Finish();
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.alternateAndCursor, "0 1");
  ExpectModesAsFound();
}

// Where there are no colours (vt100) or the user wants none (NO_COLOR), the selection is in
// reverse video and nothing else is: the lit title and the lit item, not the other titles nor
// the pull-down; a dialog's field as wide as it is, not its label of the same colour; in the
// editor the byte under the cursor, not the digits typed before it nor the character column.
TEST_F(FullScreen, WithoutColoursTheSelectionAloneIsInReverseVideo) {
  struct Case {
    const char* term;
    const char* env;
  } const cases[] = {{"vt100", ""}, {"xterm-mono", ""}, {"screen-256color", "NO_COLOR=1 "}};
  // Row y (from 1) of the bar lit at title (BarAttrs), and the cells width wide from column x
  // of other rows in reverse video.
  const auto reversedAt = [](int title, std::vector<std::array<int, 3>> spans) {
    test::Rows rows(25, std::string(80, '.'));
    if (title > 0)
      for (std::size_t x = 0; x < 80; ++x) rows[2][x] = BarAttrs(title)[x] == 'h' ? 'r' : '.';
    for (const auto& [x, y, width] : spans) rows[y - 1].replace(x - 1, width, width, 'r');
    return rows;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.env) + c.term);
    WriteAll(dir_ + "/state/velda/lpt1.rom", ImageBytes());  // the byte the last case typed
    StartMenu(c.term, c.env);
    ExpectScreen(Pane(), kMainScreen);
    test::ExpectReversed(Pane(), reversedAt(1, {}));

    Keys({"Right", "Enter"});
    ASSERT_TRUE(Shows("Load file from disk to VELDA")) << Capture();
    const std::array<int, 3> load{15, 6, 10};
    test::ExpectReversed(Pane(), reversedAt(2, {load}));

    // The Load box over its lit item: the name's field, then the address's; each as wide as it
    // takes.
    Keys({"Enter"});
    ASSERT_TRUE(Shows(" FILE NAME :")) << Capture();
    ReversedBecomes(reversedAt(2, {load, {41, 10, 36}}));
    Keys({"AB", "Enter"});
    ASSERT_TRUE(Shows(" Start Address :")) << Capture();
    ReversedBecomes(reversedAt(2, {load, {45, 11, 5}}));
    Keys({"Escape"});
    ASSERT_TRUE(Lacks(" LOAD FILE ")) << Capture();

    // The editor: the two digits of the byte under the cursor; the digits typed stay behind
    // as the cursor goes on, and the Alt-A box's field takes the selection while it is open.
    Keys({"Escape", "Right", "Enter"});
    ASSERT_TRUE(Shows("Alt-A : Go to address")) << Capture();
    ReversedBecomes(reversedAt(3, {{9, 7, 2}}));
    Keys({"4", "2"});
    ASSERT_TRUE(Shows("0000 42 45 4C 44")) << Capture();
    ReversedBecomes(reversedAt(3, {{12, 7, 2}}));
    Keys({"M-a"});
    ASSERT_TRUE(Shows("ADDRESS : ")) << Capture();
    ReversedBecomes(reversedAt(3, {{37, 12, 5}}));
    Keys({"Escape"});
    ASSERT_TRUE(Lacks("ADDRESS : ")) << Capture();
    ReversedBecomes(reversedAt(3, {{12, 7, 2}}));
    Keys({"Escape"});
    ASSERT_TRUE(Lacks("Alt-A : Go to address")) << Capture();
    ReversedBecomes(reversedAt(3, {}));

    Keys({"Right", "Right", "Enter"});
    const End end = Finish();
    EXPECT_EQ(end.status, 0);
    ExpectModesAsFound();
  }
}

}  // namespace
}  // namespace velda::e2e
