#include "widgets/line_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/full_screen_console.h"
#include "screen/keys.h"
#include "support/golden_screen.h"
#include "support/recording_renderer.h"
#include "support/scripted_keys.h"

namespace velda {
namespace {

using test::ExpectAttrs;
using test::ExpectScreen;

constexpr std::uint8_t kFieldAttr = 0x7F;  // white on light grey, as the dialogs type

// A dialog's field: the cursor placed at screen column 20, row 5, in the field's colour.
class LineInputTest : public testing::Test {
 protected:
  LineInputTest() {
    screen.GotoXY(20, 5);
    screen.SetTextAttr(kFieldAttr);
  }

  std::string Read(std::string_view typed, int maxLength, LineField field) {
    keys.Type(typed);
    return ReadLine(screen, maxLength, field);
  }
  void ExpectCursorAt(int x, int y) {
    EXPECT_EQ(console.CursorCol(), x - 1);
    EXPECT_EQ(console.CursorRow(), y - 1);
  }

  VideoMemory video;
  ScriptedKeys keys;
  FullScreenConsole console{video, keys};
  TextScreen screen{console};
};

TEST_F(LineInputTest, EchoesAtTheCursorInTheCurrentAttribute) {
  EXPECT_EQ(Read("1f2A\r", 5, LineField::Hex), "1f2A");
  ExpectScreen(video, {"", "", "", "", "                   1f2A"});
  ExpectAttrs(video, {.x = 18, .y = 5, .width = 8}, {{'n', 0x07}, {'f', kFieldAttr}},
              {"nnffffnn"});
  ExpectCursorAt(24, 5);  // on the cell after the text; the Enter moves nothing
  EXPECT_EQ(console.Bells(), 0);
  EXPECT_TRUE(keys.Empty());
}

// While the line is read, its field is the screen's selection: maxLength cells from where the
// cursor stood, typed in or not, cut at the window's edge. Then the selection before it is back
// (the editor's byte under its Alt-A box), whichever way the input ends. Columns and rows from 0.
TEST_F(LineInputTest, TheFieldIsTheSelectionWhileItIsRead) {
  struct Case {
    const char* what;
    const char* typed;  // "" : the keys run out, which throws
    int x, maxLength;
    SelectionSpan field;
  } const cases[] = {
      {"Enter", "1f\r", 20, 5, {4, 19, 5}},
      {"Esc", "1\x1b", 20, 5, {4, 19, 5}},
      {"no key", "", 20, 5, {4, 19, 5}},
      {"at the window's edge", "a\r", 77, 36, {4, 76, 4}},
  };
  test::RecordingRenderer renderer;
  console.SetRenderer(&renderer);
  const SelectionScope byte(screen, 9, 7, 2);
  const SelectionSpan before = console.Selection();
  ASSERT_EQ(before, (SelectionSpan{6, 8, 2}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    screen.GotoXY(c.x, 5);
    const std::size_t first = renderer.Renders();
    if (*c.typed == '\0')
      EXPECT_THROW(ReadLine(screen, c.maxLength, LineField::Text), ScriptedKeys::ScriptExhausted);
    else
      Read(c.typed, c.maxLength, LineField::Text);
    ASSERT_GT(renderer.Renders(), first);
    for (std::size_t n = first; n < renderer.Renders(); ++n)
      EXPECT_EQ(renderer.At(n).cursor.selection, c.field) << "render " << n;
    EXPECT_EQ(console.Selection(), before);
  }
}

TEST_F(LineInputTest, EnterFirstGivesTheEmptyTextAndShowsNothing) {
  EXPECT_EQ(Read("\r", 36, LineField::Text), "");
  ExpectScreen(video, {});
  ExpectAttrs(video, {.y = 5}, {{'n', 0x07}}, {std::string(80, 'n')});
  ExpectCursorAt(20, 5);
  EXPECT_EQ(console.Bells(), 0);
}

TEST_F(LineInputTest, BackspaceOnAnEmptyLineRingsTheBellAndChangesNothing) {
  EXPECT_EQ(Read("\b\bA\r", 36, LineField::Text), "A");
  EXPECT_EQ(console.Bells(), 2);
  ExpectScreen(video, {.x = 19, .y = 5, .width = 3}, {" A"});
  ExpectCursorAt(21, 5);
}

// The last character goes from the text and from the screen: a blank in the field's colour
// over it, the cursor on its cell.
TEST_F(LineInputTest, BackspaceTakesTheLastCharacterBack) {
  video.Cells().fill(0x1E00 | '.');
  EXPECT_EQ(Read("ab\b\r", 30, LineField::Text), "a");
  ExpectScreen(video, {.x = 19, .y = 5, .width = 4}, {".a ."});
  ExpectAttrs(video, {.x = 19, .y = 5, .width = 4}, {{'d', 0x1E}, {'f', kFieldAttr}}, {"dffd"});
  ExpectCursorAt(21, 5);

  // A new line starts empty whatever the screen shows before the cursor.
  EXPECT_EQ(Read("x\b\by\r", 30, LineField::Text), "y");
  EXPECT_EQ(console.Bells(), 1);
  ExpectScreen(video, {.x = 19, .y = 5, .width = 4}, {".ay."});
}

// A character past the maximum is neither shown nor stored; after a Backspace there is room.
TEST_F(LineInputTest, MaximumLengthHolds) {
  EXPECT_EQ(Read("abc\b9\r", 2, LineField::Hex), "a9");
  EXPECT_EQ(console.Bells(), 1);
  ExpectScreen(video, {.x = 19, .y = 5, .width = 4}, {" a9"});

  video.Cells().fill(0x0720);
  screen.GotoXY(1, 7);
  EXPECT_EQ(Read("12345678\r", 5, LineField::Hex), "12345");
  EXPECT_EQ(console.Bells(), 4);
  ExpectScreen(video, {.y = 7}, {"12345"});
}

// Esc ends the input at once: the typed characters stay on the screen, the text is Esc alone,
// and no key after it is read.
TEST_F(LineInputTest, EscCancelsAndLeavesTheTypedText) {
  EXPECT_EQ(Read("12\x1b" "3\r", 5, LineField::Hex), kCancelledLine);
  ExpectScreen(video, {.x = 19, .y = 5, .width = 4}, {" 12"});
  ExpectCursorAt(22, 5);
  EXPECT_FALSE(keys.Empty());
  EXPECT_EQ(keys.ReadKey(), '3');

  keys.ReadKey();
  EXPECT_EQ(Read("\x1b", 36, LineField::Text), kCancelledLine);
  EXPECT_EQ(console.Bells(), 0);
}

struct KeyCase {
  int key;
  bool taken;
};

// Each key typed between "1" and "2" into a field with room: taken as typed, or one bell and
// nothing added.
void ExpectFieldTakes(LineField field, const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.key));
    VideoMemory video;
    ScriptedKeys keys;
    FullScreenConsole console{video, keys};
    TextScreen screen{console};
    keys.Type(std::string{'1', static_cast<char>(c.key), '2', '\r'});
    const std::string typed = ReadLine(screen, 5, field);
    if (c.taken) {
      EXPECT_EQ(typed, std::string({'1', static_cast<char>(c.key), '2'}));
      EXPECT_EQ(console.Bells(), 0);
      EXPECT_EQ(video.Char(1, 0), c.key);
    } else {
      EXPECT_EQ(typed, "12");
      EXPECT_EQ(console.Bells(), 1);
      ExpectScreen(video, {.height = 1}, {"12"});
    }
  }
}

