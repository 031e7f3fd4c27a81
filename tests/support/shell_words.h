#pragma once
// Small text helpers of the tests that drive programs through /bin/sh and tmux.
#include <string>

namespace velda::test {

// A word for /bin/sh, quoted.
inline std::string Quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What tmux prints, without the blanks and line ends at its end.
inline std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace velda::test
