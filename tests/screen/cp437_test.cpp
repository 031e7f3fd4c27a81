/*
 * Checks the conversion between code page 437 bytes and Unicode in both directions, and the UTF-8
 * written from it. Single codes are compared with known glyphs, then whole ranges are tested for
 * control characters, duplicates and a correct way back. Where the host has a converter, it serves
 * as an independent reference for the upper half. The tests share no state and can run in any
 * order.
 */
#include <iconv.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "screen/cp437.h"

namespace velda {
namespace {

struct GlyphCase {
  std::uint8_t ch;
  char32_t glyph;
};

// Codes below 0x20 and 0x7F stand for pictures here, not for controls: 0x0A gives U+25D9, not a
// line feed.
TEST(Cp437, KnownGlyphs) {
  const GlyphCase cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x08, U'\u25D8'},
      {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'},
      {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'},
      {0x80, U'\u00C7'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'},
      {0xBA, U'\u2551'}, {0xBB, U'\u2557'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'},
      {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xE6, U'\u00B5'},
      {0xFA, U'\u00B7'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const GlyphCase& c : cases)
    EXPECT_EQ(Cp437ToUnicode(c.ch), c.glyph) << "code 0x" << std::hex << int(c.ch);
}

// A terminal must never receive screen content as a control character.
TEST(Cp437, NoCodeMapsToAControlCharacter) {
  for (int ch = 0; ch < 256; ++ch) {
    const char32_t g = Cp437ToUnicode(static_cast<std::uint8_t>(ch));
    // Covers both control ranges and DEL. U+00A0, which code 0xFF gives, lies just outside.
    EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g < 0xA0)) << "code " << ch;
  }
}

TEST(Cp437, EveryCodeHasItsOwnGlyphExceptNulShownAsBlank) {
  std::set<char32_t> seen;
  // Starts at 1 because code 0 shares its blank with 0x20; the other 255 codes must give 255
  // different glyphs.
  for (int ch = 1; ch < 256; ++ch) seen.insert(Cp437ToUnicode(static_cast<std::uint8_t>(ch)));
  EXPECT_EQ(seen.size(), 255u);
  EXPECT_EQ(Cp437ToUnicode(0), Cp437ToUnicode(' '));
}

// The upper half against the C library's own IBM437 table, where the host has one.
TEST(Cp437, UpperHalfMatchesTheSystemConverter) {
  iconv_t cd = iconv_open("UTF-8", "IBM437");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter on this host";
  for (int ch = 0x80; ch < 0x100; ++ch) {
    char in[1] = {static_cast<char>(ch)};
    char out[8] = {};
    char* inp = in;
    char* outp = out;
    std::size_t inLeft = 1, outLeft = sizeof out;
    // iconv moves outp past what it wrote, so the bytes from out to outp are the result compared
    // below.
    ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<std::size_t>(-1));
    std::string ours;
    AppendCp437AsUtf8(static_cast<std::uint8_t>(ch), ours);
    EXPECT_EQ(ours, std::string(out, outp)) << "code 0x" << std::hex << ch;
  }
  iconv_close(cd);
}

// One character for each length from one to four bytes. U+00E9 splits into 3 and 0x29, giving C3
// A9.
TEST(Cp437, Utf8EncodingOfEachLength) {
  std::string out;
  AppendUtf8(U'A', out);
  AppendUtf8(U'\u00E9', out);
  AppendUtf8(U'\u2554', out);
  AppendUtf8(U'\U0001F600', out);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x95\x94\xF0\x9F\x98\x80");
  // The length changes between U+007F and U+0080 and between U+07FF and U+0800, so both sides of
  // each step are tested.
  std::string edges;
  AppendUtf8(U'\u007F', edges);
  AppendUtf8(U'\u0080', edges);
  AppendUtf8(U'\u07FF', edges);
  AppendUtf8(U'\u0800', edges);
  AppendUtf8(U'\uFFFF', edges);
  EXPECT_EQ(edges, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF");
}

TEST(Cp437, TextConvertsByteForByte) {
  EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB \xBA\x01"), "╔═╗ ║☺");
  // The explicit length keeps the NUL inside the view; built from the pointer alone, it would end
  // after the a.
  EXPECT_EQ(Cp437ToUtf8(std::string_view("a\0b", 3)), "a b");
  EXPECT_EQ(Cp437ToUtf8(""), "");
}

// What a keyboard types as a Unicode character comes back as the character showing that glyph.
TEST(Cp437, GlyphsMapBackToTheirCharacter) {
  // Code 0 is left out, since its blank maps back to 0x20.
  for (int ch = 1; ch < 256; ++ch) {
    const auto back = UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(ch)));
    ASSERT_TRUE(back.has_value()) << "code " << ch;
    EXPECT_EQ(*back, ch) << "code " << ch;
  }
  EXPECT_EQ(UnicodeToCp437(U' '), 0x20);
  // Two characters lead to 0x7F: its glyph U+2302, covered by the loop, and U+007F itself.
  EXPECT_EQ(UnicodeToCp437(U'\u007F'), 0x7F);
  EXPECT_EQ(UnicodeToCp437(U'\u00E9'), 0x82);
  EXPECT_FALSE(UnicodeToCp437(U'\u20AC').has_value());  // the euro sign is not in the set
  EXPECT_FALSE(UnicodeToCp437(U'\U0001F600').has_value());
}

}  // namespace
}  // namespace velda
