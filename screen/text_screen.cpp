#include "screen/text_screen.h"

#include <algorithm>

namespace velda {

namespace {
constexpr int kScreenRight = 79;
}  // namespace

TextScreen::TextScreen(Console& console)
    : console_(console), attr_(console.NormalAttr()), normal_(console.NormalAttr()) {}

void TextScreen::Window(int x1, int y1, int x2, int y2) {
  // Like the CRT unit: a rectangle that does not fit the screen leaves the window as it was.
  if (x1 < 1 || y1 < 1 || x2 > 80 || y2 > 25 || x1 > x2 || y1 > y2) return;
  window_ = Rect{x1 - 1, y1 - 1, x2 - 1, y2 - 1};
  x_ = y_ = 0;
  SyncCursor();
}

void TextScreen::GotoXY(int x, int y) {
  const int width = window_.right - window_.left + 1;
  const int height = window_.bottom - window_.top + 1;
  if (x < 1 || y < 1 || x > width || y > height) return;
  x_ = x - 1;
  y_ = y - 1;
  SyncCursor();
}

int TextScreen::WhereX() const { return x_ + 1; }
int TextScreen::WhereY() const { return y_ + 1; }

void TextScreen::ClrScr() {
  console_.Fill(window_, attr_);
  x_ = y_ = 0;
  SyncCursor();
}

void TextScreen::ClrEol() {
  const int row = window_.top + y_;
  console_.Fill(Rect{window_.left + x_, row, window_.right, row}, attr_);
}

void TextScreen::DelLine() {
  console_.ScrollUp(Rect{window_.left, window_.top + y_, window_.right, window_.bottom}, attr_);
}

void TextScreen::TextColor(int color) {
  attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (color & 0x0F));
}

void TextScreen::TextBackground(int color) {
  attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((color & 0x07) << 4));
}

void TextScreen::HighVideo() { attr_ |= 0x08; }
void TextScreen::NormVideo() { attr_ = normal_; }

void TextScreen::Write(std::string_view text) {
  if (text.empty()) return;
  for (char c : text) Put(static_cast<std::uint8_t>(c));
  SyncCursor();
}

void TextScreen::Write(char ch) {
  Put(static_cast<std::uint8_t>(ch));
  SyncCursor();
}

void TextScreen::WriteLn(std::string_view text) {
  for (char c : text) Put(static_cast<std::uint8_t>(c));
  Put(13);
  Put(10);
  SyncCursor();
}

void TextScreen::Select(int x, int y, int width) {
  const int col = window_.left + x - 1, row = window_.top + y - 1;
  width = std::min(width, window_.right - col + 1);
  if (x < 1 || y < 1 || row > window_.bottom || width <= 0) return Select(SelectionSpan{});
  Select(SelectionSpan{row, col, width});
}

void TextScreen::Select(const SelectionSpan& span) {
  selection_ = span;
  console_.Select(span);
}

void TextScreen::SetCursorType(std::uint8_t start, std::uint8_t end) {
  cursorStart_ = start;
  cursorEnd_ = end;
  // Only the low five bits name a scan line; bit 5 of the start is the BIOS's own "hidden".
  const int first = start & 0x1F, last = end & 0x1F;
  CursorLook look = CursorLook::Normal;
  if ((start & 0x20) || first > last)
    look = CursorLook::Hidden;
  else if (last - first + 1 >= 4)
    look = CursorLook::Block;
  console_.SetCursorLook(look);
}

int TextScreen::ReadKey() { return console_.ReadKey(); }

int TextScreen::ReadCommandKey() { return console_.ReadCommandKey(); }

int TextScreen::WaitForInput(int fd) { return console_.WaitForInput(fd); }

void TextScreen::Flush() { console_.Flush(); }

void TextScreen::Put(std::uint8_t ch) {
  switch (ch) {
    case 7:
      // A renderer shows the screen at the bell, so the cursor must be where it belongs.
      SyncCursor();
      console_.Bell();
      return;
    case 8:
      if (x_ > 0) --x_;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      x_ = 0;
      return;
    default:
      break;
  }
  console_.PutCell(window_.left + x_, window_.top + y_, ch, attr_);
  if (++x_ > window_.right - window_.left) {
    x_ = 0;
    // Across the whole screen the text goes on as one line; in a narrower window, a box, it
    // is the box's next row.
    if (window_.left == 0 && window_.right == kScreenRight) console_.ContinueLine();
    LineFeed();
  }
}

void TextScreen::LineFeed() {
  if (y_ < window_.bottom - window_.top) {
    ++y_;
  } else {
    console_.ScrollUp(window_, attr_);
  }
}

void TextScreen::SyncCursor() { console_.SetCursor(window_.left + x_, window_.top + y_); }

}  // namespace velda
