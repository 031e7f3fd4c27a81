// Dependencies point one way: a source folder includes only itself and the folders below it.
// Every quoted include of the production tree is read and checked against one table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "source_tree.h"

namespace {

namespace fs = std::filesystem;

// Top to bottom. A folder may include any folder after it, never one before it. A new folder is
// one line here (and one velda_library in CMakeLists.txt).
const std::vector<std::string> kLayers = {
    "app",
    "ui",
    "widgets",
    "terminal",
    "memtools",
    "loaders",
    "ports",
    "device",  // includes link/: its fast path is built from the link's own frames
    "link",
    "screen",
    "os",
    "core",
};

// Folders a folder may not include although they are below it: what it does, it does without
// them.
struct Barred {
  std::string folder, below, why;
};
const std::vector<Barred> kBarred = {
    {"memtools", "screen", "memtools/ works on emulator memory without a screen"},
};

// Folders of the tree that are not production code; build trees are passed over too.
const std::vector<std::string> kNotLayers = {"tests", "bench", "examples"};

int Rank(const std::string& folder) {
  auto it = std::find(kLayers.begin(), kLayers.end(), folder);
  return it == kLayers.end() ? -1 : static_cast<int>(it - kLayers.begin());
}

// Every breach as "file:line: message", the file relative to root.
std::vector<std::string> LayeringBreaches(const fs::path& root) {
  std::vector<std::string> breaches;
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  for (const auto& file : velda::test::SourceFiles(root, kNotLayers)) {
    const fs::path rel = fs::relative(file, root);
    const std::string folder = rel.begin()->string();
    const int from = Rank(folder);
    if (from < 0) {
      breaches.push_back(rel.string() + ":1: folder " + folder + "/ is not in the layer table");
      continue;
    }
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch m;
      if (!std::regex_search(line, m, kInclude)) continue;
      const std::string target = m[1];
      const auto slash = target.find('/');
      // A bare name is a file of the same folder.
      const std::string to_folder = slash == std::string::npos ? folder : target.substr(0, slash);
      const int to = Rank(to_folder);
      const std::string where = rel.string() + ":" + std::to_string(number) + ": ";
      if (to < 0)
        breaches.push_back(where + "includes \"" + target + "\" of unknown folder " + to_folder +
                           "/");
      else if (to < from)
        breaches.push_back(where + folder + "/ may not include \"" + target + "\" (" + to_folder +
                           "/ is above " + folder + "/)");
      for (const Barred& barred : kBarred)
        if (folder == barred.folder && to_folder == barred.below)
          breaches.push_back(where + folder + "/ may not include \"" + target + "\" (" +
                             barred.why + ")");
    }
  }
  return breaches;
}

TEST(Layering, SourceTreeIncludesOnlyDownward) {
  const auto breaches = LayeringBreaches(VELDA_SOURCE_DIR);
  EXPECT_TRUE(breaches.empty()) << velda::test::Joined(breaches);
}

// The check itself, on a small tree with known breaches: an upward include, an unknown folder,
// a barred folder below, and allowed ones (same folder by bare name, downward, device to link).
class LayeringCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("velda_layering_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const std::string& rel, const std::string& text) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << text;
  }
  fs::path root_;
};

TEST_F(LayeringCheck, NamesFileAndLineOfEachBreach) {
  Write("core/settings.h", "#pragma once\n#include <string>\n#include \"screen/console.h\"\n");
  Write("link/link.cpp", "#include \"link.h\"\n#include \"core/settings.h\"\n");
  Write("device/emulator_device.cpp", "#include \"link/link.h\"\n");
  Write("loaders/text_loader.cpp", "// #include \"app/program.h\" is only a comment\n"
                                   "  #  include \"app/program.h\"\n");
  Write("ports/port_table.cpp", "#include \"gadgets/knob.h\"\n");
  Write("memtools/reload.cpp", "#include \"loaders/loaders.h\"\n#include \"screen/text_screen.h\"\n");
  Write("tests/anything_test.cpp", "#include \"app/program.h\"\n");
  Write("gadgets/knob.h", "#pragma once\n");

  const auto breaches = LayeringBreaches(root_);
  EXPECT_EQ(breaches, (std::vector<std::string>{
                          "core/settings.h:3: core/ may not include \"screen/console.h\" "
                          "(screen/ is above core/)",
                          "gadgets/knob.h:1: folder gadgets/ is not in the layer table",
                          "loaders/text_loader.cpp:2: loaders/ may not include \"app/program.h\" "
                          "(app/ is above loaders/)",
                          "memtools/reload.cpp:2: memtools/ may not include "
                          "\"screen/text_screen.h\" (memtools/ works on emulator memory without a "
                          "screen)",
                          "ports/port_table.cpp:1: includes \"gadgets/knob.h\" of unknown folder "
                          "gadgets/",
                      }))
      << velda::test::Joined(breaches);
}

}  // namespace
