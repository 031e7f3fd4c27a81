#include "app/long_options.h"

#include <gtest/gtest.h>

#include <string>

#include "app/command_line.h"
#include "app/tools.h"
#include "support/usage_golden.h"

namespace velda {
namespace {

// Each entry of the table is what the parser, the tools and --help make of it: an option added
// to the table alone is known everywhere at once.
TEST(LongOptions, EachIsTakenAsItsKindAndHelpedAsItsLine) {
  ASSERT_FALSE(LongOptions().empty());
  for (const LongOption& option : LongOptions()) {
    SCOPED_TRACE(std::string(option.name));
    EXPECT_EQ(FindLongOption(option.name), &option);
    EXPECT_EQ(option.synopsis.substr(0, option.name.size()), option.name);
    EXPECT_EQ(IsToolCommand(option.name), option.kind == LongOptionKind::Tool);
    EXPECT_NE(test::HelpText().find(HelpLine(option) + "\n"), std::string::npos);

    // After a file name: a load's option is taken, a tool is refused as not of a load.
    Settings settings;
    const CommandLineChoice choice = ParseCommandLine({"file.bin", std::string(option.name)}, settings);
    EXPECT_EQ(choice.unknownOptions.empty(), option.kind != LongOptionKind::Tool);
  }
  EXPECT_EQ(FindLongOption("--sav"), nullptr);
  EXPECT_EQ(FindLongOption("--save=x"), nullptr);
}

}  // namespace
}  // namespace velda
