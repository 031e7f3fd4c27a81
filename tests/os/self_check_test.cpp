/*
 * Checks that stamping a program file adds a 16-byte trailer and that a later check tells an
 * unchanged file from an altered one. Each test starts with a fresh folder holding one unstamped
 * file of fixed pseudo-random bytes. Typically a test stamps that file, changes it on disk, then
 * compares the verdict and the reason. A file with no trailer at its end passes with an empty
 * reason, so a pass alone does not prove that a checksum matched.
 */
#include "os/self_check.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace velda {
namespace {

namespace fs = std::filesystem;

// Eight bytes of magic, then the CRC-32 at offset 8 and the body's length at offset 12, four bytes
// each and low byte first.
constexpr std::size_t kTrailer = 16;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Spit(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Goes from the highest byte down, so the bytes 39 30 00 00 (hex) give 0x3039, which is 12345. The
// cast keeps a byte of 0x80 or more from being sign-extended over the bytes already gathered. At
// least four bytes must follow from at.
std::uint32_t Le32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

class SelfCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "velda-check-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    // Larger than one read chunk, so the checksum runs over several.
    original_.resize(2 * 1024 * 1024 + 12345);
    std::uint32_t x = 12345;
    // The seed is fixed, so a failure repeats with the same bytes. The top byte is taken because
    // the low bits of such a generator repeat after few steps.
    for (char& c : original_) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 24);
    }
    file_ = dir_ / "prog";
    Spit(file_, original_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Stamp(const fs::path& path) {
    std::string reason;
    ASSERT_TRUE(StampExecutable(path.string(), reason)) << reason;
  }
  bool Check(const fs::path& path, std::string& reason) {
    return CheckExecutable(path.string(), reason);
  }
  void FlipByte(std::size_t at) {
    std::string s = Slurp(file_);
    ASSERT_LT(at, s.size());
    s[at] = static_cast<char>(s[at] ^ 0x01);
    Spit(file_, s);
  }

  fs::path dir_, file_;
  std::string original_;
};

TEST_F(SelfCheckTest, StampAppendsTrailerThatChecks) {
  Stamp(file_);
  const std::string s = Slurp(file_);
  ASSERT_EQ(s.size(), original_.size() + kTrailer);
  EXPECT_EQ(s.substr(0, original_.size()), original_) << "stamping changed the content";
  EXPECT_EQ(s.substr(original_.size(), 8), "VELDA-CK");
  const auto* bytes = reinterpret_cast<const Bytef*>(original_.data());
  EXPECT_EQ(Le32(s, original_.size() + 8),
            static_cast<std::uint32_t>(crc32(0L, bytes, static_cast<uInt>(original_.size()))));
  EXPECT_EQ(Le32(s, original_.size() + 12), original_.size());
  std::string reason = "stale";
  EXPECT_TRUE(Check(file_, reason)) << reason;
  EXPECT_TRUE(reason.empty());
}

TEST_F(SelfCheckTest, AnyFlippedByteIsFound) {
  Stamp(file_);
  const std::string stamped = Slurp(file_);
  const std::size_t n = original_.size();
  // Covers both ends of the body, magic, CRC and length, and both sides of the 1 MiB mark. The
  // body has 2109497 bytes, so a flip at n + 12 makes the stored length 2109496, and one at n + 15
  // adds 16777216 to it. Both must be told as a wrong length, not a wrong checksum.
  const struct {
    std::size_t at;
    const char* reason;
  } cases[] = {
      {0, "executable has been altered (checksum mismatch)"},
      {n / 2, "executable has been altered (checksum mismatch)"},
      {(1u << 20) - 1, "executable has been altered (checksum mismatch)"},
      {1u << 20, "executable has been altered (checksum mismatch)"},
      {n - 1, "executable has been altered (checksum mismatch)"},
      {n, ""},      // magic: no trailer, as after a strip
      {n + 7, ""},  // magic
      {n + 8, "executable has been altered (checksum mismatch)"},  // stored CRC
      {n + 11, "executable has been altered (checksum mismatch)"},
      {n + 12, "executable has been altered (length mismatch)"},  // stored length
      {n + 15, "executable has been altered (length mismatch)"},
  };
  for (const auto& c : cases) {
    // Starts again from the stamped bytes, so that each case has exactly one altered byte.
    Spit(file_, stamped);
    FlipByte(c.at);
    std::string reason = "stale";
    EXPECT_EQ(Check(file_, reason), *c.reason == '\0') << "byte " << c.at;
    EXPECT_EQ(reason, c.reason) << "byte " << c.at;
  }
}

