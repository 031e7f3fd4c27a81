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
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  for (const std::string& a : c.args) *os << '"' << a << "\" ";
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
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{{"fw.bin"}, 'B', All, false, 1, 0, 0},
        ParseCase{{"fw.bin", "-e", "100", "-2"}, 'B', Even, false, 2, 0x100, 0},
        ParseCase{{"fw.bin", "-o"}, 'B', Odd, false, 1, 0, 0},
        ParseCase{{"fw.bin", "-h", "-s"}, 'S', All, false, 1, 0, 0},
        ParseCase{{"fw.bin", "-E", "-O"}, 'B', Odd, false, 1, 0, 0},
        ParseCase{{"fw.bin", "-verify", "-hex"}, 'H', All, true, 1, 0, 0},
        ParseCase{{"fw.bin", "-x", "-?", "-", "--help"}, 'B', All, false, 1, 0, 0},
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
