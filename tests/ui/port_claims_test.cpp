// Menu mode's claims on the printer port and row 25, over the ppdev stand-in (preloaded by the
// test run), whose refusals are the kernel's own: the texts row 25 makes of them come from the
// real messages of PpdevPort and the simulated emulator.
#include "ui/port_claims.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "screen/full_screen_console.h"
#include "support/fake_ppdev/fake_ppdev.h"
#include "support/golden_screen.h"
#include "support/scripted_keys.h"
#include "ui/fill_dialog.h"
#include "ui/hex_editor.h"
#include "ui/load_file_dialog.h"
#include "ui/save_file_dialog.h"

namespace velda {
namespace {

namespace fs = std::filesystem;
using test::ExpectAttrs;
using test::ExpectScreen;

class PortClaimsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake_ppdev::Loaded()) << "run with LD_PRELOAD=libfake_ppdev.so (ctest does)";
    unsetenv("VELDA_SIMULATE");
    // Short, so that row 25 has room for the node's name and a refusal.
    std::string pattern = (fs::path(testing::TempDir()) / "pcXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    roots_ = {root_.string(), (root_ / "sys").string(), (root_ / "proc").string()};
    node_ = root_.string() + "/parport0";  // the stand-in's; nothing on disk
    image_ = (root_ / "lpt1.rom").string();
  }
  void TearDown() override {
    if (fake_ppdev::Loaded()) fake_ppdev::Configure({});
    fs::remove_all(root_);
  }

  // The stand-in answers for node_ (none when absent) and refuses as `fail` says.
  PortTable Table(const std::function<void(fake_ppdev::Config&)>& fail = {}, bool node = true) {
    fake_ppdev::Config config;
    config.nodes = node ? std::vector<std::string>{node_} : std::vector<std::string>{};
    if (fail) fail(config);
    fake_ppdev::Configure(config);
    return PortTable::Detect(roots_, image_);
  }

  fs::path root_;
  SystemRoots roots_;
  std::string node_, image_;
};

