#include "widgets/menu.h"

#include "screen/colours.h"
#include "screen/selection.h"
#include "widgets/areas.h"
#include "widgets/boxes.h"
#include "widgets/cursor.h"
#include "widgets/line_input.h"

namespace velda {
namespace {

constexpr std::uint8_t kTitleAttr = Attribute(kBlack, kLightGrey);
constexpr std::uint8_t kDesktopAttr = Attribute(kWhite, kBlue);
constexpr std::uint8_t kHelpAttr = Attribute(kYellow, kLightGrey);

// Where the help line goes in the work window: screen column 3 of row 24, the desktop
// frame's bottom line, wherever the box is.
constexpr int kHelpColumn = 2, kHelpRow = 20;

int ItemCount(const MenuTable& table) { return table[0].Pos; }

// Previous and next with wrap-round, items counted from 1.
std::uint16_t Previous(std::uint16_t index, int count) {
  return static_cast<std::uint16_t>(index <= 1 ? count : index - 1);
}
std::uint16_t Next(std::uint16_t index, int count) {
  return static_cast<std::uint16_t>(index >= count ? 1 : index + 1);
}

void WriteAt(TextScreen& text, int x, int y, const std::string& s) {
  text.GotoXY(x, y);
  text.Write(s);
}

}  // namespace

void MenuBar(Display& display, std::uint16_t& index, int left, int row, int right, int bottom,
             const MenuTable& table, std::int16_t openOnArrival) {
  TextScreen& text = display.text;
  const std::uint8_t saved = text.TextAttr();
  const int count = ItemCount(table);

  // The whole line goes grey; its blanks keep the foreground in force, unseen on them.
  text.GotoXY(left, row);
  text.TextBackground(kLightGrey);
  text.ClrEol();
  text.TextColor(kBlack);
  for (int i = 1; i <= count; ++i) WriteAt(text, table[i].Pos, row, table[i].Text);

  text.SetTextAttr(kDesktopAttr);
  DrawFrame(display, left, row + 1, right, bottom);
  HideCursor(display);

  const std::string& mask = table[0].Text;
  for (;;) {
    text.SetTextAttr(kLitTitleAttr);
    WriteAt(text, table[index].Pos, row, table[index].Text);

    std::uint8_t ch = kEnter;
    std::uint16_t code = 0;
    const bool opensAtOnce = openOnArrival != 0 && index >= 1 &&
                             static_cast<std::size_t>(index) <= mask.size() &&
                             mask[index - 1] != ' ';
    if (!opensAtOnce) code = ReadKeyCode(text, ch);
    if (ch == kEnter) break;

    text.SetTextAttr(kTitleAttr);
    WriteAt(text, table[index].Pos, row, table[index].Text);
    if (ch == 0 && code == kLeft) index = Previous(index, count);
    if (ch == 0 && code == kRight) index = Next(index, count);
  }

  ShowCursor(display);
  text.SetTextAttr(saved);
}

void PullDown(Display& display, std::uint16_t& index, std::uint8_t& key, int left, int top,
              int right, int bottom, MenuTable& table, const MenuHelp& help) {
  TextScreen& text = display.text;
  const int count = ItemCount(table);
  index = static_cast<std::uint16_t>(table[0].Text[0] - '0');

  const std::uint8_t saved = text.TextAttr();
  text.TextBackground(kLightGrey);
  // The work window's placement turns window coordinates into the cells' ones: columns are
  // the same numbers counted from 0, rows are four lower.
  FillArea(display, left, top + 4, right, bottom + 4, kLightGrey);
  // Drawn over the box too; the frame and the items, which cover the whole box, come after,
  // so what stays is two columns right of the box and one row below it.
  ShadeArea(display, left + 1, top + 5, right + 2, bottom + 5, kBlack);
  text.TextColor(kWhite);
  DrawFrame(display, left, top, right, bottom);
  text.TextColor(kBlack);
  for (int i = 1; i <= count; ++i) WriteAt(text, left + 1, table[i].Pos, table[i].Text);
  HideCursor(display);

  for (;;) {
    text.SetTextAttr(kLitItemAttr);
    WriteAt(text, left + 1, table[index].Pos, table[index].Text);
    text.SetTextAttr(kHelpAttr);
    WriteAt(text, kHelpColumn, kHelpRow, help[index]);

    std::uint8_t ch = 0;
    const std::uint16_t code = ReadKeyCode(text, ch);
    key = ch;
    text.SetTextAttr(kTitleAttr);
    if (ch != kEnter && ch != kEsc)
      WriteAt(text, left + 1, table[index].Pos, table[index].Text);

    const bool extended = ch == 0;
    if (extended && code == kUp) index = Previous(index, count);
    if (extended && code == kDown) index = Next(index, count);
    if (extended && code == kLeft) key = kLeftKey;
    if (extended && code == kRight) key = kRightKey;
    table[0].Text = std::string(1, static_cast<char>('0' + index));

    if (ch == kEnter || ch == kEsc) break;
    if (extended && (code == kLeft || code == kRight)) break;
  }

  ShowCursor(display);
  text.SetTextAttr(saved);
}

}  // namespace velda
