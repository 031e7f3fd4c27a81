/*
 * Plays the part of a terminal in memory: takes the bytes a program sends and keeps the page of
 * cells, the cursor and the attributes they leave behind. Feed runs a state machine over the bytes
 * and hands printable glyphs to Print, finished control sequences to Csi and short escapes to
 * Escape. These change the page through At, Erase and the two scroll helpers, and Image turns the
 * result into a ScreenImage to compare. What it does not understand goes through Note into a list,
 * so a test can demand that the list is empty.
 */
#include "terminal/vt_screen.h"

#include <algorithm>
#include <cstdio>

namespace velda::test {
namespace {

// The DEC special graphics set, for the letters curses uses in line drawing.
std::string LineDrawingGlyph(char c) {
  switch (c) {
    case 'j': return "\u2518";
    case 'k': return "\u2510";
    case 'l': return "\u250C";
    case 'm': return "\u2514";
    case 'n': return "\u253C";
    case 'q': return "\u2500";
    case 't': return "\u251C";
    case 'u': return "\u2524";
    case 'v': return "\u2534";
    case 'w': return "\u252C";
    case 'x': return "\u2502";
    case 'a': return "\u2592";
    case '0': return "\u2588";
    case '`': return "\u25C6";
    case '~': return "\u00B7";
    case 'f': return "\u00B0";
    case 'g': return "\u00B1";
    case 'y': return "\u2264";
    case 'z': return "\u2265";
    case '{': return "\u03C0";
    case '}': return "\u00A3";
    case ',': return "\u2190";
    case '+': return "\u2192";
    case '.': return "\u2193";
    case '-': return "\u2191";
    case 'h': return "\u2591";
    default: return std::string(1, c);
  }
}

}  // namespace

// Bytes from 0x80 up pass unchanged, so UTF-8 stays readable; an ESC comes out as the four
// characters \x1B.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Both pages have the same size and are indexed row * cols_ + col. bottom_ is zero-based and
// inclusive: 25 rows give 24.
VtScreen::VtScreen(int cols, int rows)
    : cols_(cols),
      rows_(rows),
      normalPage_(static_cast<std::size_t>(cols * rows)),
      alternatePage_(static_cast<std::size_t>(cols * rows)),
      bottom_(rows - 1) {}

ScreenImage VtScreen::Image() const {
  ScreenImage image(cols_, rows_);
  const Page& page = Shown();
  for (int row = 0; row < rows_; ++row)
    for (int col = 0; col < cols_; ++col) {
      const Cell& cell = page[row * cols_ + col];
      // The image counts from 1, the cells here from 0.
      image.At(col + 1, row + 1) = ScreenCell{cell.glyph, cell.sgr.Attr()};
    }
  return image;
}

// Erased cells take the colours in force, not the other attributes (back-colour erase).
VtScreen::Cell VtScreen::Blank() const {
  Cell cell;
  cell.sgr.fg = sgr_.fg;
  cell.sgr.bg = sgr_.bg;
  return cell;
}

void VtScreen::Note(const std::string& what) { unknown_.push_back(Printable(what)); }

// The state, the parameters and a half-read glyph live in members, so a sequence cut in two by the
// caller's reads goes on in the next call.
void VtScreen::Feed(std::string_view bytes) {
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::Ground:
        if (utf8Left_ > 0) {
          if ((c & 0xC0) == 0x80) {
            utf8_ += ch;
            if (--utf8Left_ == 0) Print(utf8_);
            continue;
          }
          // The byte that broke the glyph is not part of it: it goes on below and is handled in
          // its own right.
          Note("broken UTF-8 " + utf8_);
          utf8Left_ = 0;
        }
        if (c == 0x1B) {
          state_ = State::Escape;
        } else if (c == '\r') {
          col_ = 0;
          wrapPending_ = false;
        } else if (c == '\n') {
          LineFeed();
        } else if (c == '\b') {
          if (col_ > 0) --col_;
          wrapPending_ = false;
        } else if (c == '\t') {
          // To the next multiple of 8, but not past the last column: from column 3 to 8, from 79
          // of 80 it stays at 79.
          col_ = std::min(cols_ - 1, (col_ / 8 + 1) * 8);
          wrapPending_ = false;
        } else if (c == '\a') {
          ++bells_;
        } else if (c == 0x0F) {  // SI: G0, which curses keeps as the text set
        } else if (c < 0x20 || c == 0x7F) {
          Note(std::string("control ") + ch);
        } else if (c < 0x80) {
          Print(lineDrawing_ ? LineDrawingGlyph(ch) : std::string(1, ch));
        } else if (c >= 0xC0) {
          utf8_ = std::string(1, ch);
          // The lead byte tells how many bytes follow: 0xE2 calls for 2 more, and the glyph is
          // printed when the last one is in.
          utf8Left_ = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        } else {
          Note(std::string("stray byte ") + ch);
        }
        break;
      case State::Escape:
        if (c == '[') {
          state_ = State::Csi;
          params_.clear();
          privateMark_ = 0;
          intermediate_.clear();
        } else if (c == '(' || c == ')') {
          g1_ = c == ')';
          state_ = State::Charset;
        } else if (c == 'P' || c == ']' || c == '_' || c == '^') {
          state_ = State::String;
        } else {
          state_ = State::Ground;
          Escape(ch);
        }
        break;
      case State::Charset:
        // G1 is designated (screen does) but never shifted in.
        if (!g1_) lineDrawing_ = ch == '0';
        if (ch != '0' && ch != 'B') Note(std::string("ESC ( ") + ch);
        state_ = State::Ground;
        break;
      case State::Csi:
        if (c >= 0x40 && c <= 0x7E) {
          state_ = State::Ground;
          numbers_.clear();
          std::string number;
          // Runs one step past the end so that the last number is stored too. An omitted number
          // becomes -1: ";5" gives {-1, 5}, and no parameters at all give {-1}.
          for (std::size_t i = 0; i <= params_.size(); ++i) {
            if (i == params_.size() || params_[i] == ';') {
              numbers_.push_back(number.empty() ? -1 : std::stoi(number));
              number.clear();
            } else {
              number += params_[i];
            }
          }
          Csi(ch);
        } else if ((c == '?' || c == '>' || c == '=') && params_.empty()) {
          privateMark_ = ch;
        } else if (c >= 0x20 && c <= 0x2F) {
          intermediate_ += ch;
        } else {
          params_ += ch;
        }
        break;
      case State::String:  // ends at ST (ESC \) or BEL; its content changes no cell
        // The ESC may be the first half of ST; the next byte decides, and anything but a backslash
        // goes back to skipping the string.
        if (c == 0x1B) state_ = State::StringEscape;
        if (c == 0x07) state_ = State::Ground;
        break;
      case State::StringEscape:
        state_ = c == '\\' ? State::Ground : State::String;
        break;
    }
  }
}

