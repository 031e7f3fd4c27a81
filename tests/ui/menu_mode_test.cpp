// Menu mode on the full screen with scripted keys, over the simulated emulator on an image of
// the test's own. The pages and dialogs behind the titles are stand-ins that record how they
// were started; the dump page's stand-in reads its bytes through the link it is given. One test
// runs the program's own pages and dialogs instead.
#include "ui/menu_mode.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/hex_text.h"
#include "screen/full_screen_console.h"
#include "screen/keys.h"
#include "support/golden_screen.h"
#include "support/moment_keys.h"
#include "ui/shell.h"
#include "widgets/cursor.h"

namespace velda {
namespace {

using test::Repeat;
namespace fs = std::filesystem;
using test::ExpectAttrs;
using test::ExpectScreen;

// What the console showed each time a key was asked for (an extended key counts once).
struct KeyMoment {
  VideoMemory screen;
  CursorLook look;
  SelectionSpan selection;  // as the renderer is handed it
};

// How an action found the screen when it was started.
struct ActionCall {
  std::string what;
  int left = 0, item = 0;  // the Options items'
  std::uint8_t attr = 0;
  int col = 0, row = 0;  // where the window's top-left cell is, from 1
  friend bool operator==(const ActionCall&, const ActionCall&) = default;
  friend void PrintTo(const ActionCall& c, std::ostream* os) {
    *os << c.what << " (" << c.left << ", " << c.item << ") attr " << int{c.attr}
        << " window at " << c.col << "," << c.row;
  }
};

class FakeActions : public MenuActions {
 public:
  FakeActions(Display& display, const FullScreenConsole& console, Settings& settings,
              const PortTable& ports)
      : MenuActions(display), console_(console), settings_(settings), ports_(ports) {}

  // The page's place and colours, and four bytes read through the link.
  void DrawDumpPage(Link& link, std::int32_t address) override {
    pages.push_back(address);
    TextScreen& text = display_.text;
    text.Window(2, 5, 80, 24);
    text.SetTextAttr(0x1E);
    std::string row;
    AddressToHex(address, row);
    row = "page" + row + ":";
    for (int i = 0; i < 4; ++i) {
      std::uint8_t value = 0;
      link.EmuReadByte(value, address + i);
      row += " " + ByteToHex(value);
    }
    text.Write(row);
  }
  void ShowHelp() override { Note("Help"); }
  // Onto LPT2, as the real one steps when it is present.
  void NextPort(int left, int item) override {
    Note("Port", left, item);
    SetDataPort(settings_, ports_.Word(2));
  }
  void NextLoadMethod(int left, int item) override { Note("Load method", left, item); }
  void NextFileType(int left, int item) override { Note("File type", left, item); }
  void ToggleVerify(int left, int item) override { Note("Verify", left, item); }
  void LoadFileDialog() override {
    Note("Load");
    if (onLoad) onLoad();
  }
  void SaveFileDialog() override { Note("Save"); }
  void FillDialog() override { Note("Fill"); }
  // The real shell through children when there are some.
  void ShellToDos() override {
    Note("Shell");
    if (children == nullptr) return;
    velda::ShellToDos(display_, *children, shell);
    attrAfterShell = display_.text.TextAttr();
  }
  // Left as Esc leaves the editor.
  void RunHexEditor(const ClaimPort&, std::int16_t& move) override {
    Note("Edit");
    move = kMoveStay;
  }

  std::vector<std::int32_t> pages;
  std::vector<ActionCall> calls;
  std::function<void()> onLoad;
  ChildRunner* children = nullptr;
  std::vector<std::string> shell{"/bin/test-shell", "-i"};
  std::uint8_t attrAfterShell = 0;

 private:
  void Note(const std::string& what, int left = 0, int item = 0) {
    TextScreen& text = display_.text;
    ActionCall call{what, left, item, text.TextAttr()};
    const int x = text.WhereX(), y = text.WhereY();
    text.GotoXY(1, 1);
    call.col = console_.CursorCol() + 1;
    call.row = console_.CursorRow() + 1;
    text.GotoXY(x, y);
    calls.push_back(call);
  }

