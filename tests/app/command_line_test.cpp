/*
 * Two tables drive these tests: one pairs argument lists with what ParseCommandLine must report,
 * the other pairs load outcomes with the value LoadExitStatus must return. Parsing has two outputs
 * that are checked together: options written into the caller's Settings and facts returned in a
 * CommandLineChoice. Each row starts from a fresh Settings, so no row depends on another. A last
 * test guards the length of the file name.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "core/settings.h"

namespace velda {
namespace {

// One row: the arguments, then the expected results. Rows are filled by position, so a new field
// belongs at the end with a default; inserted earlier, it would shift the values of the existing
// rows.
struct ParseCase {
  const char* name;
  std::vector<std::string> args;
  char fileType;
  std::uint16_t loadMethod;
  bool verify;
  int port;
  // Offsets are typed in hex: the argument "100" is expected as 0x100, which is 256.
  std::int32_t offset;
  // Only the number of rejected offsets is compared, not their text. "123456", "G", "" and "1 2"
  // make 4, and the offset stays 0.
  std::size_t badOffsets;
  std::vector<std::string> unknown = {};
  // True once -e or -o is taken. The run-together "-eo" leaves it false and the method at All.
  bool methodGiven = false;
  bool version = false;
  bool help = false;
  std::vector<std::string> combined = {};
};

// GoogleTest finds this by argument-dependent lookup when it prints a failing row, so it must stay
// in the namespace of ParseCase.
void PrintTo(const ParseCase& c, std::ostream* os) {
  for (const std::string& a : c.args) {
    *os << '"';
    // Unsigned, because a negative char would give a negative index into the digit strings below.
    for (unsigned char ch : a) {
      // Printable ASCII goes out as it is. An escape character, 0x1B, becomes \x1B: the high half
      // 1 picks '1', the low half 11 picks 'B'.
      if (ch >= 32 && ch < 127) {
        *os << ch;
      } else {
        *os << "\\x" << "0123456789ABCDEF"[ch >> 4] << "0123456789ABCDEF"[ch & 15];
      }
    }
    *os << "\" ";
  }
}

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, AppliesOptions) {
  const ParseCase& c = GetParam();
  Settings settings;
  const CommandLineChoice choice = ParseCommandLine(c.args, settings);
  // The first argument is the file name even when it looks like an option: {"-h", "-h"} names the
  // file "-h", and only the second sets type 'H'. Each row therefore needs at least one argument.
  EXPECT_EQ(choice.fileName, c.args[0]);
  EXPECT_EQ(settings.FileType, c.fileType);
  EXPECT_EQ(settings.LoadMethod, c.loadMethod);
  EXPECT_EQ(settings.Verify, c.verify);
  EXPECT_EQ(choice.port, c.port);
  EXPECT_EQ(choice.offset, c.offset);
  EXPECT_EQ(choice.badOffsets.size(), c.badOffsets);
  EXPECT_EQ(choice.unknownOptions, c.unknown);
  EXPECT_EQ(choice.loadMethodGiven, c.methodGiven);
  EXPECT_EQ(choice.versionAsked, c.version);
  EXPECT_EQ(choice.helpAsked, c.help);
  EXPECT_EQ(choice.combinedOptions, c.combined);
}

// The lambda at the end turns each row's name into the test name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"FileAlone", {"fw.bin"}, 'B', All, false, 1, 0, 0},
        ParseCase{"EvenOffsetAndPort2",
                  {"fw.bin", "-e", "100", "-2"}, 'B', Even, false, 2, 0x100, 0, {}, true},
        ParseCase{"Odd", {"fw.bin", "-o"}, 'B', Odd, false, 1, 0, 0, {}, true},
        ParseCase{"LastTypeWins", {"fw.bin", "-h", "-s"}, 'S', All, false, 1, 0, 0},
        ParseCase{"UpperCaseLastMethodWins",
                  {"fw.bin", "-E", "-O"}, 'B', Odd, false, 1, 0, 0, {}, true},
        // Only the letter after "-" counts.
        ParseCase{"OnlyTheFirstLetterCounts",
                  {"fw.bin", "-verify", "-hex"}, 'H', All, true, 1, 0, 0},
        ParseCase{"WordsByTheirFirstLetter",
                  {"fw.bin", "-Verbose", "-3rd", "-bin"}, 'B', All, true, 3, 0, 0},
        // Letters that are all option letters are several options run together: each could
        // be meant, so none is taken, whatever the case.
        ParseCase{"SeveralOptionLettersInOne",
                  {"fw.bin", "-hv", "-V2", "-eo", "-123", "-bb"}, 'B', All, false, 1, 0, 0, {},
                  false, false, false, {"-hv", "-V2", "-eo", "-123", "-bb"}},
        ParseCase{"RunTogetherBesideSpelledOut",
                  {"fw.bin", "-verify", "-hv", "-hex", "-odd"}, 'H', Odd, true, 1, 0, 0, {}, true,
                  false, false, {"-hv"}},
        // Letters that are no option are refused as typed; "-" alone changes nothing.
        ParseCase{"UnknownLettersDashAloneAndHelp",
                  {"fw.bin", "-x", "-?", "-", "--help"}, 'B', All, false, 1, 0, 0, {"-x", "-?"},
                  false, false, true},
        ParseCase{"NoPort4", {"fw.bin", "-4"}, 'B', All, false, 1, 0, 0, {"-4"}},
        ParseCase{"UnknownLettersAsTyped",
                  {"fw.bin", "-0", "-Z", "-?x", "-h"}, 'H', All, false, 1, 0, 0,
                  {"-0", "-Z", "-?x"}},
        ParseCase{"EscapeAfterTheDash",
                  {"fw.bin", "-\x1b[31m"}, 'B', All, false, 1, 0, 0, {"-\x1b[31m"}},
        // "--" begins a long option, matched whole: --verify is not -v.
        ParseCase{"DoubleDashAlone", {"fw.bin", "--"}, 'B', All, false, 1, 0, 0, {"--"}},
        ParseCase{"LongOptionsMatchedWhole",
                  {"fw.bin", "--frob", "--verify", "--HELP"}, 'B', All, false, 1, 0, 0,
                  {"--frob", "--verify", "--HELP"}},
        ParseCase{"Version", {"fw.bin", "--version"}, 'B', All, false, 1, 0, 0, {}, false, true},
        ParseCase{"UnknownLongOptionFirst", {"--frob", "-v"}, 'B', All, true, 1, 0, 0, {"--frob"}},
        // -e and -o are noted whatever the file type, so a text type with them can be refused.
        ParseCase{"EvenNotedForHex", {"fw.hex", "-h", "-e"}, 'H', Even, false, 1, 0, 0, {}, true},
        ParseCase{"OddNotedWhateverTheType",
                  {"fw.s19", "-o", "-s", "-b"}, 'B', Odd, false, 1, 0, 0, {}, true},
        ParseCase{"LastOffsetAndPortWin",
                  {"fw.bin", "10", "1ffff", "-3", "-1"}, 'B', All, false, 1, 0x1FFFF, 0},
        ParseCase{"FileNamedLikeAnOption", {"-h", "-h"}, 'H', All, false, 1, 0, 0},
        ParseCase{"BadOffsetsCounted",
                  {"fw.bin", "123456", "G", "", "1 2"}, 'B', All, false, 1, 0, 4}),
    [](const auto& p) { return std::string(p.param.name); });

// When several outcomes meet in one load, the first that applies in this order is the exit
// status: open error, read-back mismatch, refused line, beyond 1FFFF, overwritten, no data.
TEST(LoadExitStatus, FirstOutcomeInTheOrderWins) {
  struct Case {
    const char* name;
    LoadOutcome outcome;
    int status;
  };
  // Arguments follow the order of the checks except the last two counts' meaning: beyond comes
  // before overwritten, and swapping them would exchange 254 and 253.
  const auto outcome = [](ResultCode result, LoadStop stop, std::uint32_t beyond,
                          std::uint32_t overwritten, bool noData) {
    LoadOutcome o;
    o.result = result;
    o.stop = stop;
    o.bytesBeyond = beyond;
    o.bytesOverwritten = overwritten;
    o.noData = noData;
    return o;
  };
  using enum LoadStop;
  // Rows with one cause fix each status; rows with several fix the precedence. With a mismatch, 1
  // byte beyond and 1 overwritten, 255 wins over 254 and 253. A nonzero result such as 2 or 5 is
  // itself the status.
  const std::vector<Case> cases{
      {"loaded completely", outcome(0, None, 0, 0, false), 0},
      {"file not found", outcome(2, None, 0, 0, false), 2},
      {"access denied", outcome(5, None, 0, 0, false), 5},
      {"binary read-back mismatch", outcome(255, VerifyMismatch, 0, 0, false), 255},
      {"text read-back mismatch", outcome(0, VerifyMismatch, 0, 0, false), 255},
      {"refused line", outcome(0, Refused, 0, 0, false), 1},
      {"beyond 1FFFF", outcome(0, None, 3, 0, false), 254},
      {"overwritten", outcome(0, None, 0, 3, false), 253},
      {"no data", outcome(0, None, 0, 0, true), 1},
      {"beyond and overwritten in one load", outcome(0, None, 0x10, 8, false), 254},
      {"a refused line after an overwrite", outcome(0, Refused, 0, 8, false), 1},
      {"a refused line after data beyond", outcome(0, Refused, 2, 0, false), 1},
      {"a verify mismatch with data beyond 1FFFF", outcome(0, VerifyMismatch, 2, 0, false), 255},
      {"binary mismatch with data beyond 1FFFF", outcome(255, VerifyMismatch, 2, 0, false), 255},
      {"a verify mismatch after an overwrite", outcome(0, VerifyMismatch, 0, 1, false), 255},
      {"overwritten, beyond and mismatch", outcome(0, VerifyMismatch, 1, 1, false), 255},
      {"beyond with no data flagged", outcome(0, None, 1, 0, true), 254},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the loop go on after a failure, so the trace tells which row failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadExitStatus(c.outcome), c.status);
  }
}

TEST(ParseCommandLine, FileNameIsNotCut) {
  Settings settings;
  // Parentheses ask for 200 copies of 'a'; braces would choose the constructor that takes a list
  // of characters.
  const std::string longName(200, 'a');
  EXPECT_EQ(ParseCommandLine({longName}, settings).fileName, longName);
}

}  // namespace
}  // namespace velda
