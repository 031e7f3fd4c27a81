#include "ui/load_file_dialog.h"

#include <cstdint>
#include <string>

#include "core/hex_text.h"
#include "core/printable_text.h"
#include "core/result_code.h"
#include "loaders/loaders.h"
#include "loaders/screen_progress.h"
#include "os/file_layer.h"
#include "screen/colours.h"
#include "screen/keys.h"
#include "screen/show_result.h"
#include "widgets/areas.h"
#include "widgets/boxes.h"
#include "widgets/key_hints.h"
#include "widgets/line_input.h"

namespace velda {
namespace {

constexpr std::uint8_t kFrameAttr = Attribute(kWhite, kBlack);
constexpr ResultCode kNotFound = 2;
constexpr ResultCode kDriveNotReady = 152;

// The box and its shadow as the area routines count them (columns from 0, rows from 1): the
// box covers screen columns 28 to 77, rows 9 to 13, the shadow one column and one row more.
constexpr int kSavedLeft = 27, kSavedTop = 9, kSavedRight = 77, kSavedBottom = 14;
constexpr int kBoxLeft = 27, kBoxTop = 9, kBoxRight = 76, kBoxBottom = 13;
constexpr int kFrameCol = 28, kFrameRow = 9, kFrameWidth = 50, kFrameHeight = 5;
// The interior, as a text window (screen columns and rows from 1).
constexpr int kInnerLeft = 29, kInnerTop = 10, kInnerRight = 76, kInnerBottom = 12;
// The title's place in the window that is in force when the box opens (menu mode's work window).
constexpr int kTitleX = 45, kTitleY = 5;

constexpr int kInnerWidth = kInnerRight - kInnerLeft + 1;
constexpr int kAddressLength = 5;
constexpr char kStrikeAnyKey[] = " Strike any key...";

bool IsTextFile(char fileType) { return fileType == IntelHexFile || fileType == MotorolaHexFile; }

// " Strike any key..." on a line of its own, and the key pressed there: true for Esc.
bool StrikeAnyKey(TextScreen& text) {
  if (text.WhereX() != 1) text.WriteLn();
  text.Write(kStrikeAnyKey);
  std::uint8_t ch = 0;
  const std::uint16_t scan = ReadKeyCode(text, ch);
  return scan == 0 && ch == kEsc;
}

// One load of the file by the loader of the file type, the port held for its duration. A
// refused claim loads nothing; row 25 says why.
LoadOutcome LoadOnce(const LoadDialogWorld& world, const std::string& path, std::int32_t offset) {
  LoadOutcome outcome;
  world.claim([&](Link& link) {
    ScreenLoadProgress shown(world.display.text);
    LoadWorld load{world.settings, shown, link};
    outcome = LoadFile(load, path, offset);
  });
  return outcome;
}

// Whether the loader said something the window would otherwise clear at once: data beyond
// 1FFFF, data written twice, a file without data.
bool LeftANote(const LoadOutcome& outcome) {
  return outcome.bytesBeyond > 0 || outcome.bytesOverwritten > 0 || outcome.noData;
}

void Close(const LoadDialogWorld& world, const AreaBuffer& under) {
  RestoreArea(world.display, kSavedLeft, kSavedTop, kSavedRight, kSavedBottom, under);
}

}  // namespace

void LoadFileDialog(const LoadDialogWorld& world) {
  Display& display = world.display;
  TextScreen& text = display.text;
  Settings& settings = world.settings;

  const HintScope keys(display, KeyHint::Dialog);
  AreaBuffer under{};
  SaveArea(display, kSavedLeft, kSavedTop, kSavedRight, kSavedBottom, under);
  FillArea(display, kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, kBlack);
  DrawBox(display, 'd', 'd', kFrameCol, kFrameRow, kFrameWidth, kFrameHeight, kFrameAttr);
  ShadeArea(display, kBoxLeft + 1, kBoxTop + 1, kBoxRight + 1, kBoxBottom + 1, kBlack);
  ShadeArea(display, kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, kLightGrey);
  text.GotoXY(kTitleX, kTitleY);
  text.TextColor(kYellow);
  text.TextBackground(kCyan);
  text.Write(" LOAD FILE ");
  // Everything from here on is written in the interior and scrolls there, long messages too.
  text.Window(kInnerLeft, kInnerTop, kInnerRight, kInnerBottom);

  for (;;) {
    text.TextBackground(kLightGrey);
    text.ClrScr();
    settings.LoadFailed = false;

    ResultCode result = 0;
    bool closing = false;
    do {
      text.DelLine();
      text.Write(" FILE NAME :");
      // The field reaches the box's edge; a longer name scrolls inside it.
      const std::string typed = ReadFileName(text, kInnerWidth - text.WhereX() + 1);
      if (typed.empty() || typed == kCancelledLine) {
        Close(world, under);
        text.TextBackground(kBlue);
        return;
      }

      text.TextColor(kLightCyan);
      text.WriteLn();
      text.Write(IsTextFile(settings.FileType) ? " Offset    : " : " Start Address :");
      const std::string address = ReadLine(text, kAddressLength, LineField::Hex);
      if (address == kCancelledLine) {
        Close(world, under);
        return;
      }
      text.TextBackground(kLightGrey);
      std::int32_t offset = 0;
      HexToLong(address, offset);

      // The name is looked for as typed; the messages show it upper-cased.
      std::string name = typed;
      UpperCaseText(name);
      LoadOutcome outcome = LoadOnce(world, FindFileIgnoringCase(typed), offset);
      while (outcome.result == kDriveNotReady && !closing) {
        text.ClrScr();
        ShowResult(text, kDriveNotReady);
        closing = StrikeAnyKey(text);
        if (!closing) outcome = LoadOnce(world, FindFileIgnoringCase(typed), offset);
      }
      // The loader's last words stay on the screen until a key is pressed.
      if (!closing &&
          ((IsTextFile(settings.FileType) && settings.LoadFailed) || LeftANote(outcome)))
        closing = StrikeAnyKey(text);
      result = closing ? 0 : outcome.result;

      if (result != 0) {
        text.WriteLn();
        ShowResult(text, result);
        if (result == kNotFound) text.WriteLn("   \"" + PrintableText(name) + "\"");
      }
    } while (result != 0);

    if (closing) {
      Close(world, under);
      return;
    }
  }
}

}  // namespace velda
