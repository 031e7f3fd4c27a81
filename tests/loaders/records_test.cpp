// The record decoders alone: a line in, "placed at", "passed over" or "refused, because" out.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "loaders/intel_hex.h"
#include "loaders/outcome_text.h"
#include "loaders/record_hex.h"
#include "loaders/srecord.h"
#include "loaders/text_loader.h"

#include "support/records.h"
#include "support/strict_hex.h"

namespace velda {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = DecodedRecord::Kind;

using test::Hex;
using test::Intel;
using test::SRec;

// The values wrap at 256, so Count(255, 0x9A) climbs to 0xFF at index 101, goes on with 0x00 and
// ends at 0x98 without repeating a value.
Bytes Count(std::size_t n, std::uint8_t first = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

// One row of the tables below. ExpectDecoded compares address and data only for Load and reason
// only for Refused, so the other rows carry 0, {} and "" there merely as fillers.
struct Case {
  std::string name;
  std::string line;
  // Handed to the decoder's constructor; it may be negative, in which case an Intel start wraps
  // and an S3 start goes below zero.
  std::int32_t offset;
  Kind kind;
  // 64 bits wide because S2 and S3 starts are not reduced: 0xFFFFFFF0 + 0x7FFFFFFF gives
  // 0x17FFFFFEF, and 0x10 - 0x20 gives -0x10.
  std::int64_t address;  // Load only
  Bytes data;            // Load only
  std::string reason;    // Refused only
};

// GoogleTest prints a failing parameter through this operator; without it the report would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name << ": " << c.line; }

// Shared by both formats' tables. It has to return void because the ASSERT inside leaves by a
// plain return.
void ExpectDecoded(const DecodedRecord& got, const Case& c) {
  SCOPED_TRACE(c.name + " [" + c.line + "]");
  // A wrong kind ends the comparison here, since the fields checked below only mean something for
  // the kind the row expects.
  ASSERT_EQ(got.kind, c.kind);
  if (c.kind == Kind::Load) {
    EXPECT_EQ(got.address, c.address);
    // Copied into a vector to compare with the row; the decoded data must be read before the same
    // decoder takes another line.
    EXPECT_EQ(Bytes(got.data.begin(), got.data.end()), c.data);
  }
  if (c.kind == Kind::Refused) {
    // Compares the finished message rather than a code, so the wording and the line number in it
    // are pinned too.
    EXPECT_EQ(RefusalText(got.refused), c.reason);
  }
}

// The 16 data bytes of kWiki, in file order.
const Bytes kWikiData = {0x21, 0x46, 0x01, 0x36, 0x01, 0x21, 0x47, 0x01,
                         0x36, 0x00, 0x7E, 0xFE, 0x09, 0xD2, 0x19, 0x01};

// ---- Intel HEX --------------------------------------------------------------------------

class IntelLine : public ::testing::TestWithParam<Case> {};

TEST_P(IntelLine, DecodesAsExpected) {
  const Case& c = GetParam();
  // A fresh decoder for each row, so that no base address set by a 02 or 04 row reaches another
  // one.
  IntelHexDecoder decoder(c.offset);
  ExpectDecoded(decoder.Decode(c.line, 7), c);
}

// Count 10, address 0100, type 00, 16 data bytes, checksum 40. All bytes before the checksum add
// up to 0x3C0; its low byte C0 plus 40 is 0 modulo 256, which is the rule the checksum keeps.
const std::string kWiki = ":10010000214601360121470136007EFE09D2190140";

// Rows run from placed to passed over to refused. The offset is added before the start is cut to
// 17 bits: 0x8000 + 0x1C000 = 0x24000 becomes 0x04000. The data is not folded: 16 bytes from
// 0x1FFF8 keep that start although they run on to 0x20007. A wrong first character gives "Invalid
// file type", a bad digit, length or type "Invalid record", and a wrong sum over readable digits
// "Checksum error".
INSTANTIATE_TEST_SUITE_P(
    Records, IntelLine,
    ::testing::Values(
        Case{"published data record", kWiki, 0, Kind::Load, 0x0100, kWikiData, ""},
        Case{"lower-case digits", ":10010000214601360121470136007efe09d2190140", 0, Kind::Load,
             0x0100, kWikiData, ""},
        Case{"text after the checksum is ignored", kWiki + "  ; trailing", 0, Kind::Load, 0x0100,
             kWikiData, ""},
        Case{"offset added", Intel(0, 0x1234, {0xAA}), 0x10000, Kind::Load, 0x11234, {0xAA}, ""},
        Case{"start reduced to 17 bits", Intel(0, 0x8000, {1, 2}), 0x1C000, Kind::Load, 0x04000,
             {1, 2}, ""},
        Case{"negative offset wraps into 17 bits", Intel(0, 0x0000, {9}), -1, Kind::Load,
             0x1FFFF, {9}, ""},
        Case{"only the start is reduced", Intel(0, 0xFFF8, Count(16)), 0x10000, Kind::Load,
             0x1FFF8, Count(16), ""},
        Case{"empty data record", Intel(0, 0x0042, {}), 0, Kind::Load, 0x42, {}, ""},
        Case{"end record is placed, nothing to write", ":00000001FF", 0x21234, Kind::Load,
             0x01234, {}, ""},
        Case{"end record carrying bytes writes none", Intel(1, 0x10, {1, 2}), 0, Kind::Load,
             0x10, {}, ""},
        Case{"start segment address", Intel(3, 0, {0x12, 0x34, 0x56, 0x78}), 0, Kind::PassedOver,
             0, {}, ""},
        Case{"start linear address", Intel(5, 0, {0x00, 0x00, 0x01, 0x00}), 0, Kind::PassedOver,
             0, {}, ""},
        Case{"extended linear address", ":020000040001F9", 0, Kind::PassedOver, 0, {}, ""},
        Case{"extended segment address", ":020000021000EC", 0, Kind::PassedOver, 0, {}, ""},

        Case{"blank before the mark", " " + kWiki, 0, Kind::Refused, 0, {}, "Invalid file type"},
        Case{"other mark", ";" + kWiki.substr(1), 0, Kind::Refused, 0, {}, "Invalid file type"},
        Case{"mark alone", ":", 0, Kind::Refused, 0, {}, "Invalid record in line 7"},
        Case{"line shorter than its count", kWiki.substr(0, 30), 0, Kind::Refused, 0, {},
             "Invalid record in line 7"},
        Case{"checksum missing", kWiki.substr(0, kWiki.size() - 2), 0, Kind::Refused, 0, {},
             "Invalid record in line 7"},
        Case{"checksum half there", kWiki.substr(0, kWiki.size() - 1), 0, Kind::Refused, 0, {},
             "Invalid record in line 7"},
        Case{"non-hex digit in the count", ":1G010000214601360121470136007EFE09D2190140", 0,
             Kind::Refused, 0, {}, "Invalid record in line 7"},
        Case{"non-hex digit in the address", ":10010 00214601360121470136007EFE09D2190140", 0,
             Kind::Refused, 0, {}, "Invalid record in line 7"},
        Case{"non-hex digit in the type", ":100100X0214601360121470136007EFE09D2190140", 0,
             Kind::Refused, 0, {}, "Invalid record in line 7"},
        Case{"non-hex digit in the data", ":10010000214601360121470136007EFE09D2190Z40", 0,
             Kind::Refused, 0, {}, "Invalid record in line 7"},
        Case{"non-hex digit in the checksum", ":10010000214601360121470136007EFE09D21901-0", 0,
             Kind::Refused, 0, {}, "Invalid record in line 7"},
        Case{"wrong checksum", ":10010000214601360121470136007EFE09D2190141", 0, Kind::Refused, 0,
             {}, "Checksum error in line 7"},
        Case{"end record with wrong checksum", ":00000001FE", 0, Kind::Refused, 0, {},
             "Checksum error in line 7"},
        Case{"unknown type", Intel(6, 0, {1}), 0, Kind::Refused, 0, {},
             "Invalid record in line 7"},
        Case{"extended linear with three bytes", Intel(4, 0, {0, 1, 2}), 0, Kind::Refused, 0, {},
             "Invalid record in line 7"},
        Case{"extended segment with one byte", Intel(2, 0, {1}), 0, Kind::Refused, 0, {},
             "Invalid record in line 7"}),
    [](const auto& p) {
      // GoogleTest takes only letters, digits and underscores in a test name, so "lower-case
      // digits" becomes "lower_case_digits". Names must stay unique after this: two rows that
      // differ only in punctuation would collide.
      std::string n;
      // The cast matters because isalnum is undefined for negative values, which a plain char may
      // hold.
      for (char ch : p.param.name) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

TEST(IntelHexDecoder, LineNumberIsReportedInDecimal) {
  IntelHexDecoder decoder(0);
  EXPECT_EQ(RefusalText(decoder.Decode(":00000001FE", 1).refused), "Checksum error in line 1");
  EXPECT_EQ(RefusalText(decoder.Decode(":00000001FE", 1234).refused), "Checksum error in line 1234");
  EXPECT_EQ(RefusalText(decoder.Decode(":0", 65537).refused), "Invalid record in line 65537");
}

// The base of 02 and 04 records moves every later record, before its start is reduced.
TEST(IntelHexDecoder, ExtendedAddressesMoveLaterRecords) {
  // One line of a file and where it should land.
  struct Step {
    std::string line;
    // The marker cannot clash with a real start, because Intel starts are reduced to 0 to 0x1FFFF.
    std::int64_t expectedStart;  // -1: passed over
  };
  // Lines that belong together: the outcome of a step depends on the base records before it.
  struct Sequence {
    std::string name;
    std::int32_t offset;
    std::vector<Step> steps;
  };
  // A 04 record gives the upper 16 bits of the base, a 02 record a base in units of 16: segment
  // 1FFF is 0x1FFF0, plus 0x20 is 0x20010, which folds to 0x10. A new base replaces the old one
  // instead of adding to it, so segment 0010 after linear 1 puts address 0 at 0x100, not 0x10100.
  // The end record is placed at the base as well.
  const std::vector<Sequence> sequences = {
      {"linear 1", 0,
       {{Intel(4, 0, {0x00, 0x01}), -1}, {Intel(0, 0x0010, {1}), 0x10010},
        {Intel(0, 0xFFFF, {1}), 0x1FFFF}, {":00000001FF", 0x10000}}},
      {"linear 2 folds onto 0", 0,
       {{Intel(4, 0, {0x00, 0x02}), -1}, {Intel(0, 0x0010, {1}), 0x10}}},
      {"linear base plus offset folds", 0x10000,
       {{Intel(4, 0, {0x00, 0x01}), -1}, {Intel(0, 0x0010, {1}), 0x00010}}},
      {"segment 1000 is 10000", 0,
       {{Intel(2, 0, {0x10, 0x00}), -1}, {Intel(0, 0x0010, {1}), 0x10010}}},
      {"segment 1FFF plus address", 0,
       {{Intel(2, 0, {0x1F, 0xFF}), -1}, {Intel(0, 0x0020, {1}), 0x20010 & 0x1FFFF}}},
      {"a later base replaces the earlier", 0,
       {{Intel(4, 0, {0x00, 0x01}), -1}, {Intel(2, 0, {0x00, 0x10}), -1},
        {Intel(0, 0x0000, {1}), 0x100}, {Intel(4, 0, {0x00, 0x00}), -1},
        {Intel(0, 0x0000, {1}), 0}}},
      {"start addresses leave the base alone", 0,
       {{Intel(4, 0, {0x00, 0x01}), -1}, {Intel(5, 0, {0, 0, 0, 0}), -1},
        {Intel(3, 0, {0, 0, 0, 0}), -1}, {Intel(0, 0x0001, {1}), 0x10001}}},
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.name);
    // Made once for each sequence, outside the step loop: the base lives in the decoder and has to
    // last from line to line, but not into the next sequence.
    IntelHexDecoder decoder(s.offset);
    std::uint32_t n = 0;
    for (const Step& step : s.steps) {
      SCOPED_TRACE(step.line);
      const DecodedRecord r = decoder.Decode(step.line, ++n);
      if (step.expectedStart < 0) {
        EXPECT_EQ(r.kind, Kind::PassedOver);
      } else {
        // A wrong kind ends the whole test, so the sequences after it are not run.
        ASSERT_EQ(r.kind, Kind::Load);
        EXPECT_EQ(r.address, step.expectedStart);
      }
    }
  }
}

TEST(IntelHexDecoder, RefusedExtendedRecordKeepsTheBase) {
  IntelHexDecoder decoder(0);
  // Sets the base to 0x10000; the result is not needed.
  decoder.Decode(Intel(4, 0, {0x00, 0x01}), 1);
  std::string bad = Intel(4, 0, {0x00, 0x00});
  // The replacement is still a hex digit and differs from the one before, so the line fails on its
  // sum and not on its form.
  bad.back() = bad.back() == '0' ? '1' : '0';  // checksum off by a digit
  EXPECT_EQ(decoder.Decode(bad, 2).kind, Kind::Refused);
  // Had the refused record taken effect, the base would be 0 and this byte would land at 0.
  EXPECT_EQ(decoder.Decode(Intel(0, 0, {1}), 3).address, 0x10000);
}

// ---- S-records --------------------------------------------------------------------------

class SRecordLine : public ::testing::TestWithParam<Case> {};

TEST_P(SRecordLine, DecodesAsExpected) {
  const Case& c = GetParam();
  SRecordDecoder decoder(c.offset);
  ExpectDecoded(decoder.Decode(c.line, 7), c);
}

// Count 13 is 19 bytes: 2 of address, 16 of data and the checksum. Here the checksum is the
// inverted low byte of the sum: count, address and data add up to 0x2D5, and D5 inverted is 2A.
const std::string kS1 = "S1130000285F245F2212226A000424290008237C2A";
const Bytes kS1Data = {0x28, 0x5F, 0x24, 0x5F, 0x22, 0x12, 0x22, 0x6A,
                       0x00, 0x04, 0x24, 0x29, 0x00, 0x08, 0x23, 0x7C};

// Only S1 starts are cut to 17 bits: 0xF000 + 0x11000 = 0x20000 becomes 0, while S2 keeps 0x1F000
// + 0x11000 = 0x30000. The count must cover the address and the checksum, so the least is 3 for
// S1, 4 for S2 and 5 for S3, and the "too small" rows sit one below. Types without data are passed
// over on the type digit alone, which is why "S0 whatever" is no error.
INSTANTIATE_TEST_SUITE_P(
    Records, SRecordLine,
    ::testing::Values(
        Case{"published S1, count 13 carries 16 bytes", kS1, 0, Kind::Load, 0, kS1Data, ""},
        Case{"lower-case digits", "S1130000285f245f2212226a000424290008237c2a", 0, Kind::Load, 0,
             kS1Data, ""},
        Case{"text after the checksum is ignored", kS1 + " x", 0, Kind::Load, 0, kS1Data, ""},
        Case{"S1 offset added", SRec('1', 0x1234, 2, {7}), 0x100, Kind::Load, 0x1334, {7}, ""},
        Case{"S1 start reduced to 17 bits", SRec('1', 0xF000, 2, {7}), 0x11000, Kind::Load, 0x0,
             {7}, ""},
        Case{"S1 only the start is reduced", SRec('1', 0xFFF8, 2, Count(16)), 0x10000,
             Kind::Load, 0x1FFF8, Count(16), ""},
        Case{"S2, count 14 carries 16 bytes", SRec('2', 0x012345, 3, Count(16, 0xA0)), 0,
             Kind::Load, 0x012345, Count(16, 0xA0), ""},
        Case{"S2 not reduced", SRec('2', 0x01F000, 3, {7}), 0x11000, Kind::Load, 0x30000, {7},
             ""},
        Case{"S3 32-bit address", SRec('3', 0x00001000, 4, {1, 2, 3}), 0, Kind::Load, 0x1000,
             {1, 2, 3}, ""},
        Case{"S3 high address plus offset does not overflow", SRec('3', 0xFFFFFFF0, 4, {1}),
             0x7FFFFFFF, Kind::Load, 0xFFFFFFF0LL + 0x7FFFFFFF, {1}, ""},
        Case{"S3 with negative offset", SRec('3', 0x10, 4, {1}), -0x20, Kind::Load, -0x10, {1},
             ""},
        Case{"S1 without data", SRec('1', 0x0100, 2, {}), 0, Kind::Load, 0x100, {}, ""},

        Case{"S0 header", "S00F000068656C6C6F202020202000003C", 0, Kind::PassedOver, 0, {}, ""},
        Case{"S0 is not checked", "S0 whatever", 0, Kind::PassedOver, 0, {}, ""},
        Case{"S5 count", "S5030001FB", 0, Kind::PassedOver, 0, {}, ""},
        Case{"S7 start", "S70500000000FA", 0, Kind::PassedOver, 0, {}, ""},
        Case{"S8 start", "S804000000FB", 0, Kind::PassedOver, 0, {}, ""},
        Case{"S9 start", "S9030000FC", 0, Kind::PassedOver, 0, {}, ""},
        Case{"S6 count", "S6040000FFFC", 0, Kind::PassedOver, 0, {}, ""},
        Case{"S9 is not checked", "S9 whatever", 0, Kind::PassedOver, 0, {}, ""},

        Case{"lower-case s", "s1130000285F245F2212226A000424290008237C2A", 0, Kind::Refused, 0,
             {}, "Invalid file type"},
        Case{"blank before the mark", " " + kS1, 0, Kind::Refused, 0, {}, "Invalid file type"},
        Case{"Intel line", ":00000001FF", 0, Kind::Refused, 0, {}, "Invalid file type"},
        Case{"type missing", "S", 0, Kind::Refused, 0, {}, "Invalid record in line 7"},
        Case{"type before 0", "S/130000", 0, Kind::Refused, 0, {}, "Invalid record in line 7"},
        Case{"type blank", "S 130000", 0, Kind::Refused, 0, {}, "Invalid record in line 7"},
        // No S-record type but 0 to 3 and 5 to 9: a listing or map file ("Symbol table")
        // given as S-records is not taken for one that holds nothing.
        Case{"reserved S4", "S4030000FC", 0, Kind::Refused, 0, {}, "Invalid record in line 7"},
        Case{"S4 alone", "S4", 0, Kind::Refused, 0, {}, "Invalid record in line 7"},
        Case{"type after 9", "S:030000FC", 0, Kind::Refused, 0, {}, "Invalid record in line 7"},
        Case{"letter type", "SZ garbage", 0, Kind::Refused, 0, {}, "Invalid record in line 7"},
        Case{"lower-case letter type", "Some text", 0, Kind::Refused, 0, {},
             "Invalid record in line 7"},
        Case{"byte above 127 as type", "S\xB9" "030000FC", 0, Kind::Refused, 0, {},
             "Invalid record in line 7"},
        Case{"count missing", "S1", 0, Kind::Refused, 0, {}, "Invalid record in line 7"},
        Case{"S1 count too small", "S1020000FD", 0, Kind::Refused, 0, {},
             "Invalid record in line 7"},
        Case{"S2 count too small", "S203000000FC", 0, Kind::Refused, 0, {},
             "Invalid record in line 7"},
        Case{"S3 count too small", "S30400000000FB", 0, Kind::Refused, 0, {},
             "Invalid record in line 7"},
        Case{"S1 count zero", "S100", 0, Kind::Refused, 0, {}, "Invalid record in line 7"},
        Case{"line shorter than its count", kS1.substr(0, 20), 0, Kind::Refused, 0, {},
             "Invalid record in line 7"},
        Case{"checksum missing", kS1.substr(0, kS1.size() - 2), 0, Kind::Refused, 0, {},
             "Invalid record in line 7"},
        Case{"non-hex digit in the count", "S1G30000285F245F2212226A000424290008237C2A", 0,
             Kind::Refused, 0, {}, "Invalid record in line 7"},
        Case{"non-hex digit in the address", "S11300x0285F245F2212226A000424290008237C2A", 0,
             Kind::Refused, 0, {}, "Invalid record in line 7"},
        Case{"non-hex digit in the data", "S1130000285F245F2212226A00042429000823 C2A", 0,
             Kind::Refused, 0, {}, "Invalid record in line 7"},
        Case{"wrong checksum", "S1130000285F245F2212226A000424290008237C2B", 0, Kind::Refused, 0,
             {}, "Checksum error in line 7"},
        Case{"S3 wrong checksum", "S3060000100001E9", 0, Kind::Refused, 0, {},
             "Checksum error in line 7"}),
    [](const auto& p) {
      // The same naming rule as for the Intel table: "S2, count 14 carries 16 bytes" becomes
      // "S2__count_14_carries_16_bytes".
      std::string n;
      for (char ch : p.param.name) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

// The longest record of each format: every digit after the mark is read, any character that is
// not a hex digit there refuses the line, digits of both cases are the same, and a decoder that
// refused a line, or decoded a longer one, decodes the next line alone.
TEST(RecordDigits, EveryDigitOfTheLongestRecordsCounts) {
  // 255 is the most a two-digit count can state.
  const Bytes data = Count(255, 0x9A);
  const std::string intel = Intel(0, 0x1234, data);
  // An S-record's count also covers 4 address bytes and the checksum here, which leaves 255 - 5 =
  // 250 for data.
  const std::string srec = SRec('3', 0x00012345, 4, Bytes(data.begin(), data.begin() + 250));
  const std::string shortIntel = Intel(0, 0x0010, {0xC3});
  const std::string shortSrec = SRec('1', 0x0010, {0xC3});
  // Both decoders are kept through all the lines of their format, so anything a long or refused
  // line leaves behind would show in a later result.
  IntelHexDecoder intelDecoder(0);
  SRecordDecoder srecDecoder(0);
  // Holds references only; the lines and decoders named above outlive the loop.
  struct Format {
    const std::string& line;
    // Index 1 follows the colon; index 2 follows the S and its type digit, which is judged as a
    // type and not as a hex field.
    std::size_t firstDigit;
    RecordDecoder& decoder;
    const std::string& shortLine;
  };
  for (const Format& f : {Format{intel, 1, intelDecoder, shortIntel}, Format{srec, 2, srecDecoder, shortSrec}}) {
    SCOPED_TRACE(f.line.substr(0, 12));
    const DecodedRecord whole = f.decoder.Decode(f.line, 7);
    ASSERT_EQ(whole.kind, Kind::Load);
    const Bytes wholeData(whole.data.begin(), whole.data.end());  // valid until the next Decode
    std::string lower = f.line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Puts the mark back, since a lower-case s would be refused as a wrong file type.
    lower[0] = f.line[0];
    const DecodedRecord lowerCase = f.decoder.Decode(lower, 7);
    EXPECT_EQ(Bytes(lowerCase.data.begin(), lowerCase.data.end()), wholeData);
    // Runs to the end of the line, so count, address and checksum digits are tried as well as
    // data: 520 places in the Intel line, 512 in the S-record.
    for (std::size_t i = f.firstDigit; i < f.line.size(); ++i) {
      // Mostly the direct neighbours of the valid ranges: / and : around 0 to 9, @ and G around A
      // to F, the backquote and g around a to f. '\xff' is negative where char is signed, and '\0'
      // would end a C string early.
      for (char bad : {'G', 'g', '/', ':', '@', '`', ' ', '\xff', '\0'}) {
        std::string line = f.line;
        line[i] = bad;
        // A changed digit would also upset the checksum, so the expected text shows that a bad
        // digit is reported ahead of a wrong sum.
        ASSERT_EQ(RefusalText(f.decoder.Decode(line, 7).refused), "Invalid record in line 7") << i << " " << int(bad);
      }
    }
    // The call before this one refused a long line; exactly one byte at 0x10 proves that nothing
    // of it is left.
    const DecodedRecord next = f.decoder.Decode(f.shortLine, 8);
    EXPECT_EQ(next.address, 0x0010);
    EXPECT_EQ(Bytes(next.data.begin(), next.data.end()), Bytes{0xC3});
  }
}

// The decoders' hex fields, sixteen digits at a time and the rest one by one, read exactly
// what the strict helper reads: every field length from 1 to 40 bytes, from an odd and an even
// place, each character position holding each of the 256 values, and fields cut short.
TEST(RecordDigits, FieldsReadAsTheStrictHelperReadsThem) {
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(1416);
  const char digits[] = "0123456789abcdefABCDEF";
  // Reused for all reads, so bytes left from an earlier, longer field would make a later
  // comparison fail.
  std::vector<std::uint8_t> fast;
  // Both readers must agree on success first. The bytes are compared only then, so what a failed
  // read leaves in the output is not laid down. An ASSERT in here leaves just the lambda, and the
  // loops go on.
  auto same = [&](const std::string& text, std::size_t pos, std::size_t count) {
    std::vector<std::uint8_t> strict;
    const bool ok = test::ReadHexBytes(text, pos, count, strict);
    ASSERT_EQ(record_hex::ReadBytes(text, pos, count, fast), ok) << text << " " << pos << " " << count;
    if (ok) {
      ASSERT_EQ(fast, strict) << text;
    }
  };
  // Sixteen digits are 8 bytes, so 1 to 7 never fill a block, 8 fills exactly one, and up to 40
  // every remainder from 0 to 7 follows whole blocks.
  for (std::size_t count = 1; count <= 40; ++count) {  // a decoder asks for one byte at least
    for (std::size_t pos : {1u, 2u}) {
      // The filler is no hex digit, so a read that starts too early fails instead of passing
      // unnoticed.
      std::string text(pos, 'S');
      // Three digits more than the field needs, so the field does not end where the text ends. 22
      // is the number of characters in digits without its closing zero.
      for (std::size_t i = 0; i < 2 * count + 3; ++i) text += digits[rng() % 22];
      same(text, pos, count);
      for (std::size_t at = pos; at < pos + 2 * count; ++at) {
        // The 256 values include the 22 valid digits, so both accepted and refused fields are
        // compared.
        for (int c = 0; c < 256; ++c) {
          std::string bad = text;
          bad[at] = static_cast<char>(c);
          same(bad, pos, count);
        }
      }
      // The shortest cuts end before pos itself, so the start may lie beyond the text. The last
      // three only take away spare digits and leave the field whole.
      for (std::size_t cut = 0; cut < text.size(); ++cut) same(text.substr(0, cut), pos, count);
    }
  }
}

// Many rows above are built by Intel and SRec; a wrong checksum or count in those helpers would
// make them test the wrong lines.
TEST(SRecordDecoder, GeneratedRecordsMatchPublishedOnes) {
  // Pins the helpers above to the format's own examples.
  EXPECT_EQ(SRec('1', 0x0000, 2, kS1Data), kS1);
  EXPECT_EQ(Intel(0, 0x0100, kWikiData), kWiki);
  // Count 06 is 4 address bytes, 1 data byte and the checksum; 06 + 10 + 01 = 17, inverted E8.
  EXPECT_EQ(SRec('3', 0x00001000, 4, {0x01}), "S3060000100001E8");
}

}  // namespace
}  // namespace velda
