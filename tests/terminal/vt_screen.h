#pragma once
// An in-memory terminal of the xterm family: it reads what a program writes to a terminal and
// keeps the screen that the user would see, so a test compares that screen, characters and
// attributes, with the golden-screen helper. It knows what curses sends to xterm, screen and
// tmux entries and to the monochrome vt100 and xterm-mono (cursor addressing, erasing, SGR, the
// line-drawing set, the alternate screen, cursor visibility, repeat); a sequence it does not
// know is listed in Unknown(), so a test sees it rather than a screen quietly wrong.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/golden_screen.h"

namespace velda::test {

// Bytes as text for a failure message: control codes as \xNN.
std::string Printable(std::string_view bytes);

class VtScreen {
 public:
  VtScreen(int cols, int rows);

  void Feed(std::string_view bytes);
  // The screen shown now, the alternate one while it is on.
  ScreenImage Image() const;

  int CursorCol() const { return col_; }  // from 0
  int CursorRow() const { return row_; }
  bool CursorVisible() const { return cursorVisible_; }
  bool Alternate() const { return alternate_; }
  int Bells() const { return bells_; }
  // The attribute new text would be written in.
  std::uint8_t AttrInForce() const { return sgr_.Attr(); }
  const std::vector<std::string>& Unknown() const { return unknown_; }

 private:
  struct Cell {
    std::string glyph = " ";
    SgrState sgr;
  };
  using Page = std::vector<Cell>;

  Page& Shown() { return alternate_ ? alternatePage_ : normalPage_; }
  const Page& Shown() const { return alternate_ ? alternatePage_ : normalPage_; }
  Cell& At(int col, int row) { return Shown()[row * cols_ + col]; }
  Cell Blank() const;
  void Print(const std::string& glyph);
  void LineFeed();
  void ScrollUp(int top, int bottom);
  void ScrollDown(int top, int bottom);
  void Erase(int fromCol, int fromRow, int toCol, int toRow);  // inclusive, reading order
  void Csi(char final);
  void Mode(bool set);
  void Escape(char final);
  int Param(std::size_t i, int fallback) const;
  void Note(const std::string& what);

  int cols_, rows_;
  Page normalPage_, alternatePage_;
  bool alternate_ = false;
  int col_ = 0, row_ = 0;
  bool wrapPending_ = false;
  int savedCol_ = 0, savedRow_ = 0;
  SgrState savedSgr_;
  int top_ = 0, bottom_;  // scrolling region
  SgrState sgr_;
  bool lineDrawing_ = false;  // G0 is the DEC line-drawing set
  bool g1_ = false;           // the set being designated is G1
  bool cursorVisible_ = true;
  int bells_ = 0;
  std::string lastGlyph_ = " ";
  std::vector<std::string> unknown_;

  enum class State { Ground, Escape, Charset, Csi, String, StringEscape } state_ = State::Ground;
  std::string utf8_;  // a character begun
  std::size_t utf8Left_ = 0;
  std::string params_;  // of the sequence begun
  char privateMark_ = 0;
  std::string intermediate_;
  std::vector<int> numbers_;
};

}  // namespace velda::test