  const FullScreenConsole& console_;
  Settings& settings_;
  const PortTable& ports_;
};

class MenuModeTest : public testing::Test {
 protected:
  MenuModeTest() {
    std::string pattern = (fs::path(testing::TempDir()) / "menu_mode_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = pattern;
    roots_ = {(root_ / "dev").string(), (root_ / "sys").string(), (root_ / "proc").string()};
    fs::create_directories(roots_.dev);
    image_ = (root_ / "lpt1.rom").string();
    // An image whose first bytes the dump page must show: "VELDA", then an erased device.
    std::string bytes(0x20000, '\xFF');
    bytes.replace(0, 5, "VELDA");
    std::ofstream(image_, std::ios::binary) << bytes;
    ports = PortTable::Detect(roots_, image_);
    keys.keep = [this] { return KeyMoment{console.Video(), console.Look(), console.Selection()}; };
  }
  ~MenuModeTest() override { fs::remove_all(root_); }

  void AddNode(int number) {
    std::ofstream(roots_.dev + "/parport" + std::to_string(number)).put('\0');
    ports = PortTable::Detect(roots_, image_);
  }
  std::string Node(int number) const { return roots_.dev + "/parport" + std::to_string(number); }

  int Run() {
    SetDefaults(settings, ports.Word(1));
    return RunMenuMode(MenuModeWorld{settings, display, ports, menus, actions});
  }
  const VideoMemory& Screen(std::size_t n) const { return keys.moments.at(n).screen; }

  fs::path root_;
  SystemRoots roots_;
  std::string image_;
  PortTable ports;
  VideoMemory video;
  test::MomentKeys<KeyMoment> keys;
  FullScreenConsole console{video, keys};
  TextScreen text{console};
  Display display{video, text};
  Settings settings;
  Menus menus;
  FakeActions actions{display, console, settings, ports};
};

// The bar title highlighted in white on green, 0 for none.
int Highlighted(const VideoMemory& screen) {
  const int columns[] = {3, 15, 30, 49, 65};
  int found = 0;
  for (int i = 0; i < 5; ++i)
    if (screen.Attr(columns[i] - 1, 2) == 0x2F) found = found == 0 ? i + 1 : -1;
  return found;
}

// The pull-down whose box is drawn: 'F' File, 'O' Options, 0 none.
char OpenPullDown(const VideoMemory& screen) {
  const auto boxCorner = [&](int col) {
    return screen.Char(col - 1, 4) == 0xDA && screen.Attr(col - 1, 4) == 0x7F;
  };
  if (boxCorner(14)) return 'F';
  if (boxCorner(48)) return 'O';
  return 0;
}

// Characters and attributes of rows first to last (from 1).
std::vector<std::uint16_t> CellsOfRows(const VideoMemory& screen, int first, int last) {
  return {screen.Cells().begin() + (first - 1) * VideoMemory::kCols,
          screen.Cells().begin() + last * VideoMemory::kCols};
}

// Row 25 up to where the keys of the moment could begin beside a short port text.
constexpr test::ScreenArea kPortText{.y = 25, .width = 40};

const std::string kBarText =
    "     Help        File            Edit              Option           Quit";

TEST_F(MenuModeTest, MainScreen) {
  text.SetCursorType(5, 7);
  keys.Press({-kLeft, kEnter});
  EXPECT_EQ(Run(), 0);

  test::Rows rows{std::string(28, ' ') + "EPROM Emulator QZ-VELDA", "", kBarText,
                  "┌" + Repeat("─", 78) + "┐",
                  "│page 0000: 56 45 4C 44" + std::string(56, ' ') + "│"};
  for (int row = 6; row <= 23; ++row) rows.push_back("│" + std::string(78, ' ') + "│");
  rows.push_back("└" + Repeat("─", 78) + "┘");
  rows.push_back(" LPT1  simulated emulator" + std::string(22, ' ') +
                 "←→ Select  Enter Open  Quit ends");
  ExpectScreen(Screen(0), rows);

  std::string bar(80, 'e');
  for (const auto& [pos, width] : {std::pair{3, 9}, {15, 10}, {30, 11}, {49, 11}, {65, 12}})
    bar.replace(pos - 1, width, width, pos == 3 ? 'h' : 't');
  test::Rows attrs{Repeat("y", 51) + Repeat("w", 29), Repeat("w", 80), bar, Repeat("f", 80),
                   "f" + Repeat("b", 22) + Repeat("f", 57)};
  for (int row = 6; row <= 24; ++row) attrs.push_back(Repeat("f", 80));
  attrs.push_back(Repeat("d", 80));
  ExpectAttrs(Screen(0), {}, {{'y', 0x0E}, {'w', 0x0F}, {'e', 0x7E}, {'t', 0x70}, {'h', 0x2F},
                              {'f', 0x1F}, {'b', 0x1E}, {'d', 0x08}},
              attrs);

  EXPECT_EQ(keys.moments[0].look, CursorLook::Hidden);
  EXPECT_EQ(actions.pages, std::vector<std::int32_t>{0});
  EXPECT_EQ(settings.SavedCursorShape.StartLine, 5);
  EXPECT_EQ(settings.SavedCursorShape.EndLine, 7);
}

// Esc, Up and Down on the bar do nothing; only Quit ends menu mode, clearing the screen in the
// attribute found at the start, the cursor at the top left.
TEST_F(MenuModeTest, QuitClearsTheScreenInTheColoursFoundAtTheStart) {
  text.SetTextAttr(0x17);
  keys.Press({kEsc, -kUp, -kDown, 'q', -kLeft, kEnter});
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(keys.Empty());
  for (std::size_t n = 0; n < 5; ++n) EXPECT_EQ(Highlighted(Screen(n)), 1) << "key " << n;
  EXPECT_EQ(Highlighted(Screen(5)), 5);

  for (const std::uint16_t cell : video.Cells()) ASSERT_EQ(cell, 0x1720);
  EXPECT_EQ(console.CursorCol(), 0);
  EXPECT_EQ(console.CursorRow(), 0);
  EXPECT_EQ(text.TextAttr(), 0x17);
  EXPECT_EQ(settings.SavedTextAttr, 0x17);
  EXPECT_EQ(console.Look(), CursorLook::Normal);
  EXPECT_TRUE(actions.calls.empty());
}

TEST_F(MenuModeTest, HelpRunsInTheWorkWindowAndTheBarStaysOnHelp) {
  keys.Press({kEnter, -kLeft, kEnter});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(actions.calls, (std::vector<ActionCall>{{"Help", 0, 0, 0x1E, 2, 5}}));
  EXPECT_EQ(Highlighted(Screen(1)), 1);
  EXPECT_TRUE(keys.Empty());
}

// Closed with Esc or Exit, the File pull-down leaves the screen as it was before it opened, the
// bar on File waiting for Enter.
TEST_F(MenuModeTest, FileClosedWithEscOrExitPutsTheScreenBackAndWaitsOnFile) {
  settings.RedrawView = true;  // left over: the File menu starts without it
  keys.Press({-kRight, kEnter, kEsc, kEnter, -kUp, kEnter, -kLeft, -kLeft, kEnter});
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(keys.Empty());

  ASSERT_EQ(keys.moments.size(), 9u);
  EXPECT_EQ(OpenPullDown(Screen(2)), 'F');
  EXPECT_EQ(Highlighted(Screen(2)), 2);
  // After Esc (screen 3) and after Exit (screen 6): the screen of the bar on File, unopened.
  EXPECT_EQ(Screen(3).Cells(), Screen(1).Cells());
  EXPECT_EQ(OpenPullDown(Screen(4)), 'F');
  EXPECT_EQ(Screen(6).Cells(), Screen(1).Cells());
  EXPECT_EQ(Highlighted(Screen(7)), 1);

  EXPECT_FALSE(settings.RedrawView);
  EXPECT_EQ(actions.pages, std::vector<std::int32_t>{0});
  EXPECT_TRUE(actions.calls.empty());
}

// Right in File highlights Edit without starting the editor; Right again opens Options at
// once. Closed with Esc, Options leaves the bar waiting; Right then only highlights Quit.
TEST_F(MenuModeTest, RightFromFileStopsOnEditAndOpensOptionsOnArrival) {
  keys.Press({-kRight, kEnter, -kRight, -kRight, kEsc, -kRight, kEnter});
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(keys.Empty());
  ASSERT_EQ(keys.moments.size(), 7u);
  EXPECT_EQ(OpenPullDown(Screen(2)), 'F');
  EXPECT_EQ(Highlighted(Screen(3)), 3);
  EXPECT_EQ(OpenPullDown(Screen(3)), 0);
  // Put back exactly: only the bar's highlight moved.
  EXPECT_EQ(CellsOfRows(Screen(3), 4, 25), CellsOfRows(Screen(1), 4, 25));
  EXPECT_EQ(Highlighted(Screen(4)), 4);
  EXPECT_EQ(OpenPullDown(Screen(4)), 'O');
  EXPECT_EQ(Highlighted(Screen(5)), 4);
  EXPECT_EQ(OpenPullDown(Screen(5)), 0);
  EXPECT_EQ(Highlighted(Screen(6)), 5);
  EXPECT_TRUE(actions.calls.empty());
}

// Left in File highlights Help without showing it; Quit, reached the same way, waits for Enter;
// one more Left opens Options on arrival.
TEST_F(MenuModeTest, LeftFromFileStopsOnHelpAndQuitWithoutRunningThem) {
  keys.Press({-kRight, kEnter, -kLeft, -kLeft, -kLeft, kEsc, -kRight, kEnter});
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(keys.Empty());
  ASSERT_EQ(keys.moments.size(), 8u);
  EXPECT_EQ(Highlighted(Screen(3)), 1);
  EXPECT_EQ(OpenPullDown(Screen(3)), 0);
  EXPECT_EQ(Highlighted(Screen(4)), 5);
  EXPECT_EQ(Highlighted(Screen(5)), 4);
  EXPECT_EQ(OpenPullDown(Screen(5)), 'O');
  EXPECT_EQ(Highlighted(Screen(6)), 4);
  EXPECT_EQ(OpenPullDown(Screen(6)), 0);
  EXPECT_TRUE(actions.calls.empty());
}

// Left in Options, Enter on Edit, the editor left: the bar stays on Edit and waits, and moving
// onto Option no longer opens it.
TEST_F(MenuModeTest, LeftFromOptionsThenTheEditorLeavesTheBarWaitingOnEdit) {
  keys.Press({-kLeft, -kLeft, kEnter, -kLeft, kEnter, -kRight, -kRight, kEnter});
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(keys.Empty());
  ASSERT_EQ(keys.moments.size(), 8u);
  EXPECT_EQ(OpenPullDown(Screen(3)), 'O');
  EXPECT_EQ(Highlighted(Screen(4)), 3);
  EXPECT_EQ(OpenPullDown(Screen(4)), 0);
  EXPECT_EQ(Highlighted(Screen(5)), 3);
  ExpectScreen(Screen(5), {.y = 24}, {"└" + Repeat("─", 78) + "┘"});
  EXPECT_EQ(Highlighted(Screen(6)), 4);
  EXPECT_EQ(OpenPullDown(Screen(6)), 0);
  EXPECT_EQ(actions.calls, (std::vector<ActionCall>{{"Edit", 0, 0, 0x1E, 2, 5}}));
}

TEST_F(MenuModeTest, RightFromOptionsHighlightsQuitWhichStillNeedsEnter) {
  keys.Press({-kLeft, -kLeft, kEnter, -kRight, kEnter});
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(keys.Empty());
  ASSERT_EQ(keys.moments.size(), 5u);
  EXPECT_EQ(OpenPullDown(Screen(3)), 'O');
  EXPECT_EQ(Highlighted(Screen(4)), 5);
  EXPECT_EQ(OpenPullDown(Screen(4)), 0);
}

// Enter on each Options item steps it, with the pull-down's left column and the item; Exit
// closes, putting back the screen that was under the box.
TEST_F(MenuModeTest, OptionsItemsAreSteppedAndExitPutsTheScreenBack) {
  keys.Press({-kLeft, -kLeft, kEnter, kEnter, -kDown, kEnter, -kDown, kEnter, -kDown, kEnter, -kDown,
              kEnter, -kRight, kEnter});
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(keys.Empty());
  // In the attribute the pull-down found and put back.
  const std::vector<ActionCall> stepped{{"Port", 47, 1, 0x1E, 2, 5},
                                        {"Load method", 47, 2, 0x1E, 2, 5},
                                        {"File type", 47, 3, 0x1E, 2, 5},
                                        {"Verify", 47, 4, 0x1E, 2, 5}};
  EXPECT_EQ(actions.calls, stepped);
  EXPECT_EQ(Screen(12).Cells(), Screen(2).Cells());
  EXPECT_EQ(menus.OptionsMenu[0].Text, "5");
}

// With a second port, the port named on row 25 follows the Options menu at once, and a
// refusal on the port before is no longer shown.
TEST_F(MenuModeTest, RowTwentyFiveFollowsAChangeOfPort) {
  AddNode(0);
  AddNode(1);
  keys.Press({-kLeft, -kLeft, kEnter, kEnter, kEsc, -kRight, kEnter});
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(keys.Empty());

  // Plain files are no ppdev nodes: the claim of the dump page was refused, nothing drawn.
  EXPECT_TRUE(actions.pages.empty());
  const std::string before = test::ScreenImage::Of(Screen(3)).Text(25);
  const std::string port1 = " LPT1  " + Node(0) + "  ";
  EXPECT_EQ(before.substr(0, port1.size()), port1);
  EXPECT_NE(before.find("cannot claim the port"), std::string::npos) << before;
  ExpectAttrs(Screen(3), {.y = 25, .width = static_cast<int>(port1.size()) + 2},
              {{'d', 0x08}, {'r', 0x0C}},
              {Repeat("d", static_cast<int>(port1.size()) - 2) + "rrrr"});

  const std::string port2 = " LPT2  " + Node(1);
  ExpectScreen(Screen(4), {.y = 25, .width = static_cast<int>(port2.size()) + 2}, {port2});
  ExpectAttrs(Screen(4), {.y = 25}, {{'d', 0x08}}, {Repeat("d", 80)});
  EXPECT_EQ(settings.LinkPort.DataPort, ports.Word(2));
}

// Another program holds the emulator: row 25 says so, the page is not drawn, and the menus go
// on working.
TEST_F(MenuModeTest, ARefusedClaimIsShownOnRowTwentyFive) {
  const PortOpenResult held = ports.Open(1);
  ASSERT_NE(held.port, nullptr) << held.refusal.Line();
  keys.Press({-kRight, kEnter, kEsc, -kLeft, -kLeft, kEnter});
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(keys.Empty());

  EXPECT_TRUE(actions.pages.empty());
  test::Rows work;
  for (int row = 5; row <= 23; ++row) work.push_back(std::string(78, ' '));
  ExpectScreen(Screen(0), {.x = 2, .y = 5, .width = 78}, work);
  ExpectScreen(Screen(0), kPortText, {" LPT1  simulated emulator  port busy"});
  ExpectAttrs(Screen(0), {.y = 25}, {{'d', 0x08}, {'r', 0x0C}},
              {Repeat("d", 25) + Repeat("r", 11) + Repeat("d", 44)});
  EXPECT_EQ(OpenPullDown(Screen(2)), 'F');
  EXPECT_EQ(Screen(3).Cells(), Screen(1).Cells());
}

// The port is claimed for the page and let go: while the bar waits, another program can have
// the emulator.
TEST_F(MenuModeTest, ThePortIsHeldOnlyWhileThePageIsDrawn) {
  std::vector<bool> free;
  keys.onKey = [&](std::size_t) { free.push_back(ports.Open(1).port != nullptr); };
  keys.Press({-kLeft, kEnter});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(free, (std::vector<bool>{true, true}));
  EXPECT_EQ(actions.pages, std::vector<std::int32_t>{0});
}

// Load, Save, Fill and Shell each run their action in the work window; the pull-down then comes
// back on the same item.
TEST_F(MenuModeTest, FileItemsRunTheirActionsAndThePullDownComesBackOnThem) {
  const char* items[] = {"Load", "Save", "Fill", "Shell"};
  for (int item = 1; item <= 4; ++item) {
    SCOPED_TRACE(items[item - 1]);
    Menus fresh;
    keys.moments.clear();
    keys.Press({-kRight, kEnter});
    for (int i = 1; i < item; ++i) keys.Press({-kDown});
    keys.Press({kEnter, kEsc, -kLeft, -kLeft, kEnter});
    FakeActions quiet(display, console, settings, ports);
    SetDefaults(settings, ports.Word(1));
    EXPECT_EQ(RunMenuMode(MenuModeWorld{settings, display, ports, fresh, quiet}), 0);
    EXPECT_TRUE(keys.Empty());

    EXPECT_EQ(quiet.calls, (std::vector<ActionCall>{{items[item - 1], 0, 0, 0x1E, 2, 5}}));
    // Open again on the same item, its own help line back.
    const std::size_t back = 2 + static_cast<std::size_t>(item);  // the key after Enter
    EXPECT_EQ(OpenPullDown(Screen(back)), 'F');
    ExpectScreen(Screen(back), {.x = 3, .y = 24, .width = 76}, {fresh.FileMenuHelp[item]});
    ExpectAttrs(Screen(back), {.x = 15, .y = 5 + item, .width = 10}, {{'r', 0x4F}},
                {Repeat("r", 10)});
    EXPECT_EQ(quiet.pages, std::vector<std::int32_t>{0});
  }
}

// A load that wrote emulator memory has the page drawn again for ViewAddress when File closes,
// over the restored screen.
TEST_F(MenuModeTest, AfterALoadTheDumpPageIsDrawnAgainWhenFileCloses) {
  actions.onLoad = [&] {
    settings.RedrawView = true;
    settings.ViewAddress = 0x12300;
  };
  keys.Press({-kRight, kEnter, kEnter, kEsc, -kLeft, -kLeft, kEnter});
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(keys.Empty());
  EXPECT_EQ(actions.pages, (std::vector<std::int32_t>{0, 0x12300}));
  ExpectScreen(Screen(4), {.x = 2, .y = 5, .width = 22}, {"page12300: FF FF FF FF"});
  EXPECT_EQ(OpenPullDown(Screen(4)), 0);
  EXPECT_EQ(Highlighted(Screen(4)), 2);
}

// A child that finds the screen it runs on and ends as told, without touching video memory.
class FakeChildren : public ChildRunner {
 public:
  FakeChildren(FullScreenConsole& console, const PortTable& ports)
      : console_(console), ports_(ports) {}
  ChildEnd RunChild(const std::vector<std::string>& command, std::string_view title) override {
    argv = command;
    heading = title;
    screen = console_.Video();
    look = console_.Look();
    cursorCol = console_.CursorCol();
    cursorRow = console_.CursorRow();
    portFree = ports_.Open(1).port != nullptr;
    return end;
  }

