// Menu mode's operations over the simulated emulator's image file, each claim synced once: the
// image is a device that holds what an operation stored as soon as it ends, not a cache, and a
// fill of all memory costs one sync, not one per byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "memtools/save_range.h"
#include "ports/port_table.h"
#include "support/image_syncs.h"
#include "tests/ui/dialog_world.h"
#include "ui/fill_dialog.h"
#include "ui/hex_editor.h"
#include "ui/port_claims.h"
#include "ui/save_file_dialog.h"

namespace velda {
namespace {

namespace fs = std::filesystem;

class ImageSyncTest : public test::DialogTest {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velda-sync-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    oldDir_ = fs::current_path();
    fs::current_path(dir_);  // where the Save dialog writes
    // A machine without printer ports: LPT1 is the simulated emulator.
    const SystemRoots roots{dir_ + "/dev", dir_ + "/sys", dir_ + "/proc"};
    fs::create_directories(roots.dev);
    ports_ = PortTable::Detect(roots, Image());
    ports_.SetImageSync(syncs_.Layer());
    SetDefaults(settings, ports_.Word(1));
  }
  void TearDown() override {
    fs::current_path(oldDir_);
    fs::remove_all(dir_);
  }

  std::string Image() const { return dir_ + "/lpt1.rom"; }
  std::vector<std::uint8_t> Bytes(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Menu mode's claims, counted.
  ClaimPort Claims() {
    return [this](const PortOperation& operation) {
      ++claimed_;
      return portClaims_.Run(operation);
    };
  }

  std::string dir_;
  fs::path oldDir_;
  PortTable ports_;
  test::ImageSyncs syncs_;
  PortClaims portClaims_{ports_, settings, video};
  int claimed_ = 0;
};

TEST_F(ImageSyncTest, AFillOfAllMemoryIsOneSync) {
  keys.Type("0\r1FFFF\r55\r\x1B");
  FillDialog(FillWorld{display, settings, Claims()});
  EXPECT_TRUE(keys.Empty());
  EXPECT_EQ(claimed_, 1);
  EXPECT_EQ(syncs_.calls.size(), 1u);
  EXPECT_EQ(Bytes(Image()), std::vector<std::uint8_t>(kEmulatorSize, 0x55));
}

TEST_F(ImageSyncTest, ASaveIsOneSync) {
  DiskSaveFile file;
  keys.Type("0\r1FFFF\rsaved.bin\r");
  SaveFileDialog(SaveWorld{display, file, Claims()});
  EXPECT_TRUE(keys.Empty());
  EXPECT_EQ(claimed_, 1);
  EXPECT_EQ(syncs_.calls.size(), 1u);
  EXPECT_EQ(Bytes(dir_ + "/saved.bin"), std::vector<std::uint8_t>(kEmulatorSize, 0xFF));
}

// The editor claims the port for its page and for each byte typed: one sync each.
TEST_F(ImageSyncTest, EachEditorByteIsOneSync) {
  keys.Type("0102");
  keys.Type("\x1B");
  settings.ViewAddress = 0x100;
  settings.SavedCursorShape = {5, 7};
  text.SetTextAttr(0x1E);
  const ClaimPort claim = Claims();
  EditorWorld world{display, settings, claim};
  std::int16_t move = 0;
  RunHexEditor(world, move);
  EXPECT_TRUE(keys.Empty());
  EXPECT_EQ(claimed_, 3);  // the page, then two bytes
  EXPECT_EQ(syncs_.calls.size(), 3u);
  const std::vector<std::uint8_t> image = Bytes(Image());
  EXPECT_EQ(image.at(0x100), 0x01);
  EXPECT_EQ(image.at(0x101), 0x02);
}

}  // namespace
}  // namespace velda
