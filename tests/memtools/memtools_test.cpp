// Filling, saving and checksumming emulator ranges over the simulated emulator, without a screen.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/settings.h"
#include "memtools/checksum.h"
#include "memtools/fill_range.h"
#include "memtools/save_range.h"
#include "ports/simulated_port.h"
#include "support/recording_port.h"

namespace velda {
namespace {

namespace fs = std::filesystem;

// A simulated emulator behind a port that records the steps sent to it, with a folder for saved
// files. Each member takes the address of the one before it, and members are built in the order of
// declaration, so `memory`, `device`, `port` and `link` must stay in this order.
class MemtoolsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The i >> 8 term makes neighbouring pages differ. With i * 7 alone every 256 bytes would
    // repeat, as 7 x 256 has a low byte of 0, and a save from the wrong page could pass. Here
    // address 0 holds 00 and address 100 holds 01.
    for (std::size_t i = 0; i < memory.size(); ++i)
      memory[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    std::string pattern = (fs::temp_directory_path() / "velda-mem-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // What a saved file should hold. The slice must lie inside `memory`, as nothing checks it.
  std::vector<std::uint8_t> Memory(std::int32_t start, std::size_t count) {
    return {memory.begin() + start, memory.begin() + start + static_cast<std::ptrdiff_t>(count)};
  }

  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kEmulatorSize);
  SimulatedPort device{memory.data()};
  test::RecordingPort port{&device};
  Link link{&port};
  fs::path dir_;
};

// Records the blocks it is handed; accepts at most `room` bytes in all.
class BlockLog : public SaveFile {
 public:
  explicit BlockLog(std::size_t room = SIZE_MAX) : room_(room) {}
  ResultCode Probe(const std::string&) override { return 2; }
  ResultCode Create(std::uint64_t) override { return kResultOk; }
  std::size_t Write(const std::uint8_t* data, std::size_t size, ResultCode& code) override {
    code = kResultOk;
    const std::size_t n = std::min(size, room_);
    room_ -= n;
    sizes.push_back(size);
    bytes.insert(bytes.end(), data, data + n);
    return n;
  }
  ResultCode Close() override { return kResultOk; }
  void Discard() override {}

  std::vector<std::size_t> sizes;
  std::vector<std::uint8_t> bytes;

