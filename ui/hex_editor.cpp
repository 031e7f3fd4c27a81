#include "ui/hex_editor.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/hex_text.h"
#include "screen/colours.h"
#include "screen/keys.h"
#include "ui/dump_page.h"
#include "widgets/areas.h"
#include "widgets/boxes.h"
#include "widgets/cursor.h"
#include "widgets/key_hints.h"
#include "widgets/line_input.h"

namespace velda {
namespace {

constexpr std::int32_t kPageBytes = 256;
constexpr std::int32_t kLastPage = 0x1FF00;  // the last page ends exactly at MaxAddress
constexpr std::int32_t kMemoryEnd = MaxAddress + 1;
constexpr std::int32_t kNoPage = 0;  // as PageEnd: no page drawn yet (a page ends at 256 or more)

// The editor's text window: screen columns 2 to 79, rows 7 to 23.
constexpr int kWindowLeft = 2, kWindowTop = 7;

// Window columns of the first hex digit of bytes 0, 7, 8 and 15 of a row.
constexpr int kFirstColumn = 8, kSeventhColumn = 29, kEighthColumn = 34, kLastColumn = 55;
constexpr int kFirstRow = 1, kLastRow = 16;
constexpr int kCharColumn = 61;  // of byte 0 in the character column

constexpr std::uint8_t kEditAttr = Attribute(kYellow, kBlue);  // typed digits
constexpr CursorShape kBlockCursor{1, 12};

// 76 characters on the frame's bottom line; the last four before the blanks are the arrows
// left, up, down, right.
constexpr std::string_view kHelpLine =
    " Alt-A : Go to address  PgUp  PgDn  Home  End  ^Home  ^End   Esc   \x1B\x18\x19\x1A     ";
static_assert(kHelpLine.size() == 76);

bool IsHexDigit(std::uint8_t c) { return HexDigitValue(static_cast<char>(c)) >= 0; }

std::uint8_t UpperCase(std::uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

int ColumnOfByte(int k) { return k < 8 ? kFirstColumn + 3 * k : kFirstColumn + 2 + 3 * k; }

class HexEditor {
 public:
  explicit HexEditor(EditorWorld& world)
      : world_(world), display_(world.display), text_(world.display.text), selected_(text_) {}

  void Run(std::int16_t& menuMove) {
    DrawScreen();
    std::uint8_t key = 0;
    do {
      // No character above 127 has a use on the page: xterm's Alt-A, "á", is Alt-A here.
      const std::uint16_t scan = ReadCommandKeyCode(text_, key);
      bool block = false;
      if (pageEnd_ == kNoPage) {
        // Nothing on the screen to act on: the key only tries the page again, so that nothing
        // is typed onto a page the user has not seen.
        if (scan != 0 || key != kEsc) DrawPage(world_.settings.ViewAddress);
      } else if (scan == 0) {
        SetCursorShape(display_, world_.settings.SavedCursorShape);
        EditByte(key);
      } else {
        block = ExtendedKey(scan);
      }
      PlaceCursor();
      SetCursorShape(display_, block ? kBlockCursor : world_.settings.SavedCursorShape);
    } while (key != kEsc);
    text_.TextBackground(kBlue);
    menuMove = 0;
  }

 private:
  void DrawScreen() {
    text_.Window(1, 1, 80, 25);
    ShadeArea(display_, 1, 5, 79, 22, kBlue);
    text_.HighVideo();
    DrawFrame(display_, 1, 4, 80, 24);
    text_.NormVideo();
    text_.Window(2, 5, 80, 24);
    WriteDumpHeader(text_);
    text_.GotoXY(2, 20);
    text_.TextBackground(kLightGrey);
    text_.TextColor(kYellow);
    text_.Write(kHelpLine);
    text_.TextBackground(kBlack);
    text_.TextColor(kCyan);
    text_.Window(kWindowLeft, kWindowTop, 79, 23);
    // Refused, the editor has no page until a key brings it. The main screen's rows may be
    // another page's (its redraw after a load can be refused too), so none of them stay.
    if (!DrawPage(world_.settings.ViewAddress)) {
      text_.TextBackground(kBlue);
      text_.ClrScr();
    }
    PlaceCursor();
  }

  // The page from start, read under one claim; a refused claim changes nothing.
  bool DrawPage(std::int32_t start) {
    return world_.claim([&](Link& link) {
      DumpWorld dump{display_, link, world_.settings};
      std::int32_t end = start;
      text_.GotoXY(1, 1);
      DrawEditPage(dump, end);
      pageEnd_ = end;
      world_.settings.ViewAddress = start;
    });
  }

  // The cursor on the byte's first digit; the byte's two digits are the selection while there
  // is a page.
  void PlaceCursor() {
    text_.GotoXY(column_, row_);
    if (pageEnd_ == kNoPage)
      selected_.Clear();
    else
      selected_.Move(column_, row_, 2);
  }
  void Bell() { text_.Write(kBell); }

  // The key table's extended keys; true after an address reached with Alt-A.
  bool ExtendedKey(std::uint16_t scan) {
    switch (scan) {
      case kAltA: return GoToAddress();
      case kHome: column_ = kFirstColumn; break;
      case kEnd: column_ = kLastColumn; break;
      case kCtrlHome: column_ = kFirstColumn, row_ = kFirstRow; break;
      case kCtrlEnd: column_ = kLastColumn, row_ = kLastRow; break;
      case kUp:
        if (row_ == kFirstRow) Bell(); else --row_;
        break;
      case kDown:
        if (row_ == kLastRow) Bell(); else ++row_;
        break;
      case kLeft:
        if (column_ == kEighthColumn) column_ = kSeventhColumn;
        else if (column_ == kFirstColumn) Bell();
        else column_ -= 3;
        break;
      case kRight:
        if (column_ == kSeventhColumn) column_ = kEighthColumn;
        else if (column_ == kLastColumn) Bell();
        else column_ += 3;
        break;
      case kPgUp:
        // The page before; none before a page starting below 0x100, even one at 0x80.
        if (pageEnd_ - 2 * kPageBytes < 0) Bell();
        else DrawPage(pageEnd_ - 2 * kPageBytes);
        break;
      case kPgDn:
        if (pageEnd_ < kMemoryEnd) DrawPage(std::min(pageEnd_, kLastPage));
        break;
      default: break;
    }
    return false;
  }

  // The Alt-A box: an address on the page moves the cursor only; any other shows the page of
  // its row (the last page for one beyond it). True when an address was reached.
  bool GoToAddress() {
    const HintScope keys(display_, KeyHint::Dialog);
    AreaBuffer under{};
    SaveArea(display_, 23, 11, 47, 14, under);
    ShadeArea(display_, 24, 12, 47, 14, kBlack);
    FillArea(display_, 23, 11, 45, 13, kLightGrey);
    text_.TextColor(kWhite);
    text_.TextBackground(kLightGrey);
    DrawFrame(display_, 24, 5, 44, 7);
    text_.TextColor(kYellow);
    text_.GotoXY(26, 6);
    text_.Write("ADDRESS : ");
    const std::string typed = ReadLine(text_, 5, LineField::Hex);
    const auto restore = [&] { RestoreArea(display_, 23, 11, 47, 14, under); };
    if (typed == kCancelledLine) {
      restore();
      return false;
    }
    std::int32_t target = 0;
    HexToLong(typed, target);
    const int column = ColumnOfByte(target & 0xF);
    const std::int32_t pageStart = pageEnd_ - kPageBytes;
    if (target >= pageStart && target < pageEnd_) {
      restore();
      column_ = column;
      row_ = (target - pageStart) / 16 + 1;
      return true;
    }
    const std::int32_t start = std::min(target & 0xFFFF0, kLastPage);
    // The new page covers the box and its shadow; only a refused one leaves them to restore.
    if (!DrawPage(start)) {
      restore();
      return false;
    }
    column_ = column;
    row_ = std::min((target - start) / 16 + 1, kLastRow);
    return true;
  }

  // Two hex digits over the byte under the cursor, then the byte goes to the emulator and the
  // cursor to the next byte. Esc at any point writes nothing and leaves key as Esc. A write
  // refused rings and puts the byte's old cells back, the cursor staying on it.
  void EditByte(std::uint8_t& key) {
    const std::uint8_t first = UpperCase(key);
    if (first == kEsc || !IsHexDigit(first)) return;
    text_.SetTextAttr(kEditAttr);
    const int k = (column_ - kFirstColumn) / 3;
    const std::int32_t address = (pageEnd_ - kPageBytes + (row_ - 1) * 16 + k) & MaxAddress;
    // The two digit cells, columns counted from 0 as SaveArea takes them.
    const int cellsLeft = column_ + kWindowLeft - 2, cellsRow = row_ + kWindowTop - 1;
    AreaBuffer digitCells{};
    SaveArea(display_, cellsLeft, cellsRow, cellsLeft + 1, cellsRow, digitCells);
    text_.Write(static_cast<char>(first));
    text_.Write(" \b");
    std::string digits(1, static_cast<char>(first));
    for (;;) {
      std::uint8_t ch = 0;
      const std::uint8_t c = ReadKeyCode(text_, ch) == 0 ? UpperCase(ch) : 0;
      if (c == kEsc) {
        key = kEsc;
        return;
      }
      if (c == kBackspace) {
        // Only from the second digit's cell: the first digit is typed again.
        if (text_.WhereX() == column_ + 1) {
          text_.Write(kBackspace);
          digits.clear();
        }
      } else if (c != 0 && IsHexDigit(c)) {
        text_.Write(static_cast<char>(c));
        digits += static_cast<char>(c);
        if (digits.size() == 2) break;
      } else {
        Bell();
      }
    }
    const auto value = static_cast<std::uint8_t>(HexToWord(digits));
    if (!world_.claim([&](Link& link) { link.EmuWriteByte(value, address); })) {
      RestoreArea(display_, cellsLeft, cellsRow, cellsLeft + 1, cellsRow, digitCells);
      Bell();
      return;
    }
    text_.GotoXY(kCharColumn + k, row_);
    text_.Write(static_cast<char>(DumpCharacter(value)));
    if (column_ == kLastColumn) {
      if (row_ < kLastRow) column_ = kFirstColumn, ++row_;
    } else {
      column_ = column_ == kSeventhColumn ? kEighthColumn : column_ + 3;
    }
    PlaceCursor();
  }

  EditorWorld& world_;
  Display& display_;
  TextScreen& text_;
  std::int32_t pageEnd_ = kNoPage;
  int column_ = kFirstColumn;
  int row_ = kFirstRow;
  SelectionScope selected_;  // the byte under the cursor, gone when the editor ends
};

}  // namespace

void RunHexEditor(EditorWorld& world, std::int16_t& menuMove) {
  const HintScope keys(world.display, KeyHint::Editor);
  HexEditor editor(world);
  editor.Run(menuMove);
}

}  // namespace velda
