#include "ui/fill_dialog.h"

#include <string>

#include "core/hex_text.h"
#include "memtools/fill_range.h"
#include "screen/colours.h"
#include "screen/keys.h"
#include "widgets/areas.h"
#include "widgets/boxes.h"
#include "widgets/cursor.h"
#include "widgets/key_hints.h"
#include "widgets/line_input.h"

namespace velda {

namespace {

// The box: screen columns 32 to 68 of rows 9 to 13, a shadow to column 70 and row 14; the
// routines count columns from 0.
constexpr int kSavedLeft = 31, kSavedTop = 9, kSavedRight = 69, kSavedBottom = 14;
// Window columns are screen columns; window row r is screen row r + 4.
constexpr int kPromptColumn = 35;
constexpr int kStartRow = 6, kEndRow = 7, kDataRow = 8;
constexpr int kAddressLength = 5, kValueLength = 2;

void OpenBox(Display& display, AreaBuffer& under) {
  TextScreen& text = display.text;
  SaveArea(display, kSavedLeft, kSavedTop, kSavedRight, kSavedBottom, under);
  FillArea(display, 31, 9, 67, 13, kLightGrey);
  ShadeArea(display, 32, 10, 69, 14, kBlack);
  text.Window(1, 5, 78, 24);
  DrawBox(display, 'd', 'd', 33, 9, 35, 5, Attribute(kWhite, kBlack));
  ShadeArea(display, 31, 9, 67, 13, kLightGrey);
  text.GotoXY(45, 5);
  text.TextColor(kYellow);
  text.TextBackground(kCyan);
  text.Write("    FILL    ");
  text.TextBackground(kBlack);
  ShowCursor(display);
}

// Reads an address at its prompt; false on Esc.
bool ReadAddress(TextScreen& text, int row, const char* prompt, std::int32_t& address) {
  text.GotoXY(kPromptColumn, row);
  text.Write(prompt);
  const std::string typed = ReadLine(text, kAddressLength, LineField::Hex);
  if (typed == kCancelledLine) return false;
  HexToLong(typed, address);
  return true;
}

// One range asked and filled; false when the user left the dialog.
bool FillOneRange(const FillWorld& world) {
  Display& display = world.display;
  TextScreen& text = display.text;
  text.TextBackground(kLightGrey);
  FillArea(display, 33, 10, 65, 12, kLightGrey);

  std::int32_t start = 0, end = 0;
  if (!ReadAddress(text, kStartRow, "Start Address : ", start)) return false;
  if (!ReadAddress(text, kEndRow, "End Address   : ", end)) return false;
  if (end > MaxAddress) {
    end = MaxAddress;
    text.Write(kBell);
  }
  if (start > end) {
    text.GotoXY(kPromptColumn, kDataRow);
    text.Write("Range error press any key...");
    for (int i = 0; i < 3; ++i) text.Write(kBell);
    // One character: an extended key's scan code is the next address input's.
    return text.ReadKey() != kEsc;
  }

  text.GotoXY(kPromptColumn, kDataRow);
  text.Write("Data     : ");
  const std::string typed = ReadLine(text, kValueLength, LineField::Hex);
  if (typed == kCancelledLine) return false;
  const auto value = static_cast<std::uint8_t>(HexToWord(typed) & 0xFF);

  text.Write(" ... ");
  const int spinX = text.WhereX(), spinY = text.WhereY();
  HideCursor(display);
  world.claim([&](Link& link) {
    world.settings.ViewAddress = start;
    world.settings.RedrawView = true;
    FillSpinner spinner;
    FillRange(link, start, end, value, [&](std::int64_t) {
      if (const char c = spinner.Step()) {
        text.GotoXY(spinX, spinY);
        text.Write(c);
      }
    });
  });
  ShowCursor(display);
  return true;
}

}  // namespace

char FillSpinner::Step() {
  ++counter_;
  switch (counter_) {
    case 127: return '-';
    case 255: return '/';
    case 383: return '|';
    case 511: return '\\';
    case 639: counter_ = 126; return 0;  // the next byte turns it to "-" again
    default: return 0;
  }
}

void FillDialog(const FillWorld& world) {
  const HintScope keys(world.display, KeyHint::Dialog);
  AreaBuffer under{};
  OpenBox(world.display, under);
  while (FillOneRange(world)) {
  }
  world.display.text.TextBackground(kBlue);
  RestoreArea(world.display, kSavedLeft, kSavedTop, kSavedRight, kSavedBottom, under);
}

}  // namespace velda