// A cut or an addition at the end leaves no trailer where one is looked for: such a file is taken
// for one a packager stripped. A trailer found at the end must match the length before it.
TEST_F(SelfCheckTest, CutOrExtendedFilesHaveNoTrailerOrAWrongOne) {
  Stamp(file_);
  const std::string stamped = Slurp(file_);
  // Cutting 8 bytes leaves the magic last in the file, but not 16 bytes from its end, where it
  // counts. Cutting 16 gives back the unstamped body, and the last cut leaves just 3 bytes.
  for (const std::size_t cut : {std::size_t{1}, std::size_t{8}, std::size_t{16}, std::size_t{17},
                                stamped.size() / 2, stamped.size() - 3}) {
    Spit(file_, stamped.substr(0, stamped.size() - cut));
    std::string reason = "stale";
    EXPECT_TRUE(Check(file_, reason)) << "cut " << cut;
    EXPECT_EQ(reason, "") << "cut " << cut;
  }
  // Something appended after the trailer hides it.
  Spit(file_, stamped + "x");
  std::string reason;
  EXPECT_TRUE(Check(file_, reason));
  EXPECT_EQ(reason, "");
  // A stamped file followed by a copy of its own trailer has the wrong length.
  Spit(file_, stamped + stamped.substr(stamped.size() - kTrailer));
  // The last trailer still says 2109497 bytes, but with the first trailer 2109513 now stand before
  // it.
  EXPECT_FALSE(Check(file_, reason));
  EXPECT_EQ(reason, "executable has been altered (length mismatch)");
}

// A packager's strip takes the trailer with it; such a file runs.
TEST_F(SelfCheckTest, UnstampedFilesPass) {
  std::string reason = "stale";
  EXPECT_TRUE(Check(file_, reason));
  EXPECT_EQ(reason, "");
  // None of these reaches 16 bytes, the longest falling short by one, and the bare magic is not
  // taken for a trailer.
  for (const std::string& content : {std::string(), std::string("short"), std::string(15, 'x'),
                                    std::string("VELDA-CK")}) {
    Spit(file_, content);
    reason = "stale";
    EXPECT_TRUE(Check(file_, reason)) << content.size() << " bytes";
    EXPECT_EQ(reason, "");
  }
}

TEST_F(SelfCheckTest, MissingOrOddFileFailsWithReason) {
  std::string reason;
  EXPECT_FALSE(Check(dir_ / "none", reason));
  EXPECT_NE(reason.find((dir_ / "none").string()), std::string::npos) << reason;
  EXPECT_EQ(reason.find('\n'), std::string::npos) << "one line";
  EXPECT_FALSE(Check(dir_, reason));
  EXPECT_FALSE(reason.empty());

  EXPECT_FALSE(StampExecutable((dir_ / "none").string(), reason));
  EXPECT_NE(reason.find("none"), std::string::npos) << reason;
  EXPECT_FALSE(StampExecutable(dir_.string(), reason));
  EXPECT_FALSE(reason.empty());
}

TEST_F(SelfCheckTest, StampingTwiceGivesTheSameFile) {
  Stamp(file_);
  const std::string once = Slurp(file_);
  Stamp(file_);
  // Equal only if the second stamp leaves the first trailer out of the checksum and the length.
  // The plain comparison keeps a failure from printing two megabytes.
  EXPECT_TRUE(Slurp(file_) == once);
}

TEST_F(SelfCheckTest, RestampReplacesTheTrailer) {
  Stamp(file_);
  FlipByte(100);  // a rebuild changed the body
  Stamp(file_);
  const std::string s = Slurp(file_);
  EXPECT_EQ(s.size(), original_.size() + kTrailer) << "a second trailer was appended";
  std::string reason;
  EXPECT_TRUE(Check(file_, reason)) << reason;
}

TEST_F(SelfCheckTest, EmptyFileCanBeStamped) {
  Spit(file_, "");
  Stamp(file_);
  EXPECT_EQ(fs::file_size(file_), kTrailer);
  std::string reason;
  EXPECT_TRUE(Check(file_, reason)) << reason;
}

TEST_F(SelfCheckTest, StampKeepsModeAndLeavesNoTemporaryFile) {
  // An uncommon mode, so that a file made anew with default permissions would not match by chance.
  ASSERT_EQ(::chmod(file_.c_str(), 0751), 0);
  Stamp(file_);
  struct stat st{};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(SelfCheckTest, StampThroughSymlinkStampsTheTarget) {
  const fs::path link = dir_ / "link";
  fs::create_symlink(file_, link);
  Stamp(link);
  EXPECT_TRUE(fs::is_symlink(link));
  std::string reason;
  EXPECT_TRUE(Check(file_, reason)) << reason;
  EXPECT_TRUE(Check(link, reason)) << reason;
}

TEST_F(SelfCheckTest, StampedProgramStillRuns) {
  const fs::path tool = fs::exists("/bin/true") ? "/bin/true" : "/usr/bin/true";
  if (!fs::exists(tool)) GTEST_SKIP() << "no true program";
  const fs::path copy = dir_ / "true";
  fs::copy_file(tool, copy);
  fs::permissions(copy, fs::perms::owner_all);
  Stamp(copy);
  std::string reason;
  ASSERT_TRUE(Check(copy, reason)) << reason;
  // An exit status of 0 shows that the bytes added at the end do not stop the system from loading
  // the program.
  const int status = std::system(copy.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace velda
