// The hex editor on the full screen with scripted keys, over the simulated emulator in memory.
// Every claim the editor makes on the port is counted: one per page drawn, one per byte
// written, none while it waits for a key. The port can be made busy for any key, as a second
// program holding it would: a claim then runs nothing.
#include "ui/hex_editor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/hex_text.h"
#include "ports/simulated_port.h"
#include "screen/full_screen_console.h"
#include "screen/keys.h"
#include "support/golden_screen.h"
#include "support/moment_keys.h"
#include "support/recording_port.h"
#include "ui/dump_page.h"

namespace velda {
namespace {

using test::Repeat;
using test::ExpectAttrs;
using test::ExpectScreen;

// What the console showed each time a key was asked for (an extended key counts once).
struct KeyMoment {
  VideoMemory screen;
  CursorLook look;
  int column, row;  // the cursor in the editor's window: screen column c + 1, row r + 6
  int bells;
  int claims;
  SelectionSpan selection;  // as the renderer is handed it
};

std::vector<int> Typed(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<int> GoTo(const std::string& address) {
  std::vector<int> keys{-kAltA};
  for (const char c : address) keys.push_back(c);
  keys.push_back(kEnter);
  return keys;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class HexEditorTest : public testing::Test {
 protected:
  HexEditorTest() {
    DetectVideo(display);
    keys.keep = [this] {
      return KeyMoment{console.Video(), console.Look(), console.CursorCol(),
                       console.CursorRow() - 5, console.Bells(), claims, console.Selection()};
    };
    for (std::size_t a = 0; a < memory.size(); ++a)
      memory[a] = static_cast<std::uint8_t>(a * 7 + (a >> 8));
    before = memory;
  }

  // As menu mode starts the editor: the work window, yellow on blue, the bar left on Edit.
  void Run(std::int32_t page, const std::vector<int>& presses) {
    keys.Press(presses);
    settings.ViewAddress = page;
    settings.SavedCursorShape = {5, 7};
    text.Window(2, 5, 80, 24);
    text.SetTextAttr(0x1E);
    RunHexEditor(world, move);
    EXPECT_TRUE(keys.Empty()) << "the editor ended before the last key";
  }
  const KeyMoment& Last() const { return keys.moments.back(); }

  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kEmulatorSize);
  bool busy = false;  // every claim refused; keys.onKey switches it for the key at hand
  std::vector<std::uint8_t> before;
  SimulatedPort device{memory.data()};
  test::RecordingPort port{&device};
  Link link{&port};
  Settings settings;
  int claims = 0;
  std::int16_t move = 99;

  VideoMemory video;
  test::MomentKeys<KeyMoment> keys;
  FullScreenConsole console{video, keys};
  TextScreen text{console};
  Display display{video, text};
  EditorWorld world{display, settings, [this](const PortOperation& operation) {
                      if (busy) return false;
                      ++claims;
                      operation(link);
                      return true;
                    }};
};

// The page row from screen column 2 as the user reads it, for the bytes at start.
std::string PageRow(const std::vector<std::uint8_t>& memory, std::int32_t start) {
  static const char* digits = "0123456789ABCDEF";
  std::string row = start >= 0x10000 ? " 1" : "  ";
  for (int shift = 12; shift >= 0; shift -= 4) row += digits[(start >> shift) & 0xF];
  row += ' ';
  std::string chars;
  for (int k = 0; k < 16; ++k) {
    if (k == 8) row += "- ";
    const std::uint8_t b = memory[start + k];
    row += {digits[b >> 4], digits[b & 0xF], ' '};
    chars += b >= 0x20 && b < 0x7F ? std::string(1, static_cast<char>(b)) : b == 0x7F ? "⌂" : ".";
  }
  return row + "   " + chars;
}

TEST_F(HexEditorTest, ScreenFrameHeaderHelpLineAndPage) {
  std::memcpy(memory.data() + 0x12300, "VELDA", 5);
  before = memory;
  Run(0x12300, {kEsc});

  const KeyMoment& first = keys.moments.at(0);
  test::Rows rows{"┌" + Repeat("─", 78) + "┐",
                  "│       0  1  2  3  4  5  6  7  - 8  9  A  B  C  D  E  F         ASCII" +
                      std::string(9, ' ') + "│",
                  "│" + Repeat("-", 78) + "│"};
  for (int r = 0; r < 16; ++r) {
    rows.push_back("│" + PageRow(memory, 0x12300 + 16 * r) + std::string(2, ' ') + "│");
  }
  rows.push_back("│" + std::string(78, ' ') + "│");
  rows.push_back("└─ Alt-A : Go to address  PgUp  PgDn  Home  End  ^Home  ^End   Esc   ←↑↓→     ─┘");
  ExpectScreen(first.screen, {.y = 4}, rows);
  EXPECT_EQ(rows[3].substr(3, 16), " 12300 56 45 4C ");

  // Frame yellow on blue, header grey on blue, addresses grey, bytes cyan, characters yellow,
  // the help line yellow on light grey.
  const test::AttrLegend legend{{'f', 0x1E}, {'g', 0x17}, {'c', 0x13}, {'y', 0x1E},
                                {'h', 0x7E}};
  test::Rows attrs{std::string(80, 'f'), "f" + std::string(78, 'g') + "f",
                   "f" + std::string(78, 'g') + "f"};
  ExpectAttrs(first.screen, {.y = 4}, legend, attrs);
  ExpectAttrs(first.screen, {.y = 7, .width = 80}, legend,
              {"f" + std::string(7, 'g') + std::string(50, 'c') + std::string(19, 'y') + "ggf"});
  ExpectAttrs(first.screen, {.y = 24}, legend,
              {"ff" + std::string(76, 'h') + "ff"});

  // The cursor on the first byte in the normal shape; each page is one claim.
  EXPECT_EQ(first.column, 8);
  EXPECT_EQ(first.row, 1);
  EXPECT_EQ(first.look, CursorLook::Normal);
  EXPECT_EQ(claims, 1);
  EXPECT_EQ(port.Runs(), 256u);
  EXPECT_EQ(move, 0);
  EXPECT_EQ(memory, before);
}

struct MoveCase {
  const char* what;
  std::int32_t page;
  std::vector<int> keys;
  std::int32_t shown;  // the page on screen and in ViewAddress afterwards
  int column, row;
  int bells;
  int claims;  // pages drawn, the first included
};

TEST_F(HexEditorTest, PagingAddressesAndCursorMoves) {
  const MoveCase cases[] = {
      {"PgUp on the first page rings", 0x00000, {-kPgUp}, 0x00000, 8, 1, 1, 1},
      {"PgUp", 0x00100, {-kPgUp}, 0x00000, 8, 1, 0, 2},
      {"PgDn on the last page is silent", 0x1FF00, {-kPgDn}, 0x1FF00, 8, 1, 0, 1},
      {"PgDn to the last page, then silent", 0x1FE00, {-kPgDn, -kPgDn}, 0x1FF00, 8, 1, 0, 2},
      {"PgDn from 1FE80 ends at the last page", 0x00000, GoTo("1FE80") + std::vector{-kPgDn},
       0x1FF00, 8, 1, 0, 3},
      {"paging keeps the cursor", 0x00200, {-kCtrlEnd, -kPgUp, -kPgDn}, 0x00200, 55, 16, 0, 3},
      {"Alt-A 80 off the last page, then PgUp rings", 0x1FF00, GoTo("80") + std::vector{-kPgUp},
       0x00080, 8, 1, 1, 2},
      {"Alt-A 80 on the page moves the cursor only", 0x00000, GoTo("80"), 0x00000, 8, 9, 0, 1},
      {"Alt-A 1FF85", 0x00000, GoTo("1FF85"), 0x1FF00, 23, 9, 0, 2},
      {"Alt-A 2FF00 beyond the memory", 0x00000, GoTo("2FF00"), 0x1FF00, 8, 16, 0, 2},
      {"Alt-A 1234F, lower half of a row", 0x00000, GoTo("1234f"), 0x12340, 55, 1, 0, 2},
      {"Alt-A with an empty line goes to 0", 0x00300, GoTo(""), 0x00000, 8, 1, 0, 2},
      {"Alt-A cancelled", 0x00300, {-kAltA, '5', kEsc}, 0x00300, 8, 1, 0, 1},
      {"Right across the separator", 0x0, std::vector(7, -kRight), 0x0, 29, 1, 0, 1},
      {"and on to byte 8", 0x0, std::vector(8, -kRight), 0x0, 34, 1, 0, 1},
      {"Left from byte 8 to byte 7", 0x0, std::vector(8, -kRight) + std::vector{-kLeft}, 0x0, 29,
       1, 0, 1},
      {"Left on byte 0 rings", 0x0, {-kLeft}, 0x0, 8, 1, 1, 1},
      {"Right on byte 15 rings", 0x0, {-kEnd, -kRight}, 0x0, 55, 1, 1, 1},
      {"Up on row 1 rings", 0x0, {-kUp}, 0x0, 8, 1, 1, 1},
      {"Down on row 16 rings", 0x0, {-kCtrlEnd, -kDown}, 0x0, 55, 16, 1, 1},
      {"Down, Down, Up", 0x0, {-kDown, -kDown, -kUp}, 0x0, 8, 2, 0, 1},
      {"Home keeps the row", 0x0, {-kDown, -kEnd, -kHome}, 0x0, 8, 2, 0, 1},
      {"Ctrl-Home", 0x0, {-kCtrlEnd, -kCtrlHome}, 0x0, 8, 1, 0, 1},
      {"other keys do nothing", 0x0, {-kF1, 'G', 'x', kBackspace, kEnter}, 0x0, 8, 1, 0, 1},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    keys.moments.clear();
    claims = 0;
    const int bells = console.Bells();
    Run(c.page, c.keys + std::vector<int>{kEsc});
    EXPECT_EQ(settings.ViewAddress, c.shown);
    EXPECT_EQ(Last().column, c.column);
    EXPECT_EQ(Last().row, c.row);
    EXPECT_EQ(Last().bells - bells, c.bells);
    EXPECT_EQ(claims, c.claims);
    ExpectScreen(Last().screen, {.x = 2, .y = 7, .width = 76}, {PageRow(memory, c.shown)});
    EXPECT_EQ(memory, before);
  }
}

// The box over the page, then exactly what it covered again when it closes without a new page.
TEST_F(HexEditorTest, AddressBoxAndItsRestore) {
  Run(0x00000, {-kAltA, '7', kEsc, -kAltA, '4', '2', kEnter, kEsc});
  const auto& m = keys.moments;
  ASSERT_EQ(m.size(), 8u);
  // A grey box with a white frame, its black shadow one cell right and down.
  ExpectScreen(m[2].screen, {.x = 24, .y = 11, .width = 23},
               {" ┌───────────────────┐ ", " │ ADDRESS : 7       │ ", " └───────────────────┘ "});
  const std::string frame = "e" + std::string(21, 'w') + "e";
  ExpectAttrs(m[2].screen, {.x = 24, .y = 11, .width = 23}, {{'w', 0x7F}, {'e', 0x7E}},
              {frame, "ew" + std::string(19, 'e') + "we", frame});
  for (const auto& [col, row] : {std::pair{47, 12}, {48, 13}, {25, 14}, {48, 14}})
    EXPECT_EQ(m[2].screen.Attr(col - 1, row - 1) & 0xF0, 0x00) << col << "," << row;
  EXPECT_EQ(m[2].screen.Attr(47 - 1, 11 - 1) & 0xF0, 0x10);
  EXPECT_EQ(m[2].screen.Attr(24 - 1, 14 - 1) & 0xF0, 0x10);
  EXPECT_EQ(m[2].column, 11 + 26);  // after the typed digit, in the editor's window
  // Cancelled and moved on the page: the cells are as before Alt-A.
  EXPECT_EQ(m[3].screen.Cells(), m[0].screen.Cells());
  EXPECT_EQ(m[7].screen.Cells(), m[0].screen.Cells());
  EXPECT_EQ(m[7].row, 5);
  EXPECT_EQ(m[7].column, 14);
  EXPECT_EQ(claims, 1);
}

// The selection is the byte under the cursor, its two digits, while one is typed too; the Alt-A
// box's field while it is open; none once the editor ends. (Columns and rows from 0.)
TEST_F(HexEditorTest, TheByteUnderTheCursorIsTheSelection) {
  Run(0x00000, {-kRight, '4', '2', -kAltA, '1', kEsc, -kDown, kEsc});
  const SelectionSpan byte0{6, 8, 2}, byte1{6, 11, 2}, byte2{6, 14, 2}, address{11, 36, 5},
      below{7, 14, 2};
  std::vector<SelectionSpan> shown;
  for (const KeyMoment& m : keys.moments) shown.push_back(m.selection);
  EXPECT_EQ(shown, (std::vector{byte0, byte1, byte1, byte2, address, address, byte2, below}));
  EXPECT_EQ(console.Selection(), SelectionSpan{});
}

// Normal until a successful Alt-A, a block on the byte reached until the next key, normal again
// after a cancelled one and while a byte is typed.
TEST_F(HexEditorTest, CursorShapes) {
  Run(0x00000, GoTo("1FF85") + std::vector{-kRight} + GoTo("40") +
                   std::vector<int>{'1', '2', -kAltA, kEsc, kEsc});
  std::vector<CursorLook> looks;
  for (const KeyMoment& m : keys.moments) looks.push_back(m.look);
  using L = CursorLook;
  // Alt-A 1 F F 8 5 Enter, Right, Alt-A 4 0 Enter, 1 2, Alt-A Esc, Esc.
  const std::vector<L> expected{L::Normal, L::Normal, L::Normal, L::Normal, L::Normal,
                                L::Normal, L::Normal, L::Block,  L::Normal, L::Normal,
                                L::Normal, L::Normal, L::Block,  L::Normal, L::Normal,
                                L::Normal, L::Normal};
  EXPECT_EQ(looks, expected);
  EXPECT_EQ(text.CursorStart(), 5);  // the shape menu mode found
  EXPECT_EQ(text.CursorEnd(), 7);
}

struct EditCase {
  const char* what;
  std::vector<int> keys;  // on the page at 0x12300; Esc follows unless the edit ended
  std::vector<std::pair<std::int32_t, std::uint8_t>> written;
  int column, row;  // the cursor when the next key is read
  int bells;
  const char* hex;  // the byte's two cells, at the cursor's starting place
};

TEST_F(HexEditorTest, TypedBytesGoToTheEmulatorAtOnce) {
  const EditCase cases[] = {
      {"41 on the first byte", Typed("41"), {{0x12300, 0x41}}, 11, 1, 0, "41"},
      {"lower case digits", Typed("ab"), {{0x12300, 0xAB}}, 11, 1, 0, "AB"},
      {"Backspace on the second digit", {'5', kBackspace, '7', 'E'}, {{0x12300, 0x7E}}, 11, 1, 0,
       "7E"},
      {"Backspace on the first digit does nothing", {'5', kBackspace, kBackspace, '7', 'E'},
       {{0x12300, 0x7E}}, 11, 1, 0, "7E"},
      {"G rings while a byte is typed", {'G', '5', 'G', -kRight, '6'}, {{0x12300, 0x56}}, 11, 1, 2,
       "56"},
      {"byte 7 goes on to byte 8", std::vector(7, -kRight) + Typed("12"), {{0x12307, 0x12}}, 34, 1,
       0, nullptr},
      {"byte 15 to the next row", std::vector{-kEnd} + Typed("12"), {{0x1230F, 0x12}}, 8, 2, 0,
       nullptr},
      {"the last byte keeps the cursor", std::vector{-kCtrlEnd} + Typed("FF"), {{0x123FF, 0xFF}},
       55, 16, 0, nullptr},
      {"two bytes", Typed("0102"), {{0x12300, 0x01}, {0x12301, 0x02}}, 14, 1, 0, "01"},
      {"on the page after Alt-A 1FF85", GoTo("1FF85") + Typed("C3"), {{0x1FF85, 0xC3}}, 26, 9, 0,
       nullptr},
      // On the page it is Alt-A; in the address box, where text is typed, it is "á", which
      // rings as no hex digit.
      {"after Alt-A sent as the eighth bit",
       std::vector{test::kEighthBitAltA} + Typed("1F") + std::vector{test::kEighthBitAltA} +
           Typed("F85\r") + Typed("C3"),
       {{0x1FF85, 0xC3}}, 26, 9, 1, nullptr},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    memory = before;
    keys.moments.clear();
    claims = 0;
    const int bells = console.Bells();
    Run(0x12300, c.keys + std::vector<int>{kEsc});
    std::vector<std::uint8_t> expected = before;
    for (const auto& [address, value] : c.written) expected[address] = value;
    EXPECT_EQ(memory, expected);
    EXPECT_EQ(Last().column, c.column);
    EXPECT_EQ(Last().row, c.row);
    EXPECT_EQ(Last().bells - bells, c.bells);
    // One claim per page and one per byte.
    const int pages = settings.ViewAddress == 0x12300 ? 1 : 2;
    EXPECT_EQ(claims, pages + static_cast<int>(c.written.size()));
    if (c.hex != nullptr) {
      ExpectScreen(Last().screen, {.x = 9, .y = 7, .width = 2}, {c.hex});
      // Typed digits yellow, the untouched ones cyan.
      ExpectAttrs(Last().screen, {.x = 9, .y = 7, .width = 5}, {{'y', 0x1E}, {'c', 0x13}},
                  {c.written.size() == 2 ? "yycyy" : "yyccc"});
    }
  }
}

// The character column shows the new byte at once; the page is not read again.
TEST_F(HexEditorTest, TypedByteShowsItsCharacterWithoutARedraw) {
  Run(0x12300, Typed("41") + std::vector<int>{kEsc});
  ExpectScreen(Last().screen, {.x = 62, .y = 7, .width = 1}, {"A"});
  EXPECT_EQ(Last().screen.Attr(61, 6), 0x1E);
  EXPECT_EQ(port.Runs(), 257u);  // 256 reads, one write
}

// Esc while a byte is typed: nothing written, the digit stays, the editor ends at once.
TEST_F(HexEditorTest, EscMidByteWritesNothingAndEnds) {
  Run(0x12300, {'5', kEsc});
  EXPECT_EQ(memory, before);
  EXPECT_EQ(claims, 1);
  EXPECT_EQ(port.Runs(), 256u);
  ExpectScreen(video, {.x = 9, .y = 7, .width = 2}, {"5 "});
  EXPECT_EQ(move, 0);
  EXPECT_EQ(settings.ViewAddress, 0x12300);
}

// A refused claim runs nothing: no byte written, no page change; the editor goes on.
// Only the first page's claim is granted. A refused byte rings and its old digits come back,
// the cursor staying on it; a refused Alt-A page puts back what the box covered.
TEST_F(HexEditorTest, RefusedClaimsChangeNothing) {
  keys.onKey = [this](std::size_t) { busy = true; };
  const int bells = console.Bells();
  Run(0x12300, {-kPgDn, '4', '1', -kAltA, '9', kEnter, -kRight, kEsc});
  EXPECT_EQ(memory, before);
  EXPECT_EQ(settings.ViewAddress, 0x12300);
  EXPECT_EQ(claims, 1);
  EXPECT_EQ(port.Runs(), 256u);
  EXPECT_EQ(Last().column, 11);
  EXPECT_EQ(Last().row, 1);
  EXPECT_EQ(Last().look, CursorLook::Normal);
  EXPECT_EQ(Last().bells - bells, 1);
  EXPECT_EQ(keys.moments[6].screen.Cells(), keys.moments[3].screen.Cells());
  EXPECT_EQ(Last().screen.Cells(), keys.moments[0].screen.Cells());
}

// Started while another program holds the port, the editor has no page: the rows of the page
// the main screen showed go, and nothing can be typed onto them. Each key but Esc tries the
// page again and does only that; once drawn, bytes typed land where the screen shows them.
TEST_F(HexEditorTest, StartedOnABusyPortTheEditorWaitsForItsPage) {
  // The main screen shows 0x200; a load has since set ViewAddress to 0x400.
  DumpWorld mainScreen{display, link, settings};
  DrawDumpPage(mainScreen, 0x200);
  busy = true;
  keys.onKey = [this](std::size_t n) { busy = n < 1; };
  Run(0x400, {'7', -kRight, '7', '7', kEsc});

  const auto& m = keys.moments;
  ASSERT_EQ(m.size(), 5u);
  test::Rows blank(17, std::string(78, ' '));
  for (const std::size_t n : {0, 1}) {
    SCOPED_TRACE(n);
    ExpectScreen(m[n].screen, {.x = 2, .y = 7, .width = 78}, blank);
    ExpectAttrs(m[n].screen, {.x = 2, .y = 7, .width = 78}, {{'b', 0x13}},
                test::Rows(17, std::string(78, 'b')));
    ExpectScreen(m[n].screen, {.x = 2, .y = 5, .width = 70}, {std::string(kDumpHeaderLabels)});
    EXPECT_EQ(m[n].column, 8);
    EXPECT_EQ(m[n].row, 1);
    EXPECT_EQ(m[n].selection, SelectionSpan{}) << "no byte to select";
  }
  EXPECT_EQ(m[2].selection, (SelectionSpan{6, 8, 2}));
  // The key that brought the page did nothing else.
  test::Rows page;
  for (int r = 0; r < 16; ++r) page.push_back(PageRow(before, 0x400 + 16 * r));
  ExpectScreen(m[2].screen, {.x = 2, .y = 7, .width = 76, .height = 16}, page);
  EXPECT_EQ(m[2].column, 8);
  EXPECT_EQ(m[2].bells, m[0].bells);

  std::vector<std::uint8_t> expected = before;
  expected[0x400] = 0x77;
  EXPECT_EQ(memory, expected);
  ExpectScreen(Last().screen, {.x = 2, .y = 7, .width = 76}, {PageRow(memory, 0x400)});
  EXPECT_EQ(settings.ViewAddress, 0x400);
  EXPECT_EQ(claims, 2);  // the page, the byte
}

struct RefusedByteCase {
  const char* what;
  std::vector<int> keys;  // on the page at 0x12300; Esc follows
  std::size_t busyFrom, busyTo;  // the keys handled while the port is busy, from 0
  std::size_t shown;  // the moment after the refusal
  const char* hex;    // then, the first byte's cells
  const char* attrs;  // and their colours: y yellow, c cyan
  std::vector<std::pair<std::int32_t, std::uint8_t>> written;  // in the end
};

// A byte refused rings, its old cells (digits and colours) come back, its character stays,
// and the cursor stays on it, so typing it again once the port is free writes it.
TEST_F(HexEditorTest, ARefusedByteRingsAndKeepsItsOldDigits) {
  const std::string old = ByteToHex(before[0x12300]);
  const RefusedByteCase cases[] = {
      {"a byte as read", Typed("41") + Typed("41"), 0, 1, 2, old.c_str(), "cc",
       {{0x12300, 0x41}}},
      {"a byte typed before", Typed("41") + std::vector{-kLeft} + Typed("55") + Typed("55"), 3, 4,
       5, "41", "yy", {{0x12300, 0x55}}},
  };
  for (const RefusedByteCase& c : cases) {
    SCOPED_TRACE(c.what);
    memory = before;
    keys.moments.clear();
    keys.onKey = [&](std::size_t n) { busy = n >= c.busyFrom && n <= c.busyTo; };
    Run(0x12300, c.keys + std::vector<int>{kEsc});
    const KeyMoment& refused = keys.moments.at(c.shown);
    const KeyMoment& typing = keys.moments.at(c.busyFrom);
    EXPECT_EQ(refused.bells - typing.bells, 1);
    ExpectScreen(refused.screen, {.x = 9, .y = 7, .width = 2}, {c.hex});
    ExpectAttrs(refused.screen, {.x = 9, .y = 7, .width = 2}, {{'y', 0x1E}, {'c', 0x13}},
                {c.attrs});
    EXPECT_EQ(refused.screen.Cell(61, 6), typing.screen.Cell(61, 6)) << "the character";
    EXPECT_EQ(refused.column, 8);
    std::vector<std::uint8_t> expected = before;
    for (const auto& [address, value] : c.written) expected[address] = value;
    EXPECT_EQ(memory, expected);
    ExpectScreen(Last().screen, {.x = 9, .y = 7, .width = 2}, {ByteToHex(expected[0x12300])});
  }
}

}  // namespace
}  // namespace velda
