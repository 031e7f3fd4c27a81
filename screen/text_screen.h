#pragma once
#include <cstdint>
#include <string_view>

#include "screen/console.h"
#include "screen/selection.h"

namespace velda {

// The DOS text-screen service: a text window, a cursor and a current attribute over an 80x25
// screen. Coordinates are those of the window, from 1. Texts are code page 437.
class TextScreen {
 public:
  explicit TextScreen(Console& console);

  // Screen rectangle, columns 1..80, rows 1..25; the cursor goes to the window's top-left.
  void Window(int x1, int y1, int x2, int y2);
  void GotoXY(int x, int y);
  int WhereX() const;
  int WhereY() const;

  void ClrScr();
  void ClrEol();
  void DelLine();

  // Foreground 0..15; clears the blink bit.
  void TextColor(int color);
  // Background: only the low three bits count.
  void TextBackground(int color);
  void HighVideo();
  void NormVideo();  // back to the attribute found at start
  std::uint8_t TextAttr() const { return attr_; }
  void SetTextAttr(std::uint8_t attr) { attr_ = attr; }

  // 7 bell, 8 one column left, 13 to the first column, 10 one line down; every other code is
  // shown as its glyph. Wraps at the window's right edge, scrolls past its bottom.
  void Write(std::string_view text);
  void Write(char ch);
  void WriteLn(std::string_view text = {});  // text, then 13 10

  // The BIOS cursor type: the first and last scan line of the cell's 8 (6, 7 at start). A
  // start after the end hides the cursor; 4 or more lines show a block, fewer the normal one.
  void SetCursorType(std::uint8_t start, std::uint8_t end);
  std::uint8_t CursorStart() const { return cursorStart_; }
  std::uint8_t CursorEnd() const { return cursorEnd_; }

  // The selection that the attributes do not mark (SelectionSpan): width cells of row y from
  // column x, in the window's coordinates and cut at its right edge; width 0 for none. Set
  // through a SelectionScope.
  void Select(int x, int y, int width);
  void Select(const SelectionSpan& span);
  const SelectionSpan& Selection() const { return selection_; }

  int ReadKey();
  // Console::ReadCommandKey: where no character above 127 has a use.
  int ReadCommandKey();
  // Waits until fd is readable or hung up (0); Esc gives the wait up (ECANCELED) where the
  // console takes keys. Console::WaitForInput.
  int WaitForInput(int fd);
  // Whether the console can show a progress figure that is rewritten in place.
  bool ShowsProgress() const { return console_.ShowsProgress(); }
  // Makes everything written so far visible, for a caller about to hold the program up.
  void Flush();

 private:
  void Put(std::uint8_t ch);
  void LineFeed();
  void SyncCursor();

  Console& console_;
  Rect window_{0, 0, 79, 24};  // screen coordinates, 0-based
  int x_ = 0, y_ = 0;          // cursor, 0-based within the window
  std::uint8_t attr_;
  std::uint8_t normal_;
  std::uint8_t cursorStart_ = 6, cursorEnd_ = 7;
  SelectionSpan selection_;  // screen coordinates
};

// A selection named on the screen for as long as the scope lives (the editor's byte, a field
// being typed in); the one before it comes back at its end, on every way out.
class SelectionScope {
 public:
  explicit SelectionScope(TextScreen& screen) : screen_(screen), before_(screen.Selection()) {}
  SelectionScope(TextScreen& screen, int x, int y, int width) : SelectionScope(screen) {
    screen_.Select(x, y, width);
  }
  ~SelectionScope() { screen_.Select(before_); }
  SelectionScope(const SelectionScope&) = delete;
  SelectionScope& operator=(const SelectionScope&) = delete;

  // The selection moves: window coordinates as TextScreen::Select takes them.
  void Move(int x, int y, int width) { screen_.Select(x, y, width); }
  void Clear() { screen_.Select(SelectionSpan{}); }

 private:
  TextScreen& screen_;
  SelectionSpan before_;
};

}  // namespace velda
