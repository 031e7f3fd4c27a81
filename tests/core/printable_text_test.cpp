/*
 * Pins PrintableText to one '?' for each byte outside printable ASCII, which keeps escape
 * sequences in foreign text from reaching a terminal.
 */
#include "core/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace velda {
namespace {

struct Case {
  std::string outside;
  std::string shown;
};

TEST(PrintableText, EveryByteButPrintableAsciiIsAQuestionMark) {
  // The row of control bytes passes its length, since its leading zero would otherwise end the
  // string.
  const Case cases[] = {
      {"fw 1.hex ~!", "fw 1.hex ~!"},
      {"\x1b[31mRED\x1b]0;title\x07", "?[31mRED?]0;title?"},
      {"a\tb\nc\rd\be", "a?b?c?d?e"},
      {std::string("\0\x1f\x7f", 3), "???"},
      {"\x9b" "31m", "?31m"},            // the 8-bit form of ESC [
      {"\xc3\xa9t\xc3\xa9", "??t??"},    // UTF-8: each byte
  };
  for (const Case& c : cases) EXPECT_EQ(PrintableText(c.outside), c.shown) << c.shown;
}

}  // namespace
}  // namespace velda