  ChildEnd end{0, 0};
  std::vector<std::string> argv;
  std::string heading;
  VideoMemory screen;
  CursorLook look = CursorLook::Hidden;
  int cursorCol = -1, cursorRow = -1;
  bool portFree = false;

 private:
  FullScreenConsole& console_;
  const PortTable& ports_;
};

// Shell runs the shell on a cleared light-grey screen under its heading, the cursor visible on
// row 2 and the port free; whatever the child ended with (done, a command not found, killed),
// the screen before comes back at once, unchanged, with the pull-down open on Shell, and closing
// it draws no page again.
TEST_F(MenuModeTest, ShellRunsOnAClearedScreenAndPutsTheScreenBackOnShell) {
  for (const int status : {0, 127 << 8, SIGKILL}) {
    SCOPED_TRACE(status);
    FakeChildren children(console, ports);
    children.end.status = status;
    Menus fresh;
    FakeActions shelling(display, console, settings, ports);
    shelling.children = &children;
    keys.moments.clear();
    keys.Press({-kRight, kEnter, -kDown, -kDown, -kDown, kEnter, kEsc, -kLeft, -kLeft, kEnter});
    SetDefaults(settings, ports.Word(1));
    EXPECT_EQ(RunMenuMode(MenuModeWorld{settings, display, ports, fresh, shelling}), 0);
    EXPECT_TRUE(keys.Empty());

    EXPECT_EQ(children.argv, (std::vector<std::string>{"/bin/test-shell", "-i"}));
    EXPECT_EQ(children.heading, "Exit Return to VELDA...");
    test::Rows rows{"Exit Return to VELDA..."};
    for (int row = 2; row <= 25; ++row) rows.push_back("");
    ExpectScreen(children.screen, {}, rows);
    for (const std::uint16_t cell : children.screen.Cells()) ASSERT_EQ(cell >> 8, 0x07);
    EXPECT_EQ(children.look, CursorLook::Normal);
    EXPECT_EQ(children.cursorCol, 0);
    EXPECT_EQ(children.cursorRow, 1);
    EXPECT_TRUE(children.portFree);

    // Screen 5: Enter on Shell; screen 6: the key after the shell.
    ASSERT_EQ(keys.moments.size(), 10u);
    EXPECT_EQ(Screen(6).Cells(), Screen(5).Cells());
    EXPECT_EQ(keys.moments[6].look, CursorLook::Hidden);
    ExpectAttrs(Screen(6), {.x = 15, .y = 9, .width = 10}, {{'r', 0x4F}}, {Repeat("r", 10)});
    EXPECT_EQ(shelling.attrAfterShell, 0x1E);
    EXPECT_EQ(Screen(7).Cells(), Screen(1).Cells());
    EXPECT_EQ(shelling.pages, std::vector<std::int32_t>{0});
  }
}

// The program's own pages while a second program takes the port and gives it back: a load at
// 400 whose page cannot be drawn when File closes, then the editor, started while the port is
// still held, shows no page until it can read its own, and writes only where the screen shows.
// A byte refused meanwhile rings and keeps its old digits; row 25 says why.
TEST_F(MenuModeTest, TheEditorOnAPortHeldElsewhereWritesOnlyWhereTheScreenShows) {
  const fs::path file = root_ / "five.bin";
  std::ofstream(file, std::ios::binary) << "\x01\x02\x03\x04\x05";
  std::vector<int> script{-kRight, kEnter, kEnter};  // File, Load
  for (const char c : file.string() + "\r400\r\r") script.push_back(c);
  const std::size_t closeFile = script.size();
  script.insert(script.end(), {kEsc, -kRight, kEnter});  // File closed, into Edit: held
  const std::size_t inEditor = script.size();
  script.insert(script.end(), {'7', '7', '7'});  // free: the page, then 77 on the first byte
  const std::size_t typing = script.size();
  script.insert(script.end(), {'5', '5'});  // held: refused
  const std::size_t refused = script.size();
  script.insert(script.end(), {kEsc, -kRight, -kRight, kEnter});  // free; Quit
  for (const int key : script) keys.Press({key});

  PortOpenResult other;
  std::vector<int> bells;
  keys.onKey = [&](std::size_t n) {
    const bool held = (n >= closeFile && n < inEditor) || (n >= typing && n < refused);
    if (held && !other.port) other = ports.Open(1);
    if (!held) other = {};
    ASSERT_EQ(other.port != nullptr, held) << other.refusal.Line();
    bells.push_back(console.Bells());
  };
  FakeChildren children(console, ports);
  SetDefaults(settings, ports.Word(1));
  EXPECT_EQ(RunMenuMode(settings, display, ports, children), 0);
  EXPECT_TRUE(keys.Empty());

  const std::string busy = " LPT1  simulated emulator  port busy";
  // File closed: the page of 400 could not be read, the one at 0 stays.
  ExpectScreen(Screen(closeFile + 1), {.x = 3, .y = 7, .width = 17}, {" 0000 56 45 4C 44"});
  ExpectScreen(Screen(closeFile + 1), kPortText, {busy});
  // The editor started without a page: none of the rows of 0 are left to type on.
  ExpectScreen(Screen(inEditor), {.x = 2, .y = 7, .width = 78},
               test::Rows(16, std::string(78, ' ')));
  ExpectScreen(Screen(inEditor), kPortText, {busy});
  // Free again: a key brings the page of 400 and does nothing else; 77 goes where it shows.
  ExpectScreen(Screen(inEditor + 1), {.x = 3, .y = 7, .width = 34},
               {" 0400 01 02 03 04 05 FF FF FF - FF"});
  ExpectScreen(Screen(inEditor + 1), kPortText, {" LPT1  simulated emulator"});
  ExpectScreen(Screen(typing), {.x = 3, .y = 7, .width = 34},
               {" 0400 77 02 03 04 05 FF FF FF - FF"});
  // Held again: 55 on the next byte rings, and its old digits come back.
  EXPECT_EQ(bells.at(refused) - bells.at(typing), 1);
  EXPECT_EQ(CellsOfRows(Screen(refused), 5, 23), CellsOfRows(Screen(typing), 5, 23));
  ExpectScreen(Screen(refused), kPortText, {busy});

  std::ifstream in(image_, std::ios::binary);
  const std::string image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(image.size(), 0x20000u);
  EXPECT_EQ(image.substr(0, 5), "VELDA");
  EXPECT_EQ(image.substr(0x400, 6), "\x77\x02\x03\x04\x05\xFF");
}

// Row 25 names the port at its left and the keys of the moment at its right, in its own dim
// attribute: each context shows its keys while it waits, and the one it was opened from shows
// its own again when it closes. The keys are shortened, or left out, beside a long port text,
// never written over it or over a refusal. The program's own pages and dialogs run here.
TEST_F(MenuModeTest, RowTwentyFiveShowsTheKeysOfTheMoment) {
  // By context: the keys, and what of them shows beside the long port text.
  struct Hint {
    std::string full, beside67;
  };
  const std::map<char, Hint> hints{
      {'b', {"←→ Select  Enter Open  Quit ends", "←→ Enter"}},
      {'p', {"↑↓ Select  Enter OK  ←→ Menu  Esc Close", ""}},
      {'d', {"Enter OK  Esc Cancel", "Enter Esc"}},
      {'q', {"Y Yes  N No", "Y N"}},
      {'e', {"PgUp PgDn Page  Alt-A Go to  Esc Back", ""}},
      {'h', {"PgDn PgUp Page  Esc Back", ""}},
  };
  // The keys pressed and, one letter a key, the context that waits for it: b the bar, p a
  // pull-down, d a dialog, q a dialog's question, e the editor, h the help pages.
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::string contexts;
    bool needsThePort;
  };
  std::vector<int> save{-kRight, kEnter, -kDown, kEnter, '0', kEnter, '1', kEnter};
  for (const char c : std::string("x.bin\r")) save.push_back(c);
  save.insert(save.end(), {'n', kEsc, -kLeft, -kLeft, kEnter});
  const Case cases[] = {
      {"the bar", {-kLeft, kEnter}, "bb", false},
      {"the help pages", {kEnter, -kPgDn, kEsc, -kLeft, kEnter}, "bhhbb", false},
      {"the File pull-down and its Load dialog",
       {-kRight, kEnter, kEnter, kEsc, kEsc, -kLeft, -kLeft, kEnter}, "bbpdpbbb", false},
      {"the Fill dialog", {-kRight, kEnter, -kDown, -kDown, kEnter, kEsc, kEsc, -kLeft, -kLeft, kEnter},
       "bbpppdpbbb", false},
      {"the Options pull-down", {-kLeft, -kLeft, kEnter, kEsc, -kRight, kEnter}, "bbbpbb", false},
      {"the editor", {-kRight, -kRight, kEnter, kEsc, -kRight, -kRight, kEnter}, "bbbebbb", false},
      {"the editor's address box", {-kRight, -kRight, kEnter, -kAltA, kEsc, kEsc, -kRight, -kRight,
                                     kEnter}, "bbbedebbb", true},
      {"the Save dialog's question", save, "bbpp" + std::string(10, 'd') + "qpbbb", true},
  };

