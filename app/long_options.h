#pragma once
#include <span>
#include <string>
#include <string_view>

namespace velda {

// Where a long option may stand and what it does there.
enum class LongOptionKind {
  FirstOnly,     // --help, --version: the answer is the option itself
  Tool,          // --save, --checksum, --fill: the first argument, a command of its own
  LoadModifier,  // --compare, --watch: after a load's file name, they change what the load does
};

enum class LongOptionId { Help, Version, Compare, Save, Checksum, Fill, Watch };

struct LongOption {
  std::string_view name;  // "--save"
  LongOptionId id;
  LongOptionKind kind;
  std::string_view synopsis;  // "--save FILE START END": the option with its operands
  std::string_view help;      // what --help says of it
};

// Every long option velda knows, in the order --help lists them: the one table the parser, the
// tools, --help and the manual page's check read.
std::span<const LongOption> LongOptions();

// The entry named name, matched whole; nullptr for a name velda does not know.
const LongOption* FindLongOption(std::string_view name);

// "        --save FILE START END    ; Save range to FILE, format by its extension"
std::string HelpLine(const LongOption& option);

}  // namespace velda
