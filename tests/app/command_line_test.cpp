#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "core/settings.h"

namespace velda {
namespace {

struct ParseCase {
  std::vector<std::string> args;
  char fileType;
  std::uint16_t loadMethod;
  bool verify;
  int port;
  std::int32_t offset;
  std::size_t badOffsets;
  std::vector<std::string> unknown = {};
  bool methodGiven = false;
  bool version = false;
  bool help = false;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  for (const std::string& a : c.args) {
    *os << '"';
    for (unsigned char ch : a) {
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
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{{"fw.bin"}, 'B', All, false, 1, 0, 0},
        ParseCase{{"fw.bin", "-e", "100", "-2"}, 'B', Even, false, 2, 0x100, 0, {}, true},
        ParseCase{{"fw.bin", "-o"}, 'B', Odd, false, 1, 0, 0, {}, true},
        ParseCase{{"fw.bin", "-h", "-s"}, 'S', All, false, 1, 0, 0},
        ParseCase{{"fw.bin", "-E", "-O"}, 'B', Odd, false, 1, 0, 0, {}, true},
        // Only the letter after "-" counts.
        ParseCase{{"fw.bin", "-verify", "-hex"}, 'H', All, true, 1, 0, 0},
        ParseCase{{"fw.bin", "-Verbose", "-3rd", "-bin"}, 'B', All, true, 3, 0, 0},
        // Letters that are no option are refused as typed; "-" alone changes nothing.
        ParseCase{{"fw.bin", "-x", "-?", "-", "--help"}, 'B', All, false, 1, 0, 0, {"-x", "-?"},
                  false, false, true},
        ParseCase{{"fw.bin", "-4"}, 'B', All, false, 1, 0, 0, {"-4"}},
        ParseCase{{"fw.bin", "-0", "-Z", "-?x", "-h"}, 'H', All, false, 1, 0, 0,
                  {"-0", "-Z", "-?x"}},
        ParseCase{{"fw.bin", "-\x1b[31m"}, 'B', All, false, 1, 0, 0, {"-\x1b[31m"}},
        // "--" begins a long option, matched whole: --verify is not -v.
        ParseCase{{"fw.bin", "--"}, 'B', All, false, 1, 0, 0, {"--"}},
        ParseCase{{"fw.bin", "--frob", "--verify", "--HELP"}, 'B', All, false, 1, 0, 0,
                  {"--frob", "--verify", "--HELP"}},
        ParseCase{{"fw.bin", "--version"}, 'B', All, false, 1, 0, 0, {}, false, true},
        ParseCase{{"--frob", "-v"}, 'B', All, true, 1, 0, 0, {"--frob"}},
        // -e and -o are noted whatever the file type, so a text type with them can be refused.
        ParseCase{{"fw.hex", "-h", "-e"}, 'H', Even, false, 1, 0, 0, {}, true},
        ParseCase{{"fw.s19", "-o", "-s", "-b"}, 'B', Odd, false, 1, 0, 0, {}, true},
        ParseCase{{"fw.bin", "10", "1ffff", "-3", "-1"}, 'B', All, false, 1, 0x1FFFF, 0},
        ParseCase{{"-h", "-h"}, 'H', All, false, 1, 0, 0},
        ParseCase{{"fw.bin", "123456", "G", "", "1 2"}, 'B', All, false, 1, 0, 4}));

TEST(ParseCommandLine, FileNameIsNotCut) {
  Settings settings;
  const std::string longName(200, 'a');
  EXPECT_EQ(ParseCommandLine({longName}, settings).fileName, longName);
}

}  // namespace
}  // namespace velda