// The wrap is put off: a glyph in the last column leaves the cursor there, and only the next glyph
// moves to a new line. Wrapping at once would scroll the page as soon as its bottom right cell was
// filled.
void VtScreen::Print(const std::string& glyph) {
  if (wrapPending_) {
    col_ = 0;
    LineFeed();
  }
  At(col_, row_) = Cell{glyph, sgr_};
  lastGlyph_ = glyph;
  if (col_ == cols_ - 1)
    wrapPending_ = true;
  else
    ++col_;
}

// Keeps the column. Only the last row of the scroll region scrolls; below the region the cursor
// goes down until the last row and stays there.
void VtScreen::LineFeed() {
  wrapPending_ = false;
  if (row_ == bottom_)
    ScrollUp(top_, bottom_);
  else if (row_ < rows_ - 1)
    ++row_;
}

void VtScreen::ScrollUp(int top, int bottom) {
  // From the top down, so each row is copied before it is overwritten; ScrollDown goes the other
  // way for the same reason.
  for (int row = top; row < bottom; ++row)
    for (int col = 0; col < cols_; ++col) At(col, row) = At(col, row + 1);
  for (int col = 0; col < cols_; ++col) At(col, bottom) = Blank();
}

void VtScreen::ScrollDown(int top, int bottom) {
  for (int row = bottom; row > top; --row)
    for (int col = 0; col < cols_; ++col) At(col, row) = At(col, row - 1);
  for (int col = 0; col < cols_; ++col) At(col, top) = Blank();
}

