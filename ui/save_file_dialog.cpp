#include "ui/save_file_dialog.h"

#include <string>

#include "core/hex_text.h"
#include "core/printable_text.h"
#include "core/settings.h"
#include "screen/colours.h"
#include "screen/keys.h"
#include "screen/show_result.h"
#include "widgets/areas.h"
#include "widgets/ask_choice.h"
#include "widgets/boxes.h"
#include "widgets/key_hints.h"
#include "widgets/line_input.h"

namespace velda {

namespace {

constexpr int kNoKey = 255;
constexpr ResultCode kNotFound = 2, kWriteProtected = 150, kNotReady = 152;
// The box: screen columns 28 to 77 of rows 9 to 13, a shadow to column 78 and row 14; the
// routines count columns from 0.
constexpr int kSavedLeft = 27, kSavedTop = 9, kSavedRight = 77, kSavedBottom = 14;
constexpr int kFieldColumn = 20;
constexpr int kAddressLength = 5;
// The dialog's window: screen columns 29 to 76 of rows 10 to 12.
constexpr int kWindowLeft = 29, kWindowTop = 10, kWindowRight = 76, kWindowBottom = 12;

void OpenBox(Display& display, AreaBuffer& under) {
  TextScreen& text = display.text;
  SaveArea(display, kSavedLeft, kSavedTop, kSavedRight, kSavedBottom, under);
  FillArea(display, 27, 9, 76, 13, kBlack);
  DrawBox(display, 'd', 'd', 28, 9, 50, 5, Attribute(kWhite, kBlack));
  ShadeArea(display, 28, 10, 77, 14, kBlack);
  ShadeArea(display, 27, 9, 76, 13, kLightGrey);
  text.GotoXY(45, 5);  // of the File menu's window: screen column 46, row 9
  text.TextColor(kYellow);
  text.TextBackground(kCyan);
  text.Write(" SAVE to FILE  ");
  text.Window(kWindowLeft, kWindowTop, kWindowRight, kWindowBottom);
  text.TextBackground(kLightGrey);
}

void Prompts(TextScreen& text) {
  text.ClrScr();
  text.TextColor(kLightCyan);
  text.WriteLn(" Start Address : ");
  text.WriteLn(" End Address   : ");
}

bool ReadAddress(TextScreen& text, int row, std::int32_t& address) {
  text.GotoXY(kFieldColumn, row);
  const std::string typed = ReadLine(text, kAddressLength, LineField::Hex);
  if (typed == kCancelledLine) return false;
  HexToLong(typed, address);
  return true;
}

enum class Asked { Range, Left, Again };

// The range, as the Fill dialog takes it: an end past the emulator is cut with a bell, a
// start above the end is refused (a key asks again, Esc leaves).
Asked AskRange(TextScreen& text, std::int32_t& start, std::int32_t& end) {
  Prompts(text);
  text.TextColor(kWhite);
  if (!ReadAddress(text, 1, start) || !ReadAddress(text, 2, end)) return Asked::Left;
  if (end > MaxAddress) {
    end = MaxAddress;
    text.Write(kBell);
  }
  if (start <= end) return Asked::Range;
  text.TextColor(kYellow);
  text.GotoXY(1, 3);
  text.Write(" Range error press any key...");
  for (int i = 0; i < 3; ++i) text.Write(kBell);
  return text.ReadKey() == kEsc ? Asked::Left : Asked::Again;
}

// Opens the file for the save: the existence test, the overwrite question and the prompts of
// a disk that is not ready. False when nothing is to be written.
bool OpenFile(const SaveWorld& world, const std::string& typed, const std::string& name,
              std::uint64_t size) {
  TextScreen& text = world.display.text;
  ResultCode status = kResultOk;
  int answer = kNoKey;
  do {
    if (status != kWriteProtected) status = world.file.Probe(typed);
    if (status == kNotFound || status == kWriteProtected || status == kNotReady) {
      status = world.file.Create(size);
    } else {
      text.ClrScr();
      text.Write(" \"" + PrintableText(name) + "\" is exist Over write Y/N :");
      const HintScope yesOrNo(world.display, KeyHint::Question);
      if (AskChoice(text, "NY", text.WhereX(), text.WhereY()) == 'N') return false;
      status = world.file.Create(size);
    }
    if (status == kResultOk) return true;
    text.ClrScr();
    ShowResult(text, status);
    if (status == kNotReady) {
      text.Write(" Stricke any key when ready...");
    } else if (status == kWriteProtected) {
      text.Write(" Strike any key when ready...");
    } else {
      // Nothing a key could change: asking again would fail the same way for ever.
      text.Write("  Strike any key...");
      text.ReadKey();
      return false;
    }
    answer = text.ReadKey();
  } while (answer != kEsc);
  return false;
}

}  // namespace

void SaveFileDialog(const SaveWorld& world) {
  Display& display = world.display;
  TextScreen& text = display.text;
  const HintScope keys(display, KeyHint::Dialog);
  AreaBuffer under{};
  OpenBox(display, under);
  const auto close = [&] {
    RestoreArea(display, kSavedLeft, kSavedTop, kSavedRight, kSavedBottom, under);
  };
  const auto leave = [&] {
    close();
    text.TextColor(kWhite);
    text.TextBackground(kBlack);
  };

  std::int32_t start = 0, end = 0;
  Asked asked;
  while ((asked = AskRange(text, start, end)) == Asked::Again) {
  }
  if (asked == Asked::Left) return leave();

  text.TextColor(kYellow);
  text.GotoXY(1, 3);
  text.Write(" FILE NAME : ");
  // The field reaches the box's edge; a longer name scrolls inside it.
  const std::string typed = ReadFileName(text, kWindowRight - kWindowLeft + 2 - text.WhereX());
  if (typed == kCancelledLine || typed.empty()) return leave();
  std::string name = typed;
  UpperCaseText(name);

  // The file is opened inside the claim: a claim refused after the file had been created
  // would have cut an existing file for nothing. The port stays held over the questions.
  bool opened = false;
  SaveOutcome outcome;
  ResultCode closed = kResultOk;
  const bool ran = world.claim([&](Link& link) {
    opened = OpenFile(world, typed, name, RangeSize(start, end));
    if (!opened) {
      world.file.Close();
      return;
    }
    text.GotoXY(1, text.WhereY());
    text.DelLine();
    text.Write(" Writing..." + PrintableText(name));
    outcome = SaveRange(link, start, end, world.file);
    // A failed save gives up what it wrote: a file it was to replace keeps what it held.
    if (outcome.code != kResultOk)
      world.file.Discard();
    else
      closed = world.file.Close();
  });
  if (!ran) return leave();
  if (!opened) return close();
  if (outcome.code != kResultOk || closed != kResultOk) {
    text.Write("\r\n");
    text.WriteLn("  Write Error or Disk Full");
    text.Write("  Strike any key...");
    text.Write(kBell);
    text.ReadKey();
    return close();
  }
  leave();
}

}  // namespace velda
