// The Options items over the printer ports of a temporary tree standing in for /dev, /sys and
// /proc (plain files named parportN mark the ppdev nodes that exist), drawn in the work window
// as menu mode has it.
#include "ui/options_menu.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "screen/full_screen_console.h"
#include "support/golden_screen.h"
#include "support/scripted_keys.h"

namespace velda {
namespace {

namespace fs = std::filesystem;
using test::ExpectAttrs;
using test::ExpectScreen;

constexpr int kLeft = 47;  // the pull-down's left column in the work window

class OptionsMenuTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(testing::TempDir()) / "options_ports_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    unsetenv("VELDA_SIMULATE");  // a developer may have it set; the tree decides here
    DetectVideo(display);
    text.Window(2, 5, 80, 24);
    text.SetTextAttr(0x1E);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The ports of a machine whose ppdev nodes are /dev/parportN for each n given.
  PortTable Ports(const std::vector<int>& nodes) {
    fs::remove_all(root_ / "dev");
    fs::create_directories(root_ / "dev");
    for (const int n : nodes)
      std::ofstream(root_ / "dev" / ("parport" + std::to_string(n))).put('\0');
    const SystemRoots roots{(root_ / "dev").string(), (root_ / "sys").string(),
                            (root_ / "proc").string()};
    return PortTable::Detect(roots, (root_ / "lpt1.rom").string());
  }

  // A blank screen, and the attribute an action finds: the pull-down's own is restored when it
  // returns.
  void Clear() {
    text.SetTextAttr(0x07);
    text.ClrScr();
    text.SetTextAttr(0x1E);
  }

  // The item's text and nothing else on the screen, where the pull-down's item of that row
  // stands (window column 48), in the attribute it was written in.
  void ExpectItem(int row, const std::string& shown,
                  test::CallSite where = test::CallSite::Here()) {
    test::Rows rows(static_cast<std::size_t>(row + 4));
    rows.back() = std::string(kLeft + 1, ' ') + shown;
    ExpectScreen(video, rows, where);
    ExpectAttrs(video, {.x = kLeft + 1, .y = row + 4, .width = 17},
                {{'n', 0x07}, {'y', 0x1E}}, {"n" + std::string(15, 'y') + "n"}, where);
  }

