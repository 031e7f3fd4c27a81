/*
 * Holds the constant table of long options and answers from it: the whole list, one entry by exact
 * name, or a formatted help line.
 */
#include "app/long_options.h"

namespace velda {
namespace {

using enum LongOptionId;
using enum LongOptionKind;

// The completion script splits each synopsis at spaces and offers file names where a tool's word
// is exactly FILE, so keep that spelling.
constexpr LongOption kLongOptions[] = {
    {"--help", Help, FirstOnly, "--help", "This text"},
    {"--version", Version, FirstOnly, "--version", "Print the version"},
    {"--compare", Compare, LoadModifier, "--compare", "After FILE: compare with memory, no writes"},
    {"--save", Save, Tool, "--save FILE START END", "Save range to FILE, format by its extension"},
    {"--checksum", Checksum, Tool, "--checksum START END",
     "Print the 16-bit sum and CRC-32 of a range"},
    {"--fill", Fill, Tool, "--fill START END BYTE", "Fill a range with BYTE; -v reads it back"},
    {"--watch", Watch, LoadModifier, "--watch", "After FILE: reload what changes; Ctrl-C ends"},
};

// The column of the usage text's own lines ("-? ; ..."), so the two parts read as one.
constexpr std::size_t kSynopsisColumn = 8, kSynopsisWidth = 25;

}  // namespace

std::span<const LongOption> LongOptions() { return kLongOptions; }

const LongOption* FindLongOption(std::string_view name) {
  for (const LongOption& option : kLongOptions)
    if (option.name == name) return &option;
  // An abbreviation such as "--comp" ends here too, so callers test the pointer first.
  return nullptr;
}

std::string HelpLine(const LongOption& option) {
  std::string line(kSynopsisColumn, ' ');
  line += option.synopsis;
  // This pads or cuts: the 21 characters of "--save FILE START END" gain four spaces, while a
  // synopsis over 25 would lose its end.
  line.resize(kSynopsisColumn + kSynopsisWidth, ' ');
  return line + "; " + std::string(option.help);
}

}  // namespace velda
