// One vocabulary: a fact the program's pieces share is named in one header, and every other file
// of the tree, tests and benchmarks too, takes it from there. A constant that begins with one of
// the header's names and has its value (a test's negative extended key too) is a copy, and so is
// a colour given to the text screen by its number.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "source_tree.h"

namespace {

namespace fs = std::filesystem;

// This file: its own small tree is made of copies on purpose.
constexpr char kSelf[] = "tests/layering/vocabulary_test.cpp";

// The headers that name the shared facts, relative to the tree's root.
const std::vector<std::string> kVocabularies = {
    "screen/keys.h",     // key codes and scan codes
    "screen/colours.h",  // the sixteen colours
};

// What a header names: each constant and its value.
using Names = std::map<std::string, long>;

// A constant given a number or a character: "kEsc = 27", "kUp = -72", "kEsc{27}", "kLeftKey =
// 'K'". Comparisons (==) are no definitions.
const std::regex kDefinition(
    R"re(\b(k[A-Z]\w*)\s*(?:=(?!=)|\{)\s*(-?)\s*(0[xX][0-9a-fA-F]+|[0-9]+|'[^'\\]')\s*[;,}])re");

// TextColor(14), TextBackground(1): a colour that screen/colours.h names.
const std::regex kColourNumber(R"re(\bText(?:Color|Background)\(\s*-?[0-9])re");

long ValueOf(const std::string& literal) {
  if (literal.front() == '\'') return static_cast<unsigned char>(literal[1]);
  return std::strtol(literal.c_str(), nullptr, 0);
}

// Each constant of the line with its value.
std::vector<std::pair<std::string, long>> Definitions(const std::string& line) {
  std::vector<std::pair<std::string, long>> found;
  for (auto it = std::sregex_iterator(line.begin(), line.end(), kDefinition);
       it != std::sregex_iterator(); ++it) {
    const long value = ValueOf((*it)[3]);
    found.emplace_back((*it)[1], (*it)[2].length() > 0 ? -value : value);
  }
  return found;
}

// The name as the headers spell it: grey, not gray.
std::string Spelled(std::string name) {
  for (auto at = name.find("Gray"); at != std::string::npos; at = name.find("Gray", at))
    name.replace(at, 4, "Grey");
  return name;
}

Names NamesOf(const fs::path& header) {
  Names names;
  std::ifstream in(header);
  for (std::string line; std::getline(in, line);)
    for (const auto& [name, value] : Definitions(line)) names[name] = value;
  return names;
}

// Every copy as "file:line: kName again (header)", the file relative to root.
std::vector<std::string> Copies(const fs::path& root) {
  std::map<std::string, std::pair<long, std::string>> named;  // name: value, header
  for (const std::string& header : kVocabularies)
    for (const auto& [name, value] : NamesOf(root / header)) named[name] = {value, header};

  std::vector<std::string> copies;
  for (const auto& file : velda::test::SourceFiles(root, {})) {
    const std::string rel = fs::relative(file, root).string();
    if (rel == kSelf ||
        std::find(kVocabularies.begin(), kVocabularies.end(), rel) != kVocabularies.end())
      continue;
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const std::string where = rel + ":" + std::to_string(number) + ": ";
      for (const auto& [name, value] : Definitions(line))
        for (const auto& [shared, at] : named)
          if (Spelled(name).starts_with(shared) && (value == at.first || value == -at.first))
            copies.push_back(where + name + " again (" + at.second + " names " + shared + ")");
      if (std::regex_search(line, kColourNumber))
        copies.push_back(where + "a colour by its number (screen/colours.h names it)");
    }
  }
  return copies;
}

TEST(Vocabulary, SharedFactsAreNamedOnce) {
  const auto copies = Copies(VELDA_SOURCE_DIR);
  EXPECT_TRUE(copies.empty()) << velda::test::Joined(copies);
}

// The check itself, on a small tree: copies under the same name, a longer name, a negative
// extended key, a character and a colour's number; the same name for another fact, a comparison
// and a colour by its name are none.
TEST(Vocabulary, NamesFileAndLineOfEachCopy) {
  std::string pattern = (fs::path(testing::TempDir()) / "velda_vocabulary_XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  const auto write = [&](const std::string& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
  };
  write("screen/keys.h", "inline constexpr char kEsc = 27;\ninline constexpr std::uint8_t kUp = "
                         "72, kLeft = 75;\n");
  write("ui/dialog.cpp", "constexpr int kEsc = 27;\nconstexpr std::uint8_t kEscKey{27};\n"
                         "if (key == kEsc) return;\ntext.TextColor(14);\n"
                         "text.TextBackground(kBlue);\nconstexpr int kLightGrayText = 7;\n");
  write("screen/colours.h",
        "inline constexpr int kBlue = 1;\ninline constexpr int kLightGrey = 7;\n");
  write("tests/ui/dialog_test.cpp", "constexpr int kUp = -72, kLeftKey = 'K';\n");
  write("loaders/intel_hex.cpp", "constexpr std::uint8_t kEnd = 0x01, kUpper = 0x40;\n");
  write("build/CMakeCache.txt", "");
  write("build/ui/copy.cpp", "constexpr int kEsc = 27;\n");

  const auto copies = Copies(root);
  fs::remove_all(root);
  EXPECT_EQ(copies, (std::vector<std::string>{
                        "tests/ui/dialog_test.cpp:1: kUp again (screen/keys.h names kUp)",
                        "tests/ui/dialog_test.cpp:1: kLeftKey again (screen/keys.h names kLeft)",
                        "ui/dialog.cpp:1: kEsc again (screen/keys.h names kEsc)",
                        "ui/dialog.cpp:2: kEscKey again (screen/keys.h names kEsc)",
                        "ui/dialog.cpp:4: a colour by its number (screen/colours.h names it)",
                        "ui/dialog.cpp:6: kLightGrayText again (screen/colours.h names kLightGrey)",
                    }))
      << velda::test::Joined(copies);
}

}  // namespace
