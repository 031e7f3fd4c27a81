#include "terminal/curses_renderer.h"

#include <langinfo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "os/signals.h"
#include "screen/colours.h"
#include "screen/cp437.h"
#include "screen/selection.h"
#include "terminal/curses_api.h"
#include "terminal/terminal_session.h"

namespace velda {
namespace {

// The colour pair of a foreground and background, counted bg * foregrounds + fg. Pair 0 is the
// terminal's own colours: the PC's normal light grey on black takes it, as the line console
// draws the normal attribute, and black on black takes the number that frees.
short PairOf(int index) {
  return static_cast<short>(index == 7 ? 0 : index == 0 ? 7 : index);
}

// The letter of the VT100 line-drawing set (the terminal's alternate character set) that comes
// nearest to a CP437 character; double lines become single ones. 0: none.
char LineDrawingLetter(std::uint8_t ch) {
  switch (ch) {
    case 179: case 186: return 'x';  // vertical
    case 196: case 205: return 'q';  // horizontal
    case 218: case 201: case 213: case 214: return 'l';
    case 191: case 187: case 184: case 183: return 'k';
    case 192: case 200: case 212: case 211: return 'm';
    case 217: case 188: case 190: case 189: return 'j';
    case 195: case 204: case 198: case 199: return 't';
    case 180: case 185: case 181: case 182: return 'u';
    case 194: case 203: case 209: case 210: return 'w';
    case 193: case 202: case 207: case 208: return 'v';
    case 197: case 206: case 215: case 216: return 'n';
    case 176: case 177: case 178: return 'a';  // shades
    case 219: case 220: case 221: case 222: case 223: return '0';  // blocks
    case 4: return '`';
    case 7: case 249: case 250: return '~';
    case 248: return 'f';
    case 241: return 'g';
    case 243: return 'y';
    case 242: return 'z';
    case 227: return '{';
    case 156: return '}';
    case 24: case 30: return '-';
    case 25: case 31: return '.';
    case 26: case 16: return '+';
    case 27: case 17: return ',';
    default: return 0;
  }
}

// Whether the locale writes the character as one byte that no terminal reads as a control
// (0x80 to 0x9F are C1 controls outside UTF-8).
bool OneSafeByte(char32_t u) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  const std::size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(u), &state);
  return n == 1 && static_cast<unsigned char>(bytes[0]) >= 0xA0;
}

// The terminal's row of a row of the screen (from 0) when the terminal leaves out the row
// leftOut (-1: none): the rows below it one higher; -1 for that row itself.
int TerminalRow(int row, int leftOut) {
  if (leftOut < 0 || row < leftOut) return row;
  return row == leftOut ? -1 : row - 1;
}

}  // namespace

CursesRenderer::CursesRenderer(TerminalSession& session) : session_(session) {
  session_.Attach(this);
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  for (int ch = 0; ch < 256; ++ch) {
    const char32_t u = Cp437ToUnicode(static_cast<std::uint8_t>(ch));
    Glyph& g = glyphs_[ch];
    const bool ascii = u >= 0x20 && u < 0x7F;
    if (utf8) {
      // Every glyph takes one cell; one that the C library measures otherwise would shift the
      // rest of the row.
      g.wide = ::wcwidth(static_cast<wchar_t>(u)) == 1 ? static_cast<wchar_t>(u) : L'?';
    } else if (const char letter = LineDrawingLetter(static_cast<std::uint8_t>(ch))) {
      g.kind = Glyph::LineDrawing;
      g.lineDrawing = letter;
    } else {
      g.wide = ascii || OneSafeByte(u) ? static_cast<wchar_t>(u) : L'?';
    }
  }
  if (session_.Colours()) {
    if (COLORS >= 16 && COLOR_PAIRS >= 128)
      colours_ = Colours::Sixteen;
    else if (COLORS >= 8 && COLOR_PAIRS >= 64)
      colours_ = Colours::Eight;
  }
  const int foregrounds = colours_ == Colours::Sixteen ? 16 : 8;
  if (colours_ != Colours::None)
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < foregrounds; ++fg) {
        const short pair = PairOf(bg * foregrounds + fg);
        if (pair != 0)
          init_pair(pair, static_cast<short>(AnsiColour(fg & 7) + (fg & 8)),
                    static_cast<short>(AnsiColour(bg)));
      }
}

CursesRenderer::~CursesRenderer() { session_.Attach(nullptr); }

void CursesRenderer::DrawCell(int col, int row, std::uint16_t cell, bool selected) {
  const std::uint8_t attr = cell >> 8;
  const int fg = attr & 0x0F, bg = (attr >> 4) & 7;
  attr_t attrs = (attr & 0x80) ? A_BLINK : A_NORMAL;
  short pair = 0;
  switch (colours_) {
    case Colours::Sixteen:
      pair = PairOf(bg * 16 + fg);
      break;
    case Colours::Eight:
      pair = PairOf(bg * 8 + (fg & 7));
      if (fg & 8) attrs |= A_BOLD;
      break;
    case Colours::None:
      // Only the selection is reversed: the grey of the bar and the pull-downs is their ground,
      // and in reverse it would make the lit title the one plain cell among them. Bold is the
      // bright foregrounds; dark grey (8) is dimmer than the normal text, not brighter.
      if (selected || IsSelectionAttr(attr)) attrs |= A_REVERSE;
      if (fg > 8) attrs |= A_BOLD;
      break;
  }
  const Glyph& g = glyphs_[cell & 0xFF];
  if (g.kind == Glyph::LineDrawing) {
    mvwaddch(stdscr, row, col, NCURSES_ACS(g.lineDrawing) | attrs | COLOR_PAIR(pair));
    return;
  }
  const wchar_t text[2] = {g.wide, L'\0'};
  cchar_t c;
  setcchar(&c, text, attrs, pair, nullptr);
  mvwadd_wch(stdscr, row, col, &c);
}