TEST_F(PortClaimsTest, RefusalsAreToldInAFewWords) {
  struct Case {
    const char* what;
    std::function<void(fake_ppdev::Config&)> fail;
    std::string shown;
  };
  const Case cases[] = {
      {"open refused", [](fake_ppdev::Config& c) { c.failOpen = EACCES; },
       "no permission: add your user to the lp group"},
      {"open not permitted", [](fake_ppdev::Config& c) { c.failOpen = EPERM; },
       "no permission: add your user to the lp group"},
      {"claimed by another", [](fake_ppdev::Config& c) { c.failExcl = EBUSY; }, "port busy"},
      {"claimed by a driver", [](fake_ppdev::Config& c) { c.failClaim = ENXIO; }, "port busy"},
      {"node gone", [](fake_ppdev::Config& c) { c.failOpen = ENOENT; },
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PortTable table = Table(c.fail);
    ASSERT_EQ(table.Entry(1).kind, PortKind::Ppdev);
    const PortOpenResult refused = table.Open(1);
    ASSERT_EQ(refused.port, nullptr);
    EXPECT_EQ(refused.refusal.Brief(), c.shown) << refused.refusal.Line();
  }
}

TEST_F(PortClaimsTest, AbsentAndSimulatedPortsAreToldTooAndNothingTwice) {
  // The kernel has the port, ppdev gives it no node: what to do about it.
  fs::create_directories(root_ / "sys" / "class" / "parport" / "parport0");
  PortTable table = Table({}, false);
  ASSERT_EQ(table.Entry(1).kind, PortKind::Absent);
  EXPECT_EQ(table.Open(1).refusal.Brief(),
            "load the ppdev module: sudo modprobe ppdev");
  // A port the machine does not have: row 25 says "not present" already.
  EXPECT_EQ(table.Open(2).refusal.Brief(), "");

  fs::remove_all(root_ / "sys");
  table = Table({}, false);
  ASSERT_EQ(table.Entry(1).kind, PortKind::Simulated);
  const PortOpenResult held = table.Open(1);
  ASSERT_NE(held.port, nullptr) << held.refusal.Line();
  EXPECT_EQ(table.Open(1).refusal.Brief(), "port busy");
}

// A state folder the simulated emulator refuses: what to do, in words that fit beside the port.
TEST_F(PortClaimsTest, RefusedStateFoldersAreToldWithTheirMend) {
  fs::create_directories(root_ / "velda");
  fs::create_directories(root_ / "sticky");
  ASSERT_EQ(::chmod((root_ / "velda").c_str(), 0770), 0);
  ASSERT_EQ(::chmod((root_ / "sticky").c_str(), 01777), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    fs::create_directories(root_ / "theirs");
    ASSERT_EQ(::chown((root_ / "theirs").c_str(), 65534, 65534), 0);
    fs::create_symlink(root_ / "theirs", root_ / "sticky" / "velda");
    ASSERT_EQ(::lchown((root_ / "sticky" / "velda").c_str(), 65534, 65534), 0);
  }
  const struct {
    const char* what;
    std::string image;
    bool needsRoot;
    std::string shown;
  } cases[] = {
      {"no home", "", false, "no home folder for the image: set XDG_STATE_HOME"},
      {"a folder its group may write", (root_ / "velda/lpt1.rom").string(), false,
       "no permission: chmod go-w it or set XDG_STATE_HOME"},
      {"another user's folder", (root_ / "theirs/lpt1.rom").string(), true,
       "no permission: remove it or set XDG_STATE_HOME"},
      {"another user's link in a sticky folder", (root_ / "sticky/velda/lpt1.rom").string(), true,
       "no permission: remove it or set XDG_STATE_HOME"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) continue;
    fake_ppdev::Configure({});
    const PortTable table = PortTable::Detect(roots_, c.image);
    ASSERT_EQ(table.Entry(1).kind, PortKind::Simulated);
    const PortOpenResult refused = table.Open(1);
    ASSERT_EQ(refused.port, nullptr);
    const std::string shown = refused.refusal.Brief();
    EXPECT_EQ(shown, c.shown) << refused.refusal.Line();
    EXPECT_LE((" LPT1  simulated emulator  " + shown).size(), 80u);
  }
}

// Row 25 tells a refusal by its reason: an image of the wrong size is no permission matter, and
// words in a path ("port busy", "; ") are the path's, not the refusal's.
TEST_F(PortClaimsTest, RowTwentyFiveTellsTheReasonWhateverThePathHolds) {
  std::ofstream(root_ / "small.rom") << std::string(1000, 'x');
  std::ofstream(root_ / "port busy") << "a file where a folder would go";
  fs::create_directories(root_ / "a; b.rom");
  const std::string root = root_.string();
  const struct {
    const char* what;
    std::string image;
    std::string shown;
  } cases[] = {
      {"an image of the wrong size", root + "/small.rom", "image of the wrong size: move it away"},
      {"a folder on the way named port busy", root + "/port busy/velda/lpt1.rom",
       "cannot create folder " + root + "/port busy/velda: Not a directory"},
      {"an image that is a folder named with a semicolon", root + "/a; b.rom",
       "cannot open " + root + "/a; b.rom: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake_ppdev::Configure({});
    const PortTable table = PortTable::Detect(roots_, c.image);
    ASSERT_EQ(table.Entry(1).kind, PortKind::Simulated);
    VideoMemory video;
    Settings settings;
    SetDefaults(settings, table.Word(1));
    PortClaims claims(table, settings, video);
    EXPECT_FALSE(claims.Run([](Link&) {}));
    ExpectScreen(video, {.y = 25}, {(" LPT1  simulated emulator  " + c.shown).substr(0, 80)});
  }
}

TEST_F(PortClaimsTest, RowTwentyFiveShowsARefusalUntilAClaimIsGranted) {
  VideoMemory video;
  Settings settings;
  PortTable table = Table([](fake_ppdev::Config& c) { c.failOpen = EACCES; });
  SetDefaults(settings, table.Word(1));
  PortClaims claims(table, settings, video);

  int ran = 0;
  EXPECT_FALSE(claims.Run([&](Link&) { ++ran; }));
  EXPECT_EQ(ran, 0);
  const std::string port = " LPT1  " + node_;
  const std::string refusal = "  no permission: add your user to the lp group";
  ASSERT_LE(port.size() + refusal.size(), 80u);
  ExpectScreen(video, {.y = 25}, {port + refusal});
  ExpectAttrs(video, {.y = 25}, {{'d', 0x08}, {'r', 0x0C}},
              {std::string(port.size(), 'd') + std::string(refusal.size(), 'r') +
               std::string(80 - port.size() - refusal.size(), 'd')});

  // Granted: the operation has the port for as long as it runs, and the refusal goes.
  table = Table();
  int openDuring = -1;
  std::uint8_t value = 0;
  EXPECT_TRUE(claims.Run([&](Link& link) {
    openDuring = fake_ppdev::OpenCount();
    link.EmuWriteByte(0x5A, 0x01234);
    link.EmuReadByte(value, 0x01234);
  }));
  EXPECT_EQ(openDuring, 1);
  EXPECT_EQ(value, 0x5A);
  EXPECT_EQ(fake_ppdev::OpenCount(), 0);
  ExpectScreen(video, {.y = 25}, {port});
  ExpectAttrs(video, {.y = 25}, {{'d', 0x08}}, {std::string(80, 'd')});
}

// One claim for the editor and every dialog that reaches the emulator: what menu mode hands
// them is its claims' own, a refusal told on row 25 and a grant running the operation.
TEST_F(PortClaimsTest, TheEditorAndEveryDialogTakeOneClaim) {
  VideoMemory video;
  ScriptedKeys keys;
  FullScreenConsole console{video, keys};
  TextScreen text{console};
  Display display{video, text};
  Settings settings;
  DiskSaveFile file;
  PortTable table = Table([](fake_ppdev::Config& c) { c.failOpen = EACCES; });
  SetDefaults(settings, table.Word(1));
  PortClaims claims(table, settings, video);

  const ClaimPort claim = claims.Claim();
  const std::vector<ClaimPort> handed{
      EditorWorld{display, settings, claim}.claim,
      FillWorld{display, settings, claim}.claim,
      SaveWorld{display, file, claim}.claim,
      LoadDialogWorld{display, settings, claim}.claim,
  };
  int ran = 0;
  for (const ClaimPort& c : handed) EXPECT_FALSE(c([&](Link&) { ++ran; }));
  EXPECT_EQ(ran, 0);
  ExpectScreen(video, {.y = 25},
               {" LPT1  " + node_ + "  no permission: add your user to the lp group"});

  table = Table();
  for (std::size_t i = 0; i < handed.size(); ++i) {
    const auto written = static_cast<std::uint8_t>(0xA0 + i);
    std::uint8_t value = 0;
    EXPECT_TRUE(handed[i]([&](Link& link) {
      link.EmuWriteByte(written, 0x00100);
      link.EmuReadByte(value, 0x00100);
    }));
    EXPECT_EQ(value, written);
  }
  ExpectScreen(video, {.y = 25}, {" LPT1  " + node_});
}

}  // namespace
}  // namespace velda