  fs::path root_;
  Settings settings;
  VideoMemory video;
  ScriptedKeys keys;
  FullScreenConsole console{video, keys};
  TextScreen text{console};
  Display display{video, text};
};

struct PortCase {
  const char* machine;
  std::vector<int> nodes;
  std::vector<int> steps;  // the port chosen by each Enter, from the start-up default LPT1
};

TEST_F(OptionsMenuTest, PortStepsOverTheInstalledPortsAndBackToLpt1) {
  const std::uint16_t kWords[] = {0, 0x378, 0x278, 0x3BC};
  const PortCase cases[] = {
      {"simulated emulator only", {}, {1, 1}},
      {"LPT1", {0}, {1, 1}},
      {"LPT1 and LPT2", {0, 1}, {2, 1, 2}},
      {"LPT1, LPT2 and LPT3", {0, 1, 2}, {2, 3, 1, 2}},
      // With LPT2 absent the step goes back to LPT1 before it could reach LPT3.
      {"LPT1 and LPT3", {0, 2}, {1, 1}},
  };
  for (const PortCase& c : cases) {
    SCOPED_TRACE(c.machine);
    const PortTable ports = Ports(c.nodes);
    ASSERT_EQ(ports.Word(1), 0x378);
    SetDefaults(settings, ports.Word(1));
    OptionsWorld world{display, settings, ports};
    std::string item(PortItemText(1));
    int before = 1;
    for (const int lpt : c.steps) {
      SCOPED_TRACE(testing::Message() << "LPT" << before << " to LPT" << lpt);
      Clear();
      const PortChoice choice = NextPort(world, kLeft, item, 2);

      EXPECT_EQ(choice.lpt, lpt);
      EXPECT_EQ(choice.changed, lpt != before);
      const std::string shown = " Port     LPT" + std::to_string(lpt) + " ";
      EXPECT_EQ(item, shown);
      ExpectItem(2, shown);
      EXPECT_EQ(settings.LinkPort.DataPort, kWords[lpt]);
      EXPECT_EQ(settings.LinkPort.StatusPort, kWords[lpt] + 1);
      EXPECT_EQ(settings.LinkPort.ControlPort, kWords[lpt] + 2);
      before = lpt;
    }
  }
}

TEST_F(OptionsMenuTest, PortThatIsNoneOfTheWordsFallsBackToLpt1) {
  const PortTable ports = Ports({0, 1});
  OptionsWorld world{display, settings, ports};
  for (const std::uint16_t stray : {std::uint16_t{0x3BC}, std::uint16_t{0}}) {
    SCOPED_TRACE(stray);
    SetDataPort(settings, stray);
    std::string item(PortItemText(3));
    const PortChoice choice = NextPort(world, kLeft, item, 2);
    EXPECT_EQ(choice.lpt, 1);
    EXPECT_TRUE(choice.changed);
    EXPECT_EQ(item, " Port     LPT1 ");
    EXPECT_EQ(settings.LinkPort.DataPort, 0x378);
  }
}

TEST_F(OptionsMenuTest, WithoutLpt1ThePortStepsBetweenItsEmptyWordAndLpt2) {
  // The kernel's only port is the second: LPT1's word is 0, and the default port is that 0.
  const PortTable ports = Ports({1});
  SetDefaults(settings, ports.Word(1));
  OptionsWorld world{display, settings, ports};
  std::string item(PortItemText(1));
  EXPECT_EQ(NextPort(world, kLeft, item, 2).lpt, 2);
  EXPECT_EQ(settings.LinkPort.DataPort, 0x278);
  const PortChoice back = NextPort(world, kLeft, item, 2);
  EXPECT_EQ(back.lpt, 1);
  EXPECT_TRUE(back.changed);
  EXPECT_EQ(settings.LinkPort.DataPort, 0);
}

struct StepCase {
  const char* item;
  int row;
  std::function<void(OptionsWorld&, std::string&, int)> step;
  std::function<std::string(const Settings&)> value;
  std::vector<std::string> texts;  // at start, then after each step
  std::vector<std::string> values;
};

TEST_F(OptionsMenuTest, LoadFileAndVerifyStepThroughTheirValuesFromTheDefaults) {
  const StepCase cases[] = {
      {"Load", 3, [](OptionsWorld& w, std::string& t, int r) { NextLoadMethod(w, kLeft, t, r); },
       [](const Settings& s) { return std::to_string(s.LoadMethod); },
       {" Load      All ", " Load      Odd ", " Load     Even ", " Load      All "},
       {"3", "1", "2", "3"}},
      // The binary item names the setting; the text formats name themselves instead.
      {"File", 4, [](OptionsWorld& w, std::string& t, int r) { NextFileType(w, kLeft, t, r); },
       [](const Settings& s) { return std::string(1, s.FileType); },
       {" File      Bin ", " Intel     Hex ", " Motorola  Hex ", " File      Bin "},
       {"B", "H", "S", "B"}},
      {"Verify", 5, [](OptionsWorld& w, std::string& t, int r) { ToggleVerify(w, kLeft, t, r); },
       [](const Settings& s) { return std::string(s.Verify ? "yes" : "no"); },
       {" Verify     No ", " Verify    Yes ", " Verify     No "},
       {"no", "yes", "no"}},
  };
  const PortTable ports = Ports({});
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.item);
    SetDefaults(settings, ports.Word(1));
    OptionsWorld world{display, settings, ports};
    std::string item = c.texts[0];
    EXPECT_EQ(c.value(settings), c.values[0]);
    for (std::size_t n = 1; n < c.texts.size(); ++n) {
      SCOPED_TRACE(c.texts[n]);
      Clear();
      c.step(world, item, c.row);
      EXPECT_EQ(c.value(settings), c.values[n]);
      EXPECT_EQ(item, c.texts[n]);
      ExpectItem(c.row, c.texts[n]);
    }
  }
}

}  // namespace
}  // namespace velda
