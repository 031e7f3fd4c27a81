/*
 * Steps the settings behind the Options items and rewrites each item's text on the spot. Every
 * step function picks the next value from the current one, stores it in Settings and turns it into
 * words through the matching ItemText function. ShowItem then puts those words both in the
 * caller's string and on the screen, so the two stay alike.
 */
#include "ui/options_menu.h"

namespace velda {
namespace {

constexpr std::string_view kPortTexts[] = {" Port     LPT1 ", " Port     LPT2 ",
                                           " Port     LPT3 "};
constexpr std::string_view kOddText = " Load      Odd ";
constexpr std::string_view kEvenText = " Load     Even ";
constexpr std::string_view kAllText = " Load      All ";
constexpr std::string_view kBinaryText = " File      Bin ";
constexpr std::string_view kIntelText = " Intel     Hex ";
constexpr std::string_view kMotorolaText = " Motorola  Hex ";
constexpr std::string_view kVerifyOffText = " Verify     No ";
constexpr std::string_view kVerifyOnText = " Verify    Yes ";

// The list is kept by hand: a new item text is checked only once it is added here.
constexpr bool AllFit() {
  for (const std::string_view t : {kPortTexts[0], kPortTexts[1], kPortTexts[2], kOddText,
                                   kEvenText, kAllText, kBinaryText, kIntelText, kMotorolaText,
                                   kVerifyOffText, kVerifyOnText}) {
    if (t.size() != kOptionTextWidth) return false;
  }
  return true;
}
// ShowItem writes over the old text without clearing it, so a shorter one would leave old
// characters behind.
static_assert(AllFit(), "an item text must cover the pull-down's inside exactly");

void ShowItem(OptionsWorld& world, int left, std::string& text, int row,
              std::string_view newText) {
  text = newText;
  world.display.text.GotoXY(left + 1, row);
  world.display.text.Write(newText);
}

}  // namespace

// lpt counts from 1 and the table from 0, so 3 reads entry 2; a number outside 1 to 3 gets the
// LPT1 text.
std::string_view PortItemText(int lpt) {
  return lpt == 2 || lpt == 3 ? kPortTexts[lpt - 1] : kPortTexts[0];
}

std::string_view LoadItemText(std::uint16_t loadMethod) {
  switch (loadMethod) {
    case Odd: return kOddText;
    case Even: return kEvenText;
    // An unknown method reads as All, and NextLoadMethod also steps it as it does All, to Odd.
    default: return kAllText;
  }
}

std::string_view FileItemText(char fileType) {
  switch (fileType) {
    case BinaryFile: return kBinaryText;
    case IntelHexFile: return kIntelText;
    default: return kMotorolaText;
  }
}

std::string_view VerifyItemText(bool verify) { return verify ? kVerifyOnText : kVerifyOffText; }

PortChoice NextPort(OptionsWorld& world, int left, std::string& text, int row) {
  // The words come from the table at every step, never from a copy: it is the table the port
  // in use is opened from, so the choice and the port agree.
  const PortTable& ports = world.ports;
  const std::uint16_t before = world.settings.LinkPort.DataPort;
  PortChoice choice;
  // A word of 0 marks an absent port. With LPT2 absent, a step from LPT1 fails both tests, so
  // choice keeps its initial lpt and LPT3 is not tried.
  if (before == ports.Word(1) && ports.Word(2) != 0) {
    choice.lpt = 2;
  } else if (before == ports.Word(2) && ports.Word(3) != 0) {
    choice.lpt = 3;
  }
  const std::uint16_t word = ports.Word(choice.lpt);
  ShowItem(world, left, text, row, PortItemText(choice.lpt));
  SetDataPort(world.settings, word);
  // Compares port words, not numbers: a step that lands on the same port reports no change.
  choice.changed = word != before;
  return choice;
}

void NextLoadMethod(OptionsWorld& world, int left, std::string& text, int row) {
  std::uint16_t& method = world.settings.LoadMethod;
  method = method == Odd ? Even : method == Even ? All : Odd;
  ShowItem(world, left, text, row, LoadItemText(method));
}

void NextFileType(OptionsWorld& world, int left, std::string& text, int row) {
  char& type = world.settings.FileType;
  // Any value other than Binary and Intel HEX goes back to Binary.
  type = type == BinaryFile ? IntelHexFile : type == IntelHexFile ? MotorolaHexFile : BinaryFile;
  ShowItem(world, left, text, row, FileItemText(type));
}

void ToggleVerify(OptionsWorld& world, int left, std::string& text, int row) {
  world.settings.Verify = !world.settings.Verify;
  ShowItem(world, left, text, row, VerifyItemText(world.settings.Verify));
}

}  // namespace velda
