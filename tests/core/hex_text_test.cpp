#include "core/hex_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace velda {
namespace {

// A case's name is its text: letters and digits as they are, every other byte as '_' and its two
// hex digits, so that each text has a name of its own.
template <typename Case>
std::string TextName(const ::testing::TestParamInfo<Case>& info) {
  const std::string& text = info.param.text;
  if (text.empty()) return "Empty";
  std::string name;
  for (const unsigned char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      name += static_cast<char>(c);
    } else {
      name += '_';
      name += "0123456789ABCDEF"[c >> 4];
      name += "0123456789ABCDEF"[c & 15];
    }
  }
  return name;
}

struct LongCase {
  std::string text;
  std::int32_t expected;
};

void PrintTo(const LongCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class HexToLongTest : public ::testing::TestWithParam<LongCase> {};

TEST_P(HexToLongTest, GivesValue) {
  std::int32_t n = 0x5A5A5A5A;  // must be overwritten, also by an empty text
  HexToLong(GetParam().text, n);
  EXPECT_EQ(n, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HexToLongTest,
    ::testing::Values(
        LongCase{"", 0}, LongCase{"0", 0}, LongCase{"100", 0x100}, LongCase{"1FFFF", 0x1FFFF},
        LongCase{"1ffff", 0x1FFFF}, LongCase{"aBcD", 0xABCD},
        // Characters that are not hex digits still count: c - 55 modulo 256 after upper-casing.
        LongCase{"G", 16}, LongCase{"g", 16}, LongCase{"Z", 35}, LongCase{"z", 35},
        LongCase{"1G", 0x20}, LongCase{"G0", 0x100}, LongCase{":", 3}, LongCase{"@", 9},
        LongCase{" ", 233}, LongCase{" 1", 233 * 16 + 1}, LongCase{"/", 248},
        LongCase{std::string(1, '\0'), 201}, LongCase{"\x01", 202},
        LongCase{"\x80", 0x80 - 55}, LongCase{"\xFF", 0xFF - 55},
        // Above 127 nothing is upper-cased: 0xE4 keeps its own value.
        LongCase{"\xE4", 0xE4 - 55},
        // Eight digits give their exact value, also with the sign bit set.
        LongCase{"12345678", 0x12345678}, LongCase{"7FFFFFFF", 0x7FFFFFFF},
        LongCase{"80000000", static_cast<std::int32_t>(0x80000000u)},
        LongCase{"FFFFFFFF", -1},
        // A ninth digit pushes the first one out.
        LongCase{"123456789", 0x23456789}, LongCase{"ABCDEF012", static_cast<std::int32_t>(0xBCDEF012u)},
        // Longer texts keep the same arithmetic: the last eight digits decide.
        LongCase{"0123456789A", 0x3456789A}, LongCase{"FFFFFFFF00000001", 1},
        // A wrapped non-digit value still shifts through the 32 bits.
        LongCase{"G0000000", 0}, LongCase{"  ", static_cast<std::int32_t>(233 * 16 + 233)}),
    TextName<LongCase>);

struct WordCase {
  std::string text;
  std::uint16_t expected;
};

void PrintTo(const WordCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class HexToWordTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(HexToWordTest, GivesValue) { EXPECT_EQ(HexToWord(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, HexToWordTest,
    ::testing::Values(
        WordCase{"", 0}, WordCase{"ff", 0xFF}, WordCase{"FF", 0xFF}, WordCase{"FfAa", 0xFFAA},
        WordCase{"FFFF", 0xFFFF}, WordCase{"1G2", 0x12}, WordCase{"12345", 0x2345},
        WordCase{"10000", 0}, WordCase{" 1 2 ", 0x12}, WordCase{"xyz", 0}, WordCase{"g", 0},
        // The neighbours of the digit and letter ranges are skipped, the ranges' ends count.
        WordCase{"/0:@A`aGg", 0x0AA}, WordCase{"9Ff", 0x9FF},
        // Code page 437 letters above 127 are no hex digits.
        WordCase{"\xC1" "1\x81", 0x1}, WordCase{std::string("\0" "7", 2), 0x7}),
    TextName<WordCase>);

TEST(UpperCaseTextTest, ChangesOnlyLowerCaseAsciiLetters) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"abcxyz", "ABCXYZ"},
      {"file.hex", "FILE.HEX"},
      {"a1-Z{`@[", "A1-Z{`@["},
      {"\x81\x84\xE4\xA4z", "\x81\x84\xE4\xA4Z"},  // cp437 umlauts stay
      {std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    UpperCaseText(text);
    EXPECT_EQ(text, c.out) << "input \"" << c.in << '"';
  }
}

// The one strict digit reader: exactly the 22 hex digits count; their neighbours in the
// character set ('/', ':', '@', 'G', '`', 'g') and code page 437 letters do not.
TEST(HexDigitValueTest, OnlyTheTwentyTwoDigitsHaveAValue) {
  const std::string digits = "0123456789ABCDEFabcdef";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const std::size_t at = digits.find(c);
    const int expected = at == std::string::npos ? -1 : static_cast<int>(at < 16 ? at : at - 6);
    EXPECT_EQ(HexDigitValue(c), expected) << "character " << b;
  }
}

TEST(ByteToHexTest, EveryByteGivesTwoUpperCaseDigits) {
  EXPECT_EQ(ByteToHex(0x0A), "0A");
  EXPECT_EQ(ByteToHex(0xFF), "FF");
  for (int b = 0; b < 256; ++b) {
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02X", b);
    EXPECT_EQ(ByteToHex(static_cast<std::uint8_t>(b)), expected) << b;
  }
}

TEST(WordToHexTest, HighByteFirst) {
  EXPECT_EQ(WordToHex(0x0000), "0000");
  EXPECT_EQ(WordToHex(0x00FF), "00FF");
  EXPECT_EQ(WordToHex(0xA05B), "A05B");
  EXPECT_EQ(WordToHex(0xFFFF), "FFFF");
}

TEST(AddressToHexTest, FiveCharactersWithPrefix) {
  const struct {
    std::int32_t address;
    const char* text;
  } cases[] = {
      {0, " 0000"},
      {0xFFFF, " FFFF"},
      {0x10000, "10000"},
      {0x1FFFF, "1FFFF"},
      {0x12345, "12345"},
      {0x0ABCD, " ABCD"},
      {-1, " FFFF"},  // negative counts as below 0x10000
      {INT32_MIN, " 0000"},
      {0x20000, "10000"},  // beyond the emulator: the prefix stays "1"
      {0x7FFFFFFF, "1FFFF"},
  };
  for (const auto& c : cases) {
    std::string text = "previous content";
    AddressToHex(c.address, text);
    EXPECT_EQ(text, c.text) << std::hex << c.address;
  }
}

TEST(AddressToHexTest, EveryEmulatorAddressReadsBack) {
  for (std::int32_t a = 0; a <= 0x1FFFF; ++a) {
    std::string text;
    AddressToHex(a, text);
    ASSERT_EQ(text.size(), 5u);
    ASSERT_EQ(text[0] == ' ', a < 0x10000) << a;
    if (text[0] == ' ') text[0] = '0';
    std::int32_t back = -1;
    HexToLong(text, back);
    ASSERT_EQ(back, a);
    ASSERT_EQ(HexToWord(text), static_cast<std::uint16_t>(a));
  }
}

}  // namespace
}  // namespace velda
