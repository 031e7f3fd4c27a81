// Which record format a file loaded as binary was most likely meant as: by its name and the
// verdict of the format's own decoder on its first line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/settings.h"
#include "loaders/record_guess.h"

namespace velda {
namespace {

namespace fs = std::filesystem;

class RecordGuess : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velda-guess-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(RecordGuess, NameAndFirstLineBothSay) {
  const std::string hex = ":040000001122334452\n:00000001FF\n";
  const std::string srec = "S00600004844521B\nS1070000112233446E\nS9030000FC\n";
  const struct {
    const char* name;
    std::string content;
    char format;
  } cases[] = {
      {"fw.hex", hex, IntelHexFile},
      {"FW.IHX", ":00000001FF\r\n", IntelHexFile},  // the end record alone is a record too
      {"fw.ihex", hex, IntelHexFile},
      {"fw.s19", srec, MotorolaHexFile},
      {"fw.S28", "S208000000112233444D\n", MotorolaHexFile},
      {"fw.s37", srec, MotorolaHexFile},
      {"fw.srec", srec, MotorolaHexFile},
      {"fw.Mot", srec, MotorolaHexFile},
      {"hex.s19", hex, BinaryFile},       // the other format's records
      {"srec.hex", srec, BinaryFile},
      {"fw.bin", hex, BinaryFile},        // no record extension
      {"fw", hex, BinaryFile},
      {"sum.hex", ":0400000011223344FF\n", BinaryFile},  // a wrong checksum
      {"blank.hex", "\n" + hex, BinaryFile},             // the first line is empty
      {"long.hex", ":" + std::string(700, '0') + "\n", BinaryFile},
      {"empty.hex", "", BinaryFile},
      {"image.hex", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10), BinaryFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(Path(c.name), std::ios::binary) << c.content;
    EXPECT_EQ(RecordFormatOf(Path(c.name)), c.format);
  }
  EXPECT_EQ(RecordFormatOf(Path("missing.hex")), BinaryFile);
}

// Only a regular file is read again: a FIFO's data went with the load, and waiting for a writer
// would hold the program after it.
TEST_F(RecordGuess, NoFileButARegularOneIsRead) {
  ASSERT_EQ(mkfifo(Path("fifo.hex").c_str(), 0600), 0);
  EXPECT_EQ(RecordFormatOf(Path("fifo.hex")), BinaryFile);
  fs::create_directory(Path("folder.hex"));
  EXPECT_EQ(RecordFormatOf(Path("folder.hex")), BinaryFile);
  std::ofstream(Path("fw.bin")) << ":00000001FF\n";
  fs::create_symlink(Path("fw.bin"), Path("link.hex"));  // a link counts as what it names
  EXPECT_EQ(RecordFormatOf(Path("link.hex")), IntelHexFile);
}

}  // namespace
}  // namespace velda