// Addresses, offsets and byte values take hex digits and nothing else.
TEST(LineField, HexTakesHexDigitsOnly) {
  std::vector<KeyCase> cases;
  for (char c : std::string_view("0123456789abcdefABCDEF")) cases.push_back({c, true});
  for (char c : std::string_view("gGxXzZ $-+.;:/hH")) cases.push_back({c, false});
  for (int c : {3, 9, 10, 26, 28, 127, 0x82, 0xE1, 0xFF}) cases.push_back({c, false});
  ExpectFieldTakes(LineField::Hex, cases);
}

// File names take every character from 32 to 127, and no control or upper-half character.
TEST(LineField, TextTakesPrintableCharacters) {
  std::vector<KeyCase> cases;
  for (char c : std::string_view(" azAZ09.:\\/~!*?_-")) cases.push_back({c, true});
  cases.push_back({127, true});
  for (int c : {1, 3, 7, 9, 10, 26, 28, 31, 0x80, 0x82, 0xC9, 0xFF}) cases.push_back({c, false});
  ExpectFieldTakes(LineField::Text, cases);
}

// An extended key rings the bell once and its scan code is not typed: not "K" for Left, ";"
// for F1, nor the hex digits "A" to "D" of F7 to F10.
TEST_F(LineInputTest, ExtendedKeyRingsTheBellAndAddsNothing) {
  keys.Type("a");
  for (int scan : {kLeft, kUp, kHome, kF1, kAltA}) keys.Extended(static_cast<std::uint8_t>(scan));
  keys.Type("b\r");
  EXPECT_EQ(ReadLine(screen, 36, LineField::Text), "ab");
  EXPECT_EQ(console.Bells(), 5);
  ExpectScreen(video, {.x = 19, .y = 5, .width = 4}, {" ab"});

  for (int scan : {kF1 + 6, kF1 + 7, kF1 + 8, kF1 + 9})
    keys.Extended(static_cast<std::uint8_t>(scan));
  keys.Type("\r");
  EXPECT_EQ(ReadLine(screen, 5, LineField::Hex), "");
  EXPECT_EQ(console.Bells(), 9);

  // A full line: still one bell, not one for the 0 and one for its code.
  keys.Type("12");
  keys.Extended(kLeft);
  keys.Type("\r");
  EXPECT_EQ(ReadLine(screen, 2, LineField::Hex), "12");
  EXPECT_EQ(console.Bells(), 10);
}