 private:
  std::size_t room_;
};

TEST_F(MemtoolsTest, FillWritesTheRangeInclusiveAscendingAndNothingElse) {
  // Both ends belong to the range, so 5 to 5 is one byte. A start above the end is an empty range.
  const struct {
    std::int32_t start, end;
    std::int64_t count;
  } cases[] = {
      {0x100, 0x1FF, 256}, {5, 5, 1}, {0x300, 0x200, 0}, {0x1FFFE, 0x1FFFF, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.start << "-" << c.end);
    // Cleared to a value other than the fill byte, so each 55 found later was written by this
    // case.
    std::fill(memory.begin(), memory.end(), 0xFF);
    // Drops the steps of the case before, or Runs() would count them too.
    port.Clear();
    std::vector<std::int64_t> seen;
    // The callback gets the number of bytes written so far, from 1 up to the count, and is not
    // called for an empty range.
    EXPECT_EQ(FillRange(link, c.start, c.end, 0x55, [&](std::int64_t n) { seen.push_back(n); }),
              c.count);
    ASSERT_EQ(static_cast<std::int64_t>(seen.size()), c.count);
    for (std::int64_t i = 0; i < c.count; ++i) EXPECT_EQ(seen[i], i + 1);
    // As many 55s in the whole memory as the range is long, and one at each address of the range,
    // leaves none outside it.
    EXPECT_EQ(std::count(memory.begin(), memory.end(), 0x55), c.count);
    for (std::int64_t i = 0; i < c.count; ++i)
      EXPECT_EQ(memory[c.start + i], 0x55) << "at " << std::hex << c.start + i;
    // One write sequence per byte, in ascending order.
    ASSERT_EQ(static_cast<std::int64_t>(port.Runs()), c.count);
    for (std::int64_t i = 0; i < c.count; ++i) {
      const WriteSequence expected = BuildWriteSequence(0x55, c.start + static_cast<int>(i));
      const std::vector<PortStep> steps = port.RunSteps(i);
      // The form with both end iterators also compares the lengths, so a missing or extra step
      // fails.
      EXPECT_TRUE(std::equal(steps.begin(), steps.end(), expected.begin(), expected.end()));
    }
  }
}

TEST_F(MemtoolsTest, SaveWritesBlocksOf512) {
  // 0 to 200 is 513 bytes because the end is included, hence a second block of one byte. The whole
  // memory makes 256 blocks of 512, and an empty range writes no block.
  const struct {
    std::int32_t start, end;
    std::vector<std::size_t> blocks;
  } cases[] = {
      {0, 0x1FF, {512}},
      {0, 0x200, {512, 1}},
      {0x1234, 0x1234, {1}},
      {0, MaxAddress, std::vector<std::size_t>(256, 512)},
      {0x300, 0x200, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.start << "-" << c.end);
    BlockLog log;
    const SaveOutcome outcome = SaveRange(link, c.start, c.end, log);
    EXPECT_EQ(outcome.code, kResultOk);
    EXPECT_EQ(log.sizes, c.blocks);
    // The comparison comes first because for 300 to 200 the difference plus one is negative and
    // would turn into a huge size_t.
    const std::size_t count = c.start <= c.end ? static_cast<std::size_t>(c.end - c.start + 1) : 0;
    EXPECT_EQ(outcome.written, count);
    EXPECT_EQ(log.bytes, Memory(c.start, count));
  }
}

// The range has 4096 bytes, or eight blocks. The second finds 700 - 512 = 188 bytes of room, and
// the save must stop there and report 700.
TEST_F(MemtoolsTest, ShortBlockStopsTheSaveAndCountsWhatWasWritten) {
  BlockLog log(700);
  const SaveOutcome outcome = SaveRange(link, 0, 0xFFF, log);
  EXPECT_EQ(outcome.code, 101);  // a short write with no reason is a full disk
  EXPECT_EQ(outcome.written, 700u);
  EXPECT_EQ(log.sizes, (std::vector<std::size_t>{512, 512}));  // nothing after the short one
}

TEST_F(MemtoolsTest, SaveToAPathCreatesThePlainImage) {
  const fs::path out = dir_ / "image.bin";
  // Longer than the 32 bytes saved over it, so a file that was not cut would show the old tail.
  std::ofstream(out) << "older and longer content than the new file will hold";
  const SaveOutcome outcome = SaveRange(link, 0x10, 0x2F, out.string());
  EXPECT_EQ(outcome.code, kResultOk);
  EXPECT_EQ(outcome.written, 0x20u);
  EXPECT_EQ(FileBytes(out), Memory(0x10, 0x20));

  // The folder does not exist, so the file cannot be created: code 2 and nothing written.
  const SaveOutcome refused = SaveRange(link, 0, 1, (dir_ / "no" / "such.bin").string());
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.written, 0u);
}

// A file-size limit makes the disk full for real: the write that crosses it is short, the next
// fails with EFBIG. The file the save was to replace keeps what it held; a new one is not made.
TEST_F(MemtoolsTest, FullDiskLeavesWhatThePathHeld) {
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "an existing file" : "a new file");
    const fs::path out = dir_ / "partial.bin";
    fs::remove(out);
    if (existing) std::ofstream(out) << "old content";
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{1000, 1000};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      const SaveOutcome outcome = SaveRange(link, 0, 0x1FFF, out.string());
      const std::uint64_t report[2] = {outcome.written, outcome.code};
      (void)!::write(pipeFds[1], report, sizeof report);
      ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::uint64_t report[2] = {};
    ASSERT_EQ(::read(pipeFds[0], report, sizeof report), static_cast<ssize_t>(sizeof report));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(report[0], 1000u);
    EXPECT_EQ(report[1], 101u);
    if (existing)
      EXPECT_EQ(FileBytes(out), (std::vector<std::uint8_t>{'o', 'l', 'd', ' ', 'c', 'o', 'n', 't',
                                                           'e', 'n', 't'}));
    else
      EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()),
              existing ? 1 : 0);
  }
}

// FindExistingName gives back the name as it is spelled on disk, or "" if there is none.
TEST_F(MemtoolsTest, ExistingNamesAreFoundWhateverTheirCase) {
  std::ofstream(dir_ / "Rom.Bin") << "x";
  std::ofstream(dir_ / "EXACT.BIN") << "x";
  const std::string d = dir_.string() + "/";
  EXPECT_EQ(FindExistingName(d + "ROM.BIN"), d + "Rom.Bin");
  EXPECT_EQ(FindExistingName(d + "exact.bin"), d + "EXACT.BIN");
  EXPECT_EQ(FindExistingName(d + "new.bin"), "");

  DiskSaveFile file;
  // Probe takes over the spelling found on disk, so a save to rom.bin goes to the existing Rom.Bin
  // and does not make a second file beside it.
  EXPECT_EQ(file.Probe(d + "rom.bin"), kResultOk);
  EXPECT_EQ(file.Path(), d + "Rom.Bin");
  EXPECT_EQ(file.Probe(d + "new.bin"), 2);
  EXPECT_EQ(file.Path(), d + "new.bin");  // created under the name as typed
}

TEST(Checksum, SumAndCrc32) {
  const std::string check = "123456789";  // CRC-32's check value: CBF43926
  const auto text = [](const std::string& bytes) {
    return ChecksumText(
        ChecksumOf(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  };
  EXPECT_EQ(text(check), "Sum 01DD  CRC-32 CBF43926");
  EXPECT_EQ(text(""), "Sum 0000  CRC-32 00000000");
  // The sum keeps its low 16 bits: 300 x FF = 12AD4.
  EXPECT_EQ(text(std::string(300, '\xFF')).substr(0, 8), "Sum 2AD4");
}

}  // namespace
}  // namespace velda
