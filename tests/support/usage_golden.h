/*
 * Holds the expected text of the usage pages once, as rows without line ends, and joins those rows
 * into the two texts a stream would receive. The row lists serve a comparison row by row; AsText
 * turns a list into printed lines, and UsageText and HelpText put the pages in order with an empty
 * line between them. Both texts are built from the same lists, so a changed row changes the
 * expected screen page and the expected output together.
 */
#pragma once
// The usage pages as the user reads them, written out by hand: the usage screen's first page,
// its diagram page, and the long options that --help prints between them.
#include <string>
#include <vector>

namespace velda::test {

// An index here is a screen row counted from 0, so the blank rows are kept as empty strings. The
// 24 rows leave row 25 of an 80x25 screen unwritten, which is the row a 24-row terminal drops for
// this page; one more row would be lost there.
inline const std::vector<std::string> kUsageRows{
    "Usage : VELDA <filename> <option>",
    "  Example",
    "        VELDA                    ; For menu drive",
    "        VELDA filename           ; Load binary file",
    "        VELDA filename -h        ; Load intel hex format file",
    "        VELDA filenaem -h nnnnn  ; nnnnn = offset address(Hex)",
    "        VELDA filename -s        ; Load Motorola hex format file",
    "        VELDA filename -e 100 -2 ; Load bin file,even byte,offset 100h, to LPT2",
    "",
    "  Option :",
    "        -b                       ; Binary file",
    "        -h                       ; Intel hex format file",
    "        -s                       ; Motorola hex format file (s19,s28)",
    "        -e                       ; Load only even byte (Binary file)",
    "        -o                       ; Load only odd byte (Binary file)",
    "        -v                       ; Verify while loading",
    "        -1,-2,-3                 ; LPT1,LPT2,LPT3",
    "        -?                       ; Help",
    "        nnnnn                    ; Offset address (hex number) no need \"-\"",
    "",
    "  if no option appear default :-",
    "     - Binary file Type",
    "     - All byte load",
    "     - LPT1 port",
};

// 2764, 27128, 27256 down the left, 27512 and 27010 on the right; each mark up for a 1 bit.
inline const std::vector<std::string> kDiagramRows{
    "  ┌─────────────────┐ ┌─────────┐         ┌─────────────────┐ ┌─────────┐",
    "  │   ▀     ▀ ▀   ▀ │ │   ▀   ▀ │         │     ▀   ▀   ▀   │ │ ▀ ▀   ▀ │",
    "  │ ▀   ▀ ▀     ▀   │ │ ▀   ▀   │         │ ▀ ▀   ▀   ▀   ▀ │ │     ▀   │",
    "  └─────────────────┘ └─────────┘         └─────────────────┘ └─────────┘",
    "   2764   8x8 Kb                           27512  64x8 Kb",
    "",
    "  ┌─────────────────┐ ┌─────────┐         ┌─────────────────┐ ┌─────────┐",
    "  │     ▀   ▀ ▀   ▀ │ │   ▀   ▀ │         │     ▀   ▀   ▀   │ │ ▀   ▀ ▀ │",
    "  │ ▀ ▀   ▀     ▀   │ │ ▀   ▀   │         │ ▀ ▀   ▀   ▀   ▀ │ │   ▀     │",
    "  └─────────────────┘ └─────────┘         └─────────────────┘ └─────────┘",
    "   27128  16x8 Kb                          27010  128x8 Kb",
    "",
    "  ┌─────────────────┐ ┌─────────┐",
    "  │     ▀   ▀   ▀ ▀ │ │   ▀   ▀ │",
    "  │ ▀ ▀   ▀   ▀     │ │ ▀   ▀   │",
    "  └─────────────────┘ └─────────┘",
    "   27256  32x8 Kb",
};

// Only HelpText includes these rows. Their semicolons stand at column 33 from 0, as in kUsageRows,
// so the two lists line up when printed one after the other.
inline const std::vector<std::string> kLongOptionRows{
    "  Long option :",
    "        --help                   ; This text",
    "        --version                ; Print the version",
    "        --compare                ; After FILE: compare with memory, no writes",
    "        --save FILE START END    ; Save range to FILE, format by its extension",
    "        --checksum START END     ; Print the 16-bit sum and CRC-32 of a range",
    "        --fill START END BYTE    ; Fill a range with BYTE; -v reads it back",
    "        --watch                  ; After FILE: reload what changes; Ctrl-C ends",
    "  Standard input and output :",
    "        velda - [options]        ; Load (or --compare) what comes on stdin",
    "        --save - START END       ; Save range as binary to stdout",
    "  Environment :",
    "        VELDA_SIMULATE=1         ; LPT1 is the simulated emulator",
    "        NO_COLOR=1               ; No colours: the selection in reverse video",
    "        TERM=dumb                ; Plain text, no escape sequences, no menus",
};

// Rows as a stream prints them: each ended by a line feed.
inline std::string AsText(const std::vector<std::string>& rows) {
  std::string text;
  // The last row gets its line feed too: "a", "b" give "a\nb\n", an empty row gives a bare line
  // feed, and an empty list gives an empty text.
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

// What "-?" prints where there is no screen, and what --help prints.
inline std::string UsageText() {
  // AsText has already ended the last usage row, so this single line feed makes one empty line: 24
  // rows, the gap and 17 diagram rows are 42 lines.
  return AsText(kUsageRows) + "\n" + AsText(kDiagramRows);
}
inline std::string HelpText() {
  return AsText(kUsageRows) + "\n" + AsText(kLongOptionRows) + "\n" + AsText(kDiagramRows);
}

}  // namespace velda::test