// A field of ten cells at the screen's right edge: a longer text shows its end in the first nine
// and the cursor in the tenth, never wrapping onto the next row; Backspace brings the start
// back as the text gets shorter.
TEST_F(LineInputTest, LongTextScrollsInsideItsField) {
  const FieldShape shape{.width = 10, .complete = nullptr};
  const struct {
    std::string typed, field;
    int cursorX;
  } cases[] = {
      {"abcdefgh", "abcdefgh..", 79},
      {"abcdefghi", "abcdefghi.", 80},
      {"abcdefghij", "bcdefghij.", 80},
      {"abcdefghijklmnop", "hijklmnop.", 80},
      {"abcdefghijk\b", "bcdefghij.", 80},
      {"abcdefghijk\b\b", "abcdefghi.", 80},
      {"abcdefghijk\b\b\b", "abcdefgh .", 79},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    video.Cells().fill(0x1E00 | '.');
    screen.GotoXY(71, 5);
    keys.Type(c.typed + "\x1B");
    EXPECT_EQ(ReadLine(screen, 255, LineField::Text, shape), kCancelledLine);
    ExpectScreen(video, {.x = 71, .y = 5, .width = 10, .height = 2}, {c.field, ".........."});
    ExpectCursorAt(c.cursorX, 5);
  }
  EXPECT_EQ(console.Bells(), 0);
}

// Tab asks the completer, which sees the text so far: what it adds is typed and shown ("?" for
// what is not printable), and it rings the bell when it says so. An addition past the maximum
// is not begun: one bell, nothing added. A field without a completer takes no Tab.
TEST_F(LineInputTest, TabAddsWhatTheCompleterGives) {
  std::vector<std::string> asked;
  const Completer complete = [&](const std::string& typed) {
    asked.push_back(typed);
    if (typed == "a") return Completion{"bc/"};
    if (typed == "abc/") return Completion{"d\x01\xC3\xA9", true};
    return Completion{"", true};
  };
  keys.Type("a\t\t\t\r");
  EXPECT_EQ(ReadLine(screen, 12, LineField::Text, {.complete = complete}), "abc/d\x01\xC3\xA9");
  EXPECT_EQ(asked, (std::vector<std::string>{"a", "abc/", "abc/d\x01\xC3\xA9"}));
  ExpectScreen(video, {.x = 20, .y = 5, .width = 10}, {"abc/d???"});
  EXPECT_EQ(console.Bells(), 2);

  keys.Type("a\t\r");
  EXPECT_EQ(ReadLine(screen, 3, LineField::Text, {.complete = complete}), "a");
  EXPECT_EQ(console.Bells(), 3);

  keys.Type("a\t\r");
  EXPECT_EQ(ReadLine(screen, 12, LineField::Text), "a");
  EXPECT_EQ(console.Bells(), 4);
}

struct KeyCodeCase {
  const char* name;
  std::vector<int> keys;
  std::uint8_t ch;
  std::uint16_t code;
};

TEST(ReadKeyCode, SeparatesCharactersFromExtendedKeys) {
  const KeyCodeCase cases[] = {
      {"Left", {0, kLeft}, 0, kLeft},   {"K", {'K'}, 'K', 0},
      {"Ctrl+Home", {0, kCtrlHome}, 0, kCtrlHome},
      {"Alt+A", {0, kAltA}, 0, kAltA},  {"PgDn", {0, kPgDn}, 0, kPgDn},
      {"Esc", {kEsc}, kEsc, 0},         {"Enter", {kEnter}, kEnter, 0},
      {"beta", {0xE1}, 0xE1, 0},
  };
  for (const KeyCodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    VideoMemory video;
    ScriptedKeys keys;
    std::string script;
    for (int k : c.keys) script += static_cast<char>(k);
    keys.Type(script + "z");
    FullScreenConsole console{video, keys};
    TextScreen screen{console};
    std::uint8_t ch = 0xAA;
    EXPECT_EQ(ReadKeyCode(screen, ch), c.code);
    EXPECT_EQ(ch, c.ch);
    EXPECT_EQ(keys.ReadKey(), 'z');  // exactly the key's own characters were read
    ExpectScreen(video, {});         // nothing echoed
  }
}

}  // namespace
}  // namespace velda