  const std::string simulated = " LPT1  simulated emulator";
  const std::string usb = simulated + "  (USB printer adapters can't drive VELDA)";
  ASSERT_EQ(usb.size(), 67u);
  const std::string busy = simulated + "  port busy";
  // The row with the hint at its right, its last cell blank.
  const auto row = [](const std::string& left, const std::string& hint) {
    int cells = 0;  // UTF-8: count the characters, not the bytes
    for (const unsigned char c : hint) cells += (c & 0xC0) != 0x80;
    return hint.empty() ? left
                        : left + std::string(79 - left.size() - cells, ' ') + hint;
  };

  // The Save dialog's field is short: the file is named from the test's folder.
  struct InFolder {
    explicit InFolder(const fs::path& folder) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(before); }
    fs::path before = fs::current_path();
  } inRoot(root_);
  std::ofstream("x.bin") << "kept";
  unsetenv("VELDA_SIMULATE");
  for (const std::string& left : {simulated, busy, usb}) {
    SCOPED_TRACE(left);
    if (left == usb) {
      fs::create_directories(roots_.dev + "/usb");
      std::ofstream(roots_.dev + "/usb/lp0").put('\0');
    }
    ports = PortTable::Detect(roots_, image_);
    for (const Case& c : cases) {
      if (left == busy && c.needsThePort) continue;
      SCOPED_TRACE(c.what);
      ASSERT_EQ(c.keys.size(), c.contexts.size());
      keys.moments.clear();
      keys.Press(c.keys);
      const PortOpenResult held = left == busy ? ports.Open(1) : PortOpenResult{};
      Menus fresh;
      FakeChildren children(console, ports);
      SetDefaults(settings, ports.Word(1));
      EXPECT_EQ(RunMenuMode(settings, display, ports, children), 0);
      EXPECT_TRUE(keys.Empty());
      ASSERT_EQ(keys.moments.size(), c.contexts.size());
      for (std::size_t n = 0; n < c.contexts.size(); ++n) {
        SCOPED_TRACE("key " + std::to_string(n));
        const Hint& hint = hints.at(c.contexts[n]);
        ExpectScreen(Screen(n), {.y = 25}, {row(left, left == usb ? hint.beside67 : hint.full)});
      }
      // The port text dim, the refusal light red, the keys in the row's own dim.
      if (left == busy)
        ExpectAttrs(Screen(0), {.y = 25}, {{'d', 0x08}, {'r', 0x0C}},
                    {Repeat("d", 25) + Repeat("r", 11) + Repeat("d", 44)});
    }
  }
  EXPECT_EQ(fs::file_size(root_ / "x.bin"), 4u);
}

// Where the attributes cannot mark the selection, the screen names it at each key: every
// dialog's field (Load, Fill, Save and the editor's Alt-A box) while it is typed in, from the
// cell after its label and as wide as it takes; in the editor the byte under the cursor. On the
// bar and in a pull-down, none: their colours are the selection's own. The program's own pages
// and dialogs run here; columns and rows count from 0.
TEST_F(MenuModeTest, EachFieldAndTheEditorsByteAreTheSelectionWhileInUse) {
  const SelectionSpan none{}, loadName{9, 40, 36}, loadAddress{10, 44, 5}, fillStart{9, 50, 5},
      fillEnd{10, 50, 5}, fillData{11, 45, 2}, saveStart{9, 47, 5}, saveEnd{10, 47, 5},
      saveName{11, 41, 35}, byte0{6, 8, 2}, byte1{6, 11, 2}, byte2{6, 14, 2},
      goTo{11, 36, 5};
  // Each case ends on the bar with Left, Left to Quit, and Enter.
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::vector<SelectionSpan> spans;  // at each key
  };
  const Case cases[] = {
      {"Load", {-kRight, kEnter, kEnter, 'A', kEnter, kEsc, kEsc, -kLeft, -kLeft, kEnter},
       {none, none, none, loadName, loadName, loadAddress, none, none, none, none}},
      {"Fill",
       {-kRight, kEnter, -kDown, -kDown, kEnter, '1', kEnter, '2', kEnter, kEsc, kEsc, -kLeft,
        -kLeft, kEnter},
       {none, none, none, none, none, fillStart, fillStart, fillEnd, fillEnd, fillData, none,
        none, none, none}},
      {"Save",
       {-kRight, kEnter, -kDown, kEnter, '0', kEnter, '1', kEnter, 'x', kEsc, kEsc, -kLeft,
        -kLeft, kEnter},
       {none, none, none, none, saveStart, saveStart, saveEnd, saveEnd, saveName, saveName, none,
        none, none, none}},
      {"the editor and its Alt-A box",
       {-kRight, -kRight, kEnter, -kRight, '4', '2', -kAltA, '1', kEsc, kEsc, -kRight, -kRight,
        kEnter},
       {none, none, none, byte0, byte1, byte1, byte2, goTo, goTo, byte2, none, none, none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.keys.size(), c.spans.size());
    keys.moments.clear();
    keys.Press(c.keys);
    FakeChildren children(console, ports);
    SetDefaults(settings, ports.Word(1));
    EXPECT_EQ(RunMenuMode(settings, display, ports, children), 0);
    EXPECT_TRUE(keys.Empty());
    std::vector<SelectionSpan> spans;
    for (const KeyMoment& m : keys.moments) spans.push_back(m.selection);
    EXPECT_EQ(spans, c.spans);
  }
}

// A shell that could not start: which program and why, on the shell's screen, shown as it may
// be (a control character as "?"), until a key; then the screen before, the pull-down on Shell.
TEST_F(MenuModeTest, ShellThatCannotStartSaysWhyUntilAKey) {
  FakeChildren children(console, ports);
  children.end = {-1, EACCES};
  actions.children = &children;
  actions.shell = {"/bin/\x1b[2Jsh"};
  keys.Press({-kRight, kEnter, -kDown, -kDown, -kDown, kEnter, 'x', kEsc, -kLeft, -kLeft, kEnter});
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(keys.Empty());

  // Screen 5: Enter on Shell; screen 6: the key the message waits for.
  ASSERT_EQ(keys.moments.size(), 11u);
  test::Rows rows{"Exit Return to VELDA...", " Cannot run /bin/?[2Jsh: Permission denied",
                  " Strike any key..."};
  rows.resize(25);
  ExpectScreen(Screen(6), {}, rows);
  for (const std::uint16_t cell : Screen(6).Cells()) ASSERT_EQ(cell >> 8, 0x07);
  EXPECT_EQ(Screen(7).Cells(), Screen(5).Cells());
  EXPECT_EQ(actions.attrAfterShell, 0x1E);
}

TEST(ShellCommand, IsTheUsersShellElseBinSh) {
  EXPECT_EQ(ShellCommand(nullptr), std::vector<std::string>{"/bin/sh"});
  EXPECT_EQ(ShellCommand(""), std::vector<std::string>{"/bin/sh"});
  EXPECT_EQ(ShellCommand("/usr/bin/zsh"), std::vector<std::string>{"/usr/bin/zsh"});
}

}  // namespace
}  // namespace velda