// Colours mark the selection themselves: a colour terminal gets the bytes it would without a span.
SelectionSpan CursesRenderer::SpanShown(const CursorState& cursor) const {
  return colours_ == Colours::None ? cursor.selection : SelectionSpan{};
}

void CursesRenderer::PlaceCursor(const CursorState& cursor, bool force) {
  const int look = cursor.look == CursorLook::Hidden   ? 0
                   : cursor.look == CursorLook::Normal ? 1
                                                       : 2;
  // After a stop or a child program curses may not know what the terminal shows: from the
  // visible cursor the terminal was left with, to the look wanted.
  if (force) {
    curs_set(1);
    shownLook_ = 1;
  }
  if (look != shownLook_) {
    if (curs_set(look) == ERR && look == 2) curs_set(1);  // no block cursor: the normal one
    shownLook_ = look;
  }
  // A cursor on the row left out stands where that row was: on the one that moved up into it.
  const int row = std::clamp(cursor.row, 0, VideoMemory::kRows - 1);
  const int shown = TerminalRow(row, session_.RowLeftOut());
  wmove(stdscr, shown >= 0 ? shown : std::min(row, session_.Rows() - 1),
        std::clamp(cursor.col, 0, VideoMemory::kCols - 1));
}

void CursesRenderer::ShowSizeMessage() {
  const std::string message =
      "Terminal too small: " + std::to_string(TerminalSession::kMinCols) + "x" +
      std::to_string(TerminalSession::kMinRows) + " needed, this is " +
      std::to_string(session_.Cols()) + "x" + std::to_string(session_.Rows());
  mvwaddnstr(stdscr, 0, 0, message.c_str(), std::max(session_.Cols(), 1));
  curs_set(0);
  shownLook_ = 0;
}

void CursesRenderer::Render(const VideoMemory& video, const CursorState& cursor) {
  last_ = video;
  lastCursor_ = cursor;
  haveFrame_ = true;
  if (session_.Ended() || session_.Suspended()) return;
  session_.Service();  // a new size or a continue draws this frame whole
  if (session_.TooSmall()) {
    if (!showingSizeMessage_) Redraw();
    return;
  }
  const HeldSignals held;
  const int leftOut = session_.RowLeftOut();
  // Where the span moved, its old cells and its new ones are drawn again even when they hold
  // what they held.
  const SelectionSpan span = SpanShown(cursor);
  const bool spanMoved = span != shownSpan_;
  for (int row = 0; row < VideoMemory::kRows; ++row) {
    const int y = TerminalRow(row, leftOut);
    if (y < 0) continue;
    for (int col = 0; col < VideoMemory::kCols; ++col) {
      const std::uint16_t cell = video.Cell(col, row);
      const bool selected = span.Contains(col, row);
      if (cell == shown_.Cell(col, row) &&
          (!spanMoved || selected == shownSpan_.Contains(col, row)))
        continue;
      DrawCell(col, y, cell, selected);
      shown_.Cell(col, row) = cell;
    }
  }
  shownSpan_ = span;
  PlaceCursor(cursor, false);
  wnoutrefresh(stdscr);
  doupdate();
}

void CursesRenderer::Redraw() {
  if (session_.Ended() || session_.Suspended()) return;
  const HeldSignals held;
  werase(stdscr);
  showingSizeMessage_ = session_.TooSmall();
  if (showingSizeMessage_) {
    ShowSizeMessage();
  } else {
    shown_ = VideoMemory();  // what an erased screen holds
    shownSpan_ = SelectionSpan{};
    if (haveFrame_) {
      const int leftOut = session_.RowLeftOut();
      const SelectionSpan span = SpanShown(lastCursor_);
      for (int row = 0; row < VideoMemory::kRows; ++row)
        if (const int y = TerminalRow(row, leftOut); y >= 0)
          for (int col = 0; col < VideoMemory::kCols; ++col)
            DrawCell(col, y, last_.Cell(col, row), span.Contains(col, row));
      // The row left out counts as shown: Render passes it over, and a new size, the only
      // thing that changes which row that is, is drawn here.
      shown_ = last_;
      shownSpan_ = span;
    }
    PlaceCursor(lastCursor_, true);
  }
  clearok(curscr, TRUE);
  wnoutrefresh(stdscr);
  doupdate();
}

void CursesRenderer::Bell() {
  if (session_.Ended() || session_.Suspended() || session_.TooSmall()) return;
  const HeldSignals held;
  beep();
}

}  // namespace velda
