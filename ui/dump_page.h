#pragma once
#include <cstdint>
#include <string_view>

#include "core/settings.h"
#include "link/link.h"
#include "screen/text_screen.h"
#include "widgets/display.h"

namespace velda {

// A page of emulator memory on the work area: 16 rows of 16 bytes, each row its address, the
// bytes in hex and the same bytes as characters. Every byte is read from the emulator while the
// page is drawn, one EmuReadByte per shown address in ascending order, nothing cached: a page
// always shows what the emulator holds at that moment.
//
// The caller holds the port for the whole page (one claim per page) and hands it over in link;
// the drawing neither claims nor releases it.
struct DumpWorld {
  Display& display;
  Link& link;
  Settings& settings;
};

// The two header lines: the column labels, each over the first hex digit of its byte and
// "ASCII" over the middle of the character column (70 characters), and the rule under them (78).
inline constexpr std::string_view kDumpHeaderLabels =
    "       0  1  2  3  4  5  6  7  - 8  9  A  B  C  D  E  F         ASCII ";
inline constexpr std::string_view kDumpHeaderRule =
    "------------------------------------------------------------------------------";

// Both header lines, each ended, from the cursor in the current colours.
void WriteDumpHeader(TextScreen& text);

// How a byte is shown in the character column: 0x20 to 0x7F as the code page 437 character of
// that code (0x7F too), every other byte as ".". No control code can come out of it.
constexpr std::uint8_t DumpCharacter(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x7F ? byte : '.';
}

// One row of 76 characters from the cursor, for addresses rowStart to rowStart + 15: a blank,
// the address in five digits and a blank in light grey; the bytes in cyan, two hex digits and a
// blank each, with "- " between the eighth and ninth; three blanks and the characters in
// yellow. The first hex digit of byte k stands in column 8 + 3k of the row for k below 8,
// 10 + 3k from 8 on. An address above MaxAddress is not read: "-- " and "-". Ends the line and
// returns true unless the row reaches MaxAddress, where the page stops without a line end.
bool DumpRow(DumpWorld& world, std::int32_t rowStart);

// The main screen's page of the 256-byte block that holds address (taken modulo 0x20000): the
// header in yellow on the screen's rows 5 and 6, the rows on 7 to 22, from screen column 2.
// The text background stays as the caller left it; afterwards screen columns 2 to 80 of rows
// 4 to 23 are blue. Sets ViewAddress to the page start. Leaves the text window on screen
// columns 2 to 80, rows 5 to 24.
void DrawDumpPage(DumpWorld& world, std::int32_t address);

// The hex editor's page: up to 16 rows from the cursor of the current window, the first one
// from address, on blue (the text background becomes 1). address comes back as the first one
// after the last byte drawn: address + 256 for a full page, less when a row reaches MaxAddress
// first. No header, and neither the window nor ViewAddress changes.
void DrawEditPage(DumpWorld& world, std::int32_t& address);

}  // namespace velda
