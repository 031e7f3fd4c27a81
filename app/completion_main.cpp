// Writes velda's bash completion to standard output, from the tables the program itself parses
// with: the long options (their kinds and operands) and the option letters. The build runs it,
// so the completion cannot fall behind the program.
#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/long_options.h"
#include "app/tools.h"

namespace velda {
namespace {

// The extensions of the files a load takes, matched without regard to case.
constexpr const char* kLoadExtensions = "bin|img|rom|hex|ihx|ihex|s19|s28|s37|srec|mot";

std::vector<std::string> Words(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// "-1 -2 -3" and "-v" from a tool's usage: "velda --fill START END BYTE [-v] [-1|-2|-3]".
std::string ToolOptions(std::string_view name) {
  std::vector<std::string> options;
  for (const std::string& word : Words(ToolUsage(name))) {
    if (word.size() < 3 || word.front() != '[' || word.back() != ']') continue;
    std::string inner = word.substr(1, word.size() - 2);
    for (std::size_t bar; (bar = inner.find('|')) != std::string::npos; inner.erase(0, bar + 1))
      options.push_back(inner.substr(0, bar));
    options.push_back(inner);
  }
  return Join(options);
}

std::string Script() {
  // "-?" quoted, so the word list's expansion cannot take it for a pattern of file names.
  std::vector<std::string> first{"'-?'"}, modifiers;
  for (const LongOption& option : LongOptions()) {
    if (option.kind == LongOptionKind::LoadModifier)
      modifiers.emplace_back(option.name);
    else
      first.emplace_back(option.name);
  }
  std::vector<std::string> letters;
  for (const char c : kOptionLetters)
    letters.push_back(std::string("-") +
                      static_cast<char>(std::tolower(static_cast<unsigned char>(c))));

  std::string tools;
  for (const LongOption& option : LongOptions()) {
    if (option.kind != LongOptionKind::Tool) continue;
    const std::vector<std::string> words = Words(option.synopsis);  // --save FILE START END
    tools += "    " + std::string(option.name) + ")\n";
    for (std::size_t i = 1; i < words.size(); ++i)
      if (words[i] == "FILE")
        tools += "      if ((COMP_CWORD == " + std::to_string(i + 1) +
                 ")); then _velda_files \"$cur\"; return; fi\n";
    tools += "      ((COMP_CWORD > " + std::to_string(words.size()) +
             ")) && mapfile -t COMPREPLY < <(compgen -W \"" + ToolOptions(option.name) + "\" -- \"$cur\")\n" +
             "      return ;;\n";
  }

  return "# bash completion for velda; made by the build from the program's own option tables.\n"
         "\n"
         "# Folders, and the files a load takes by their extension, whatever its case.\n"
         "_velda_load_files() {\n"
         "  local f\n"
         "  while IFS= read -r f; do\n"
         "    if [[ -d $f ]] || [[ ${f,,} =~ \\.(" + std::string(kLoadExtensions) + ")$ ]]; then\n"
         "      COMPREPLY+=(\"$f\")\n"
         "    fi\n"
         "  done < <(compgen -f -- \"$1\")\n"
         "  compopt -o filenames 2>/dev/null\n"
         "}\n"
         "\n"
         "_velda_files() {\n"
         "  local f\n"
         "  while IFS= read -r f; do COMPREPLY+=(\"$f\"); done < <(compgen -f -- \"$1\")\n"
         "  compopt -o filenames 2>/dev/null\n"
         "}\n"
         "\n"
         "_velda() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]}\n"
         "  COMPREPLY=()\n"
         "  if ((COMP_CWORD == 1)); then\n"
         "    if [[ $cur == -* ]]; then\n"
         "      mapfile -t COMPREPLY < <(compgen -W \"" + Join(first) + "\" -- \"$cur\")\n"
         "    else\n"
         "      _velda_load_files \"$cur\"\n"
         "    fi\n"
         "    return\n"
         "  fi\n"
         "  case ${COMP_WORDS[1]} in\n" +
         tools +
         "    -*)\n"
         "      return ;;\n"
         "  esac\n"
         "  # After a load's file: its options by their letters and what changes the load; the\n"
         "  # offset is hex and gets nothing.\n"
         "  [[ $cur == -* ]] && mapfile -t COMPREPLY < <(compgen -W \"" + Join(letters) + " " +
         Join(modifiers) + "\" -- \"$cur\")\n"
         "  return 0\n"
         "}\n"
         "complete -F _velda velda\n";
}

}  // namespace
}  // namespace velda

int main() {
  const std::string script = velda::Script();
  return std::fwrite(script.data(), 1, script.size(), stdout) == script.size() &&
                 std::fflush(stdout) == 0
             ? 0
             : 1;
}