// Both ends are inclusive and the range runs on across rows: in 80 columns, from column 10 of row
// 2 to column 79 of row 24 is cells 170 to 1999.
void VtScreen::Erase(int fromCol, int fromRow, int toCol, int toRow) {
  for (int i = fromRow * cols_ + fromCol; i <= toRow * cols_ + toCol; ++i)
    Shown()[static_cast<std::size_t>(i)] = Blank();
}

// Omitted and zero both mean the fallback, so "CSI H" and "CSI 0;0H" go to the top left cell.
int VtScreen::Param(std::size_t i, int fallback) const {
  return i < numbers_.size() && numbers_[i] > 0 ? numbers_[i] : fallback;
}

void VtScreen::Csi(char final) {
  const std::string sequence =
      "CSI " + std::string(privateMark_ ? 1 : 0, privateMark_) + params_ + intermediate_ + final;
  // With a private mark or an intermediate byte the same final letter means something else, so it
  // is noted and not carried out as the plain one.
  if (!intermediate_.empty() || (privateMark_ && final != 'h' && final != 'l')) {
    Note(sequence);
    return;
  }
  const int n = Param(0, 1);
  // Colour changes, repeats and these erasures leave a pending wrap alone, so the next glyph still
  // goes to the new line.
  const bool moves = final != 'm' && final != 'b' && final != 'X' && final != 'K';
  if (moves) wrapPending_ = false;
  switch (final) {
    case 'H':
    case 'f':
      row_ = std::clamp(Param(0, 1) - 1, 0, rows_ - 1);
      col_ = std::clamp(Param(1, 1) - 1, 0, cols_ - 1);
      break;
    case 'A': row_ = std::max(row_ - n, 0); break;
    case 'B': row_ = std::min(row_ + n, rows_ - 1); break;
    case 'C': col_ = std::min(col_ + n, cols_ - 1); break;
    case 'D': col_ = std::max(col_ - n, 0); break;
    case 'G': col_ = std::clamp(n - 1, 0, cols_ - 1); break;
    case 'd': row_ = std::clamp(n - 1, 0, rows_ - 1); break;
    case 'J': {
      const int how = numbers_.empty() || numbers_[0] < 0 ? 0 : numbers_[0];
      if (how == 0) Erase(col_, row_, cols_ - 1, rows_ - 1);
      else if (how == 1) Erase(0, 0, col_, row_);
      else Erase(0, 0, cols_ - 1, rows_ - 1);
      break;
    }
    case 'K': {
      const int how = numbers_.empty() || numbers_[0] < 0 ? 0 : numbers_[0];
      if (how == 0) Erase(col_, row_, cols_ - 1, row_);
      else if (how == 1) Erase(0, row_, col_, row_);
      else Erase(0, row_, cols_ - 1, row_);
      break;
    }
    case 'X':
      // Cut at the right edge, as Erase would otherwise run into the next row: 5 cells from column
      // 78 of 80 end at 79.
      Erase(col_, row_, std::min(col_ + n, cols_) - 1, row_);
      break;
    case 'b':
      // Through Print, so repeated glyphs wrap and scroll like typed ones and take the attributes
      // now in force.
      for (int i = 0; i < n; ++i) Print(lastGlyph_);
      break;
    case 'm': {
      std::vector<int> params;
      // An omitted number counts as 0, the reset, so a bare "CSI m" reaches Apply as {0}.
      for (const int v : numbers_) params.push_back(std::max(v, 0));
      sgr_.Apply(params);
      break;
    }
    case '@':
      // From the right, so no cell is overwritten before it is copied: with the cursor at 10 and n
      // = 3, cell 79 takes 76 and, last, 13 takes 10; then 10 to 12 are blanked.
      for (int col = cols_ - 1; col >= col_ + n; --col) At(col, row_) = At(col - n, row_);
      Erase(col_, row_, std::min(col_ + n, cols_) - 1, row_);
      break;
    case 'P':
      for (int col = col_; col < cols_; ++col)
        At(col, row_) = col + n < cols_ ? At(col + n, row_) : Blank();
      break;
    case 'L':
      // The cursor's row serves as the top of the region, so the rows above it stay put.
      for (int i = 0; i < n; ++i) ScrollDown(row_, bottom_);
      break;
    case 'M':
      for (int i = 0; i < n; ++i) ScrollUp(row_, bottom_);
      break;
    case 'S':
      for (int i = 0; i < n; ++i) ScrollUp(top_, bottom_);
      break;
    case 'T':
      for (int i = 0; i < n; ++i) ScrollDown(top_, bottom_);
      break;
    case 'r':
      // From 1-based to 0-based, both inclusive: "5;20" gives 4 and 19, and no parameters give the
      // whole screen. The cursor goes home as well.
      top_ = Param(0, 1) - 1;
      bottom_ = std::min(Param(1, rows_), rows_) - 1;
      row_ = col_ = 0;
      break;
    case 'h':
    case 'l':
      Mode(final == 'h');
      break;
    case 't':  // window title stack and the like: nothing on the screen
      break;
    default:
      Note(sequence);
  }
}

