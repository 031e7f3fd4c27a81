// The production tree says what it does, not what it will do: no text or comment there speaks of
// a piece as not built yet or still to come. What is not built is not there, and an interface
// has no stand-in defaults for it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "source_tree.h"

namespace {

namespace fs = std::filesystem;

TEST(Placeholders, NoPieceIsSaidToComeLater) {
  static const std::regex kLater(R"re(not built yet|still to come|NotBuiltYet)re",
                                 std::regex::icase);
  std::vector<std::string> found;
  for (const auto& file :
       velda::test::SourceFiles(VELDA_SOURCE_DIR, {"tests", "bench", "examples"})) {
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
      if (std::regex_search(line, kLater))
        found.push_back(fs::relative(file, VELDA_SOURCE_DIR).string() + ":" +
                        std::to_string(number) + ": " + line);
  }
  EXPECT_TRUE(found.empty()) << velda::test::Joined(found);
}

}  // namespace
