// A save's file on disk: replaced whole or not at all, its mode, links and FIFOs kept.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "os/save_target.h"
#include "support/fault_child.h"

namespace velda {
namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velda-image-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static mode_t Mode(const fs::path& path) {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  }
  // The folder holds only these names: no temporary is left behind.
  void ExpectOnly(std::vector<std::string> names) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(found, names);
  }

  fs::path dir_;
  std::string reason_;
};

TEST_F(ReplaceFileTest, NewAndExistingFiles) {
  const mode_t oldMask = ::umask(022);
  const fs::path fresh = dir_ / "new.hex";
  EXPECT_EQ(ReplaceFileWith(fresh.string(), "fresh", reason_), kResultOk) << reason_;
  ::umask(oldMask);
  EXPECT_EQ(Read(fresh), "fresh");
  EXPECT_EQ(Mode(fresh), 0644u);

  // An existing file gets the new content in place of the old, longer one, and keeps its mode.
  const fs::path old = dir_ / "old.bin";
  Write(old, "older and longer content");
  ::chmod(old.c_str(), 0640);
  EXPECT_EQ(ReplaceFileWith(old.string(), std::string("\0\1", 2), reason_), kResultOk) << reason_;
  EXPECT_EQ(Read(old), std::string("\0\1", 2));
  EXPECT_EQ(Mode(old), 0640u);
  ExpectOnly({"new.hex", "old.bin"});
}

TEST_F(ReplaceFileTest, LinksKeepPointingAtTheFile) {
  Write(dir_ / "target.bin", "old");
  fs::create_symlink("target.bin", dir_ / "link.bin");
  EXPECT_EQ(ReplaceFileWith((dir_ / "link.bin").string(), "new", reason_), kResultOk) << reason_;
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.bin"));
  EXPECT_EQ(Read(dir_ / "target.bin"), "new");

  // A link to a name not there yet makes that file.
  fs::create_symlink("made.bin", dir_ / "ahead.bin");
  EXPECT_EQ(ReplaceFileWith((dir_ / "ahead.bin").string(), "made", reason_), kResultOk) << reason_;
  EXPECT_TRUE(fs::is_symlink(dir_ / "ahead.bin"));
  EXPECT_EQ(Read(dir_ / "made.bin"), "made");
  ExpectOnly({"target.bin", "link.bin", "made.bin", "ahead.bin"});
}

TEST_F(ReplaceFileTest, AFifoTakesTheBytesInPlace) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = Read(fifo); });
  EXPECT_EQ(ReplaceFileWith(fifo.string(), "through", reason_), kResultOk) << reason_;
  reader.join();
  EXPECT_EQ(got, "through");
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// A folder that takes no new file: a file that may be written is written in place, and room for
// the new content is taken before any of the old goes, so a file-size limit (as a full disk)
// refuses the save with the old content whole.
TEST_F(ReplaceFileTest, AFolderThatTakesNoNewFileIsWrittenInPlaceOverReservedRoom) {
  const fs::path file = dir_ / "open.bin";
  const std::string old(3000, 'o');
  const struct {
    const char* what;
    std::string content;
    ResultCode code;
    std::string reason;
    std::string after;
  } cases[] = {
      {"shorter: cut to its length", "new", kResultOk, "", "new"},
      {"longer, within the limit", std::string(3500, 'n'), kResultOk, "", std::string(3500, 'n')},
      {"past the limit: refused before a byte is written", std::string(5000, 'n'), 101,
       "cannot write " + file.string() + ": File too large", old},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    Write(file, old);
    ::chmod(file.c_str(), 0666);
    ::chmod(dir_.c_str(), 0555);
    test::ChildFaults faults = test::ChildFaults::Unprivileged();
    faults.fileSizeLimit = 4096;
    const test::ChildOutcome outcome = test::RunInChild(
        [&]() -> std::string {
          std::string reason;
          const ResultCode code = ReplaceFileWith(file.string(), c.content, reason);
          if (code != c.code) return "code " + std::to_string(code) + ": " + reason;
          return reason == c.reason ? "" : "reason: " + reason;
        },
        faults);
    ASSERT_NE(outcome.kind, test::ChildOutcome::Skipped) << outcome.said;
    EXPECT_EQ(outcome.kind, test::ChildOutcome::Passed) << outcome.said;
    EXPECT_TRUE(Read(file) == c.after) << Read(file).size() << " bytes";
    EXPECT_EQ(Mode(file), 0666u);
    ExpectOnly({"open.bin"});
  }
}

TEST_F(ReplaceFileTest, RefusalsLeaveEverythingAsItWas) {
  EXPECT_EQ(ReplaceFileWith(dir_.string(), "x", reason_), 5);
  EXPECT_NE(reason_.find("Is a directory"), std::string::npos) << reason_;

  EXPECT_EQ(ReplaceFileWith((dir_ / "no" / "such.bin").string(), "x", reason_), 2);
  EXPECT_NE(reason_.find("cannot create a temporary file in"), std::string::npos) << reason_;

  const fs::path locked = dir_ / "locked.bin";
  Write(locked, "keep");
  ::chmod(locked.c_str(), 0444);
  if (::geteuid() != 0) {  // root may write any file
    EXPECT_EQ(ReplaceFileWith(locked.string(), "x", reason_), 5);
    EXPECT_EQ(Read(locked), "keep");
  }
  ExpectOnly({"locked.bin"});
}

}  // namespace
}  // namespace velda
