/*
 * Supplies the usage text as two lists of lines taken from one table, and draws bit patterns as
 * rows of raised and lowered marks. The line functions only filter the table, while the diagram
 * functions write to the text output at once. DrawTypeDiagrams places its labels from the cursor
 * position DrawTypeDiagram ends on, so the two have to change together.
 */
#include "ui/usage_pages.h"

#include <array>

#include "widgets/boxes.h"

namespace velda {
namespace {

struct UsageLine {
  std::string_view text;
  bool onHelpPage;
};

// The size is fixed at 24: an extra line does not compile, and one too few leaves an empty line at
// the end of the usage screen.
constexpr std::array<UsageLine, 24> kUsageLines{{
    {"Usage : VELDA <filename> <option>", true},
    {"  Example", true},
    {"        VELDA                    ; For menu drive", true},
    {"        VELDA filename           ; Load binary file", true},
    {"        VELDA filename -h        ; Load intel hex format file", true},
    {"        VELDA filenaem -h nnnnn  ; nnnnn = offset address(Hex)", true},
    {"        VELDA filename -s        ; Load Motorola hex format file", true},
    {"        VELDA filename -e 100 -2 ; Load bin file,even byte,offset 100h, to LPT2", false},
    {"", false},
    {"  Option :", true},
    {"        -b                       ; Binary file", true},
    {"        -h                       ; Intel hex format file", true},
    {"        -s                       ; Motorola hex format file (s19,s28)", true},
    {"        -e                       ; Load only even byte (Binary file)", true},
    {"        -o                       ; Load only odd byte (Binary file)", true},
    {"        -v                       ; Verify while loading", true},
    {"        -1,-2,-3                 ; LPT1,LPT2,LPT3", true},
    {"        -?                       ; Help", false},
    {"        nnnnn                    ; Offset address (hex number) no need \"-\"", false},
    {"", false},
    {"  if no option appear default :-", true},
    {"     - Binary file Type", true},
    {"     - All byte load", true},
    {"     - LPT1 port", true},
}};

struct EpromType {
  std::string_view label;
  std::uint16_t pattern;
  int x, y;
};

constexpr std::array<EpromType, 5> kEpromTypes{{
    {"2764   8x8 Kb", 0x4D5, 5, 2},
    {"27128  16x8 Kb", 0x2D5, 5, 8},
    {"27256  32x8 Kb", 0x2B5, 5, 14},
    {"27512  64x8 Kb", 0x2AD, 45, 2},
    {"27010  128x8 Kb", 0x2AB, 45, 8},
}};

constexpr char kMark = '\xDF';  // upper half block

void DrawMark(TextScreen& screen, bool up, int x, int y) {
  screen.GotoXY(x, up ? y : y + 1);
  screen.Write(kMark);
}

}  // namespace

// The views point at string literals, so they outlive the returned vector.
std::vector<std::string_view> UsageScreenLines() {
  std::vector<std::string_view> lines;
  for (const UsageLine& line : kUsageLines) lines.push_back(line.text);
  return lines;
}

std::vector<std::string_view> HelpPageLines() {
  std::vector<std::string_view> lines;
  for (const UsageLine& line : kUsageLines)
    if (line.onHelpPage) lines.push_back(line.text);
  return lines;
}

void DrawTypeDiagram(TextScreen& screen, std::uint16_t pattern, int x, int y) {
  // Bit 0 lands furthest right: 0x4D5 ends in 0101, so with x = 5 columns 25, 27, 29 and 31 show
  // down, up, down, up.
  for (int bit = 0; bit < 4; ++bit) DrawMark(screen, pattern >> bit & 1, x + 26 - 2 * bit, y);
  DrawFrame(screen, x + 18, y - 1, x + 28, y + 2);
  for (int bit = 4; bit < 12; ++bit)
    DrawMark(screen, pattern >> bit & 1, x + 14 - 2 * (bit - 4), y);
  // The left frame comes last because its bottom right corner decides where the cursor ends.
  DrawFrame(screen, x - 2, y - 1, x + 16, y + 2);
}

void DrawTypeDiagrams(TextScreen& screen) {
  for (const EpromType& type : kEpromTypes) {
    DrawTypeDiagram(screen, type.pattern, type.x, type.y);
    // For the 2764 at 5, 2 the cursor stands at 22, 4, which puts the label at 4, 5, right below
    // the frame.
    screen.GotoXY(screen.WhereX() - 18, screen.WhereY() + 1);
    screen.Write(type.label);
  }
}

}  // namespace velda
