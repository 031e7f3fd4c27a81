// The renderer on a pseudo-terminal: what reaches the terminal, read back by an in-memory one.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "screen/full_screen_console.h"
#include "terminal/curses_api.h"
#include "terminal/probe_screen.h"
#include "terminal/terminal_rig.h"
#include "support/scripted_keys.h"

namespace velda {
namespace {

using test::ExpectImage;
using test::ExpectScreen;
using test::ProbeScreen;
using test::RigOptions;
using test::ScreenImage;
using test::TerminalRig;
using test::WithoutRow;

const CursorState kCursor{6, 24, CursorLook::Normal};

// The probe screen with every row told apart: its last column names it.
VideoMemory NamedRows() {
  VideoMemory video = ProbeScreen();
  for (int row = 0; row < VideoMemory::kRows; ++row)
    video.Cell(79, row) = static_cast<std::uint16_t>(0x0700 | ('a' + row));
  return video;
}

struct ColourCase {
  const char* term;
  CursesRenderer::Colours colours;
};

class EveryTerminal : public testing::TestWithParam<ColourCase> {};

// Where the terminal has 16 colours the bright ones are its colours 8 to 15; where it has 8,
// bold. Either way the user sees the PC's attribute.
TEST_P(EveryTerminal, ShowsEveryAttributeAndEveryCharacter) {
  TerminalRig rig(RigOptions{.term = GetParam().term});
  ASSERT_TRUE(rig.renderer);
  EXPECT_EQ(rig.renderer->ColourMode(), GetParam().colours);
  const VideoMemory video = ProbeScreen();
  rig.renderer->Render(video, kCursor);
  const test::VtScreen& shown = rig.Shown();
  ExpectImage(shown.Image(), ScreenImage::Of(video));
  EXPECT_TRUE(shown.Alternate());
  EXPECT_EQ(shown.CursorCol(), 6);
  EXPECT_EQ(shown.CursorRow(), 24);
  EXPECT_EQ(shown.Unknown(), std::vector<std::string>{});
}

// Colours show the selection themselves: where the cursor's selection span lies and how it
// moves changes no byte that a colour terminal gets.
TEST_P(EveryTerminal, SendsTheSameBytesWhereverTheSelectionSpanIs) {
  const auto sent = [&](const std::vector<SelectionSpan>& spans) {
    TerminalRig rig(RigOptions{.term = GetParam().term});
    std::vector<std::string> renders;
    if (!rig.renderer) return renders;
    CursorState cursor = kCursor;
    for (const SelectionSpan& span : spans) {
      cursor.selection = span;
      rig.renderer->Render(ProbeScreen(), cursor);
      renders.push_back(rig.pty.Take());
    }
    return renders;
  };
  EXPECT_EQ(sent({{}, {}, {}}), sent({{6, 8, 2}, {11, 40, 36}, {}}));
}

using Colours = CursesRenderer::Colours;
INSTANTIATE_TEST_SUITE_P(Terminals, EveryTerminal,
                         testing::Values(ColourCase{"xterm-256color", Colours::Sixteen},
                                         ColourCase{"screen-256color", Colours::Sixteen},
                                         ColourCase{"xterm", Colours::Eight},
                                         ColourCase{"screen", Colours::Eight}),
                         [](const auto& p) {
                           std::string name = p.param.term;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

struct MonochromeCase {
  const char* name;
  const char* term;
  bool colours;  // false: the user declined them (NO_COLOR)
  bool blinks;   // the terminal's entry has blink
};

class Monochrome : public testing::TestWithParam<MonochromeCase> {};

// Without colours reverse video marks the selection, the lit bar title (white on green) and the
// lit pull-down item (white on red), and nothing else: not the grey bar and pull-downs around
// them, nor any other attribute. Bold stands for the bright foregrounds (dark grey is dimmer
// than the normal text, not brighter), blink for blink where the terminal has it. The editor's
// byte and a dialog's field share their attributes with cells that are not selected: there the
// cursor's selection span marks them, and as it moves, the cells it leaves lose the reverse.
TEST_P(Monochrome, OnlyTheSelectionIsInReverseVideo) {
  TerminalRig rig(RigOptions{.term = GetParam().term, .colours = GetParam().colours});
  ASSERT_TRUE(rig.renderer);
  EXPECT_EQ(rig.renderer->ColourMode(), CursesRenderer::Colours::None);
  // Every attribute; below them the bar as menu mode draws it, Help lit, and a pull-down's
  // items, Save lit.
  VideoMemory video = ProbeScreen();
  test::PutText(video, 0, 20, " Help  File ", 0x70);
  test::PutText(video, 1, 20, "Help", 0x2F);
  test::PutText(video, 0, 21, " Load  Save  Fill ", 0x70);
  test::PutText(video, 6, 21, " Save ", 0x4F);
  // An editor's row, "42" typed in the colour of its character column, the cursor on "45"; a
  // dialog's field of 10 cells after its label, "AB" typed, in the colour of the label and of
  // the box around it.
  test::PutText(video, 1, 22, "0000", 0x17);
  test::PutText(video, 6, 22, "42", 0x1E);
  test::PutText(video, 8, 22, " 45 4C 44", 0x13);
  test::PutText(video, 20, 22, "BEL", 0x1E);
  test::PutText(video, 40, 23, " FILE NAME :AB              ", 0x7E);
  const SelectionSpan byte{22, 9, 2}, field{23, 52, 10};
  CursorState cursor = kCursor;
  cursor.selection = byte;
  rig.renderer->Render(video, cursor);
  const test::VtScreen& shown = rig.Shown();
  EXPECT_EQ(shown.Unknown(), std::vector<std::string>{});
  const ScreenImage looks = shown.Image();
  test::Rows text;
  for (int y = 1; y <= VideoMemory::kRows; ++y) text.push_back(ScreenImage::Of(video).Text(y));
  ExpectScreen(looks, text);
  test::Rows reversed(VideoMemory::kRows, std::string(VideoMemory::kCols, '.'));
  reversed[4].replace(61, 3, "rrr");     // the probe's 2F
  reversed[6].replace(61, 3, "rrr");     // and 4F
  reversed[20].replace(1, 4, "rrrr");    // "Help"
  reversed[21].replace(6, 6, "rrrrrr");  // " Save "
  // The lit title and item, and the span's cells.
  const auto withSpan = [&](const SelectionSpan& span) {
    test::Rows rows = reversed;
    if (span.row >= 0) rows[span.row].replace(span.col, span.width, span.width, 'r');
    return rows;
  };
  test::ExpectReversed(looks, withSpan(byte));  // "45"

  // The dialog's field in place of the byte, blanks and all; then neither.
  for (const SelectionSpan& span : {field, SelectionSpan{}}) {
    SCOPED_TRACE(span.row);
    cursor.selection = span;
    rig.renderer->Render(video, cursor);
    test::ExpectReversed(rig.Shown().Image(), withSpan(span));
  }

  // The look of an attribute at the probe's glyph for it (its first hex digit), and at the "b"
  // of "blink": 0x08 bold, 0x80 blink, 0x70 reverse video.
  struct Look {
    std::uint8_t attr;
    std::uint8_t look;
  } const looksOf[] = {
      {0x07, 0x07}, {0x08, 0x07}, {0x0E, 0x0F}, {0x0F, 0x0F}, {0x1F, 0x0F}, {0x13, 0x07},
      {0x70, 0x07}, {0x7E, 0x0F}, {0x7F, 0x0F}, {0x2F, 0x78}, {0x4F, 0x78}, {0x2E, 0x0F},
      {0x3E, 0x0F},
  };
  for (const Look& l : looksOf) {
    const int x = 3 + (l.attr & 0x0F) * 4, y = 3 + (l.attr >> 4);
    EXPECT_EQ(looks.At(x, y).attr, l.look)
        << "attribute " << int{l.attr} << " at column " << x << ", row " << y;
  }
  const std::uint8_t blinking = GetParam().blinks ? 0x8F : 0x0F;
  EXPECT_EQ(looks.At(67, 3).attr, blinking) << "8E";
  EXPECT_EQ(looks.At(67, 10).attr, blinking) << "FE";
}

INSTANTIATE_TEST_SUITE_P(Terminals, Monochrome,
                         testing::Values(MonochromeCase{"vt100", "vt100", true, true},
                                         MonochromeCase{"xterm_mono", "xterm-mono", true, false},
                                         MonochromeCase{"no_color", "xterm-256color", false, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// BIOS numbers blue 1 and red 4, ANSI red 1 and blue 4.
TEST(CursesRenderer, BiosColoursGoOutAsTheirAnsiNumbers) {
  TerminalRig rig;
  ASSERT_TRUE(rig.renderer);
  struct Case {
    std::uint8_t attr;
    const char* sgr;
  } const cases[] = {
      {0x00, "\x1b[30m"}, {0x01, "\x1b[34m"}, {0x02, "\x1b[32m"}, {0x03, "\x1b[36m"},
      {0x04, "\x1b[31m"}, {0x05, "\x1b[35m"}, {0x06, "\x1b[33m"}, {0x08, "\x1b[90m"},
      {0x09, "\x1b[94m"}, {0x0A, "\x1b[92m"}, {0x0B, "\x1b[96m"}, {0x0C, "\x1b[91m"},
      {0x0D, "\x1b[95m"}, {0x0E, "\x1b[93m"}, {0x0F, "\x1b[97m"}, {0x10, "\x1b[44m"},
      {0x20, "\x1b[42m"}, {0x30, "\x1b[46m"}, {0x40, "\x1b[41m"}, {0x50, "\x1b[45m"},
      {0x60, "\x1b[43m"}, {0x70, "\x1b[47m"}, {0x87, ";5m"},
  };
  VideoMemory video;
  rig.renderer->Render(video, kCursor);
  rig.pty.Take();
  char mark = 'a';
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.attr));
    video.Cell(0, 0) = static_cast<std::uint16_t>(c.attr << 8 | mark++);
    rig.renderer->Render(video, kCursor);
    const std::string sent = rig.pty.Take();
    EXPECT_NE(sent.find(c.sgr), std::string::npos) << test::Printable(sent);
  }
  // The normal attribute is the terminal's own colours.
  video.Cell(0, 0) = 0x0700 | 'z';
  rig.renderer->Render(video, kCursor);
  const std::string sent = rig.pty.Take();
  EXPECT_EQ(sent.find("\x1b[3"), std::string::npos) << test::Printable(sent);
  EXPECT_EQ(sent.find("\x1b[4"), std::string::npos) << test::Printable(sent);
}

// A row of characters whose glyphs matter: frames, blocks, arrows, the house, and control codes
// that must arrive as glyphs, never as controls (13 is CR, 10 LF, 27 ESC, 8 BS, 7 BEL).
VideoMemory GlyphRow() {
  VideoMemory video;
  const std::uint8_t codes[] = {0xC9, 0xCD, 0xBB, 0xDA, 0xC4, 0xBF, 0xBA, 0xB3, 0xDF,
                                0xDC, 0xDB, 24,   25,   26,   27,   127,  1,    13,
                                10,   8,    7,    0,    'a',  0x82, 0xE1};
  int col = 0;
  for (const std::uint8_t ch : codes)
    video.Cell(col++, 0) = static_cast<std::uint16_t>(0x0700 | ch);
  return video;
}

TEST(CursesRenderer, CharactersShowAsTheirCp437Glyphs) {
  TerminalRig rig;
  ASSERT_TRUE(rig.renderer);
  rig.renderer->Render(GlyphRow(), kCursor);
  const test::VtScreen& shown = rig.Shown();
  ExpectScreen(shown.Image(), {.width = 30},
               {"\u2554\u2550\u2557\u250C\u2500\u2510\u2551\u2502\u2580\u2584\u2588\u2191\u2193"
                "\u2192\u2190\u2302\u263A\u266A\u25D9\u25D8\u2022 a\u00E9\u00DF"});
  EXPECT_EQ(shown.Unknown(), std::vector<std::string>{});
}

// Outside a UTF-8 locale frames come from the terminal's line-drawing set (xterm's has no blocks
// or arrows: curses gives their ASCII stand-ins), and what the locale cannot write is '?': no
// byte above 127 goes out.
TEST(CursesRenderer, OutsideUtf8FramesComeFromTheLineDrawingSet) {
  TerminalRig rig(RigOptions{.locale = "C"});
  ASSERT_TRUE(rig.renderer);
  rig.renderer->Render(GlyphRow(), kCursor);
  const std::string sent = rig.pty.Take();
  for (const char c : sent) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << test::Printable(sent);
  rig.vt.Feed(sent);
  ExpectScreen(rig.vt.Image(), {.width = 30},
               {"\u250C\u2500\u2510\u250C\u2500\u2510\u2502\u2502###^v><?????\u00B7 a??"});
  EXPECT_EQ(rig.vt.Unknown(), std::vector<std::string>{});
}

TEST(CursesRenderer, AfterOneCellChangesOnlyThatCellGoesOut) {
  TerminalRig rig;
  ASSERT_TRUE(rig.renderer);
  VideoMemory video = ProbeScreen();
  rig.renderer->Render(video, kCursor);
  const std::string first = rig.pty.Take();
  rig.vt.Feed(first);
  rig.renderer->Render(video, kCursor);
  EXPECT_EQ(rig.pty.Take(), "") << "nothing changed, nothing sent";

  video.Cell(40, 20) = 0x4E00 | 'Z';
  rig.renderer->Render(video, kCursor);
  const std::string sent = rig.pty.Take();
  // Move there, colours, the character, colours off, the cursor back.
  EXPECT_LE(sent.size(), 48u) << test::Printable(sent) << " (the whole screen took " << first.size()
                              << " bytes)";
  rig.vt.Feed(sent);
  ExpectImage(rig.vt.Image(), ScreenImage::Of(video));
}

TEST(CursesRenderer, CursorStandsAtTheTextCursorWithItsLook) {
  TerminalRig rig;
  ASSERT_TRUE(rig.renderer);
  struct Case {
    CursorState cursor;
    const char* capability;
    bool visible;
  } const cases[] = {
      {{10, 3, CursorLook::Hidden}, "civis", false},
      {{0, 0, CursorLook::Normal}, "cnorm", true},
      {{79, 24, CursorLook::Block}, "cvvis", true},
      {{40, 12, CursorLook::Hidden}, "civis", false},
  };
  const VideoMemory video = ProbeScreen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capability);
    rig.renderer->Render(video, c.cursor);
    const std::string sent = rig.pty.Take();
    EXPECT_NE(sent.find(tigetstr(c.capability)), std::string::npos) << test::Printable(sent);
    rig.vt.Feed(sent);
    EXPECT_EQ(rig.vt.CursorVisible(), c.visible);
    EXPECT_EQ(rig.vt.CursorCol(), c.cursor.col);
    EXPECT_EQ(rig.vt.CursorRow(), c.cursor.row);
  }
}

// A terminal of exactly 24 rows shows the 80x25 screen without one row: menu mode's row 2,
// always blank, or the usage screen's row 25, which it never writes. The rows below it stand a
// row higher, the cursor with them; a cursor on the row left out stands where that row was.
TEST(CursesRenderer, TwentyFourRowsLeaveOutOneRowAndTheCursorMovesUpWithTheRest) {
  const struct {
    ScreenMode mode;
    int leftOut;  // from 1
    std::vector<std::pair<int, int>> cursorRows;  // a cursor's row, the terminal's row: from 0
  } cases[] = {
      {ScreenMode::Alternate, 2, {{0, 0}, {1, 1}, {2, 1}, {12, 11}, {24, 23}}},
      {ScreenMode::Normal, 25, {{0, 0}, {2, 2}, {23, 23}, {24, 23}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.leftOut) + " left out");
    TerminalRig rig(RigOptions{.mode = c.mode, .rows = 24, .rowLeftOutOn24 = c.leftOut});
    ASSERT_TRUE(rig.renderer);
    EXPECT_FALSE(rig.session->TooSmall());
    VideoMemory video = NamedRows();
    for (const auto& [row, shownRow] : c.cursorRows) {
      SCOPED_TRACE("cursor on row " + std::to_string(row));
      rig.renderer->Render(video, {5, row, CursorLook::Normal});
      const test::VtScreen& shown = rig.Shown();
      ExpectImage(shown.Image(), WithoutRow(ScreenImage::Of(video), c.leftOut));
      EXPECT_EQ(shown.Image().Text(25), "") << "nothing below the terminal's last row";
      EXPECT_EQ(shown.CursorRow(), shownRow);
      EXPECT_EQ(shown.CursorCol(), 5);
    }
    // What changes on the row left out stays off the terminal.
    for (int col = 0; col < VideoMemory::kCols; ++col)
      video.Cell(col, c.leftOut - 1) = 0x4F00 | 'X';
    rig.renderer->Render(video, kCursor);
    ExpectImage(rig.Shown().Image(), WithoutRow(ScreenImage::Of(video), c.leftOut));
    EXPECT_EQ(rig.vt.Unknown(), std::vector<std::string>{});
  }
}

// From 25 rows to 24 and back the screen is drawn anew for each size, with what was rendered
// in between, and the cursor where its row is.
TEST(CursesRenderer, ResizeBetweenTwentyFiveAndTwentyFourRowsRedrawsForTheNewSize) {
  TerminalRig rig;
  ASSERT_TRUE(rig.renderer);
  VideoMemory video = NamedRows();
  const CursorState cursor{20, 12, CursorLook::Block};
  rig.renderer->Render(video, cursor);
  ExpectImage(rig.Shown().Image(), ScreenImage::Of(video));

  rig.pty.Resize(80, 24);
  ::kill(::getpid(), SIGWINCH);
  rig.session->Service();
  ExpectImage(rig.Shown().Image(), WithoutRow(ScreenImage::Of(video), 2));
  EXPECT_EQ(rig.vt.CursorRow(), 11);

  test::PutText(video, 30, 20, "changed at 24 rows", 0x4E);
  rig.renderer->Render(video, cursor);
  ExpectImage(rig.Shown().Image(), WithoutRow(ScreenImage::Of(video), 2));

  rig.pty.Resize(80, 25);
  ::kill(::getpid(), SIGWINCH);
  rig.session->Service();
  ExpectImage(rig.Shown().Image(), ScreenImage::Of(video));
  EXPECT_EQ(rig.vt.CursorRow(), 12);
  EXPECT_EQ(rig.vt.CursorCol(), 20);
  EXPECT_EQ(rig.vt.Unknown(), std::vector<std::string>{});
}

// The console hands the renderer its bell; a progress flush right after a render waits.
TEST(CursesRenderer, BellRingsAndProgressWaitsForItsInterval) {
  TerminalRig rig;
  ASSERT_TRUE(rig.renderer);
  VideoMemory video;
  ScriptedKeys keys;
  FullScreenConsole console(video, keys);
  FullScreenConsole::Clock::time_point now{};
  console.SetClock([&] { return now; });
  console.SetRenderer(&*rig.renderer);
  console.PutCell(0, 0, 'a', 0x07);
  console.Bell();
  EXPECT_EQ(rig.Shown().Bells(), 1);
  console.Flush();
  console.PutCell(1, 0, 'b', 0x07);
  now += CursesRenderer::kFlushInterval - std::chrono::milliseconds(1);
  console.Flush();
  ExpectScreen(rig.Shown().Image(), {"a"});
  now += std::chrono::milliseconds(1);
  console.Flush();
  ExpectScreen(rig.Shown().Image(), {"ab"});
}

}  // namespace
}  // namespace velda