void VtScreen::Mode(bool set) {
  // One sequence may set several modes, and each is handled by itself.
  for (const int mode : numbers_) {
    if (privateMark_ != '?') {
      // Insert mode off is part of curses' start (on, it would shift cells this screen keeps);
      // 34 is screen's underline cursor, a look.
      if ((mode != 4 || set) && mode != 34)
        Note(std::string("mode ") + std::to_string(mode) + (set ? "h" : "l"));
      continue;
    }
    switch (mode) {
      case 25:
        cursorVisible_ = set;
        break;
      case 47:  // the alternate screen alone (xterm-mono); 1049 also keeps the cursor
      case 1047:
        alternate_ = set;
        break;
      case 1049:
        // Asking for the screen already shown must do nothing: a second set would save the wrong
        // cursor and wipe the page.
        if (set == alternate_) break;
        if (set) {
          savedCol_ = col_;
          savedRow_ = row_;
          savedSgr_ = sgr_;
          alternate_ = true;
          // Comes after the switch, so that the alternate page is cleared and the normal one keeps
          // its text for the return.
          Erase(0, 0, cols_ - 1, rows_ - 1);
        } else {
          alternate_ = false;
          col_ = savedCol_;
          row_ = savedRow_;
          sgr_ = savedSgr_;
        }
        break;
      case 1:   // cursor keys' mode
      case 7:   // auto-wrap
      case 12:  // cursor blink
      case 1034:  // meta key
        break;
      default:
        Note("private mode " + std::to_string(mode) + (set ? "h" : "l"));
    }
  }
}

void VtScreen::Escape(char final) {
  switch (final) {
    case '7':
      savedCol_ = col_;
      savedRow_ = row_;
      savedSgr_ = sgr_;
      break;
    case '8':
      col_ = savedCol_;
      row_ = savedRow_;
      sgr_ = savedSgr_;
      // The pending wrap belonged to the position just left.
      wrapPending_ = false;
      break;
    // The mirror of LineFeed: up one row, or scroll the region down when on its first row.
    case 'M':
      wrapPending_ = false;
      if (row_ == top_)
        ScrollDown(top_, bottom_);
      else if (row_ > 0)
        --row_;
      break;
    // The keypad modes change what keys send, not what is shown.
    case '=':
    case '>':
      break;
    default:
      Note(std::string("ESC ") + final);
  }
}

}  // namespace velda::test
