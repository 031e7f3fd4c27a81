#include "ui/dump_page.h"

#include <string>

#include "core/hex_text.h"
#include "screen/colours.h"
#include "widgets/areas.h"

namespace velda {
namespace {

static_assert(kDumpHeaderLabels.size() == 70 && kDumpHeaderRule.size() == 78);

constexpr int kRowBytes = 16;
constexpr int kPageRows = 16;

constexpr int kAddressColour = kLightGrey;
constexpr int kHexColour = kCyan;
constexpr int kCharColour = kYellow;

// The work area under the page, screen columns 2 to 80 of rows 4 to 23 (columns from 0).
void ShadeWorkArea(Display& display) { ShadeArea(display, 1, 4, 79, 23, kBlue); }

// One row as DumpRow draws it. Addresses are counted wide here: a page near the top of the
// 32-bit range must not wrap round to addresses that can be read.
bool DrawRow(DumpWorld& world, std::int64_t first) {
  TextScreen& text = world.display.text;
  std::string chars;
  for (int k = 0; k < kRowBytes; ++k) {
    const std::int64_t address = first + k;
    if (k == 8) text.Write("- ");
    if (k == 0) {
      text.TextColor(kAddressColour);
      std::string digits;
      AddressToHex(static_cast<std::int32_t>(address), digits);
      text.Write(' ');
      text.Write(digits);
      text.Write(' ');
      text.TextColor(kHexColour);
    }
    if (address <= MaxAddress) {
      std::uint8_t value = 0;
      world.link.EmuReadByte(value, static_cast<std::int32_t>(address));
      text.Write(ByteToHex(value));
      text.Write(' ');
      chars += static_cast<char>(DumpCharacter(value));
    } else {
      text.Write("-- ");
      chars += '-';
    }
  }
  text.TextColor(kCharColour);
  text.Write("   ");
  text.Write(chars);
  if (first + kRowBytes - 1 >= MaxAddress) return false;
  text.WriteLn();
  return true;
}

// Rows from start until 16 are drawn or one reaches MaxAddress; the address after the last.
std::int64_t DrawRows(DumpWorld& world, std::int64_t start) {
  std::int64_t row = start;
  for (int n = 0; n < kPageRows; ++n) {
    const bool more = DrawRow(world, row);
    row += kRowBytes;
    if (!more) break;
  }
  return row;
}

}  // namespace

void WriteDumpHeader(TextScreen& text) {
  text.WriteLn(kDumpHeaderLabels);
  text.WriteLn(kDumpHeaderRule);
}

bool DumpRow(DumpWorld& world, std::int32_t rowStart) { return DrawRow(world, rowStart); }

void DrawDumpPage(DumpWorld& world, std::int32_t address) {
  TextScreen& text = world.display.text;
  text.TextColor(kCharColour);
  text.Window(2, 5, 80, 24);
  WriteDumpHeader(text);
  // Modulo the emulator's size first, then down to the block: always 0x00000 to 0x1FF00, so
  // every row is drawn whole and only the last page's last row reaches MaxAddress.
  const std::int32_t start = (address & MaxAddress) & 0x1FF00;
  world.settings.ViewAddress = start;
  DrawRows(world, start);
  ShadeWorkArea(world.display);
}

void DrawEditPage(DumpWorld& world, std::int32_t& address) {
  world.display.text.TextBackground(kBlue);
  ShadeWorkArea(world.display);
  address = static_cast<std::int32_t>(DrawRows(world, address));
}

}  // namespace velda
