// Reloading a changed file over the simulated emulator: staging reads a file as a load would
// and sends nothing; only the bytes that differ from the baseline go out; the sample sees a
// memory changed behind the program's back; a byte that read back wrong is sent again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "link/link.h"
#include "loaders/outcome_text.h"
#include "memtools/reload.h"
#include "os/file_watch.h"
#include "ports/simulated_port.h"
#include "support/faulty_port.h"
#include "support/records.h"

namespace velda {
namespace {

namespace fs = std::filesystem;
using test::Intel;

// Exercises staging and reloading of firmware files against an array that stands in for the
// emulator's memory. Test data is turned into file text, written to a temporary folder and passed
// to Reload, which works through a link and a port over that array; the outcome's counts, the
// array and the baseline are then checked against each other. Googletest builds a new fixture for
// each test, so every test starts with memory at 0xFF and an empty baseline. Within a test the
// baseline carries over from one reload to the next, so the order of the calls matters.
class ReloadTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velda-reload-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Copied after mkdtemp has replaced the X's in place, so it holds the real folder name.
    dir_ = pattern;
    settings_.FileType = IntelHexFile;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Every call overwrites the same file, so a later text replaces an earlier one. The temporary
  // stream closes at the end of its statement, so the bytes are in the file before the path is
  // returned.
  std::string Write(const std::string& text) {
    const std::string path = dir_ + "/fw";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }

  // 256 bytes at 0x100 in records of 16, value i * 3 + seed.
  static std::vector<std::uint8_t> Data(std::uint8_t seed) {
    std::vector<std::uint8_t> data(256);
    // The sum wraps at 256, and since 3 is odd the 256 values are all different. With seed 1,
    // offset 5 holds 16 and offset 255 holds 766 mod 256 = 254.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 3 + seed);
    return data;
  }
  // The size must be a multiple of 16, or the last record would read past the end of the data. An
  // end record closes the text.
  static std::string HexOf(const std::vector<std::uint8_t>& data) {
    std::string text;
    for (std::size_t at = 0; at < data.size(); at += 16)
      text += Intel(0, static_cast<std::uint16_t>(0x100 + at),
                    std::vector<std::uint8_t>(data.begin() + at, data.begin() + at + 16)) + "\n";
    return text + Intel(1, 0, {}) + "\n";
  }

  ReloadOutcome ReloadText(const std::string& text, ReloadKind kind = ReloadKind::Changes) {
    return Reload(link_, settings_, Write(text), 0, baseline_, kind);
  }

  std::string dir_;
  Settings settings_;
  std::vector<std::uint8_t> memory_ = std::vector<std::uint8_t>(kEmulatorSize, 0xFF);
  // Built on the address of memory_'s buffer, so memory_ must be declared first and must not be
  // resized afterwards.
  SimulatedPort port_{memory_.data()};
  Link link_{&port_};
  MemoryMap baseline_;
};

TEST_F(ReloadTest, StagingReadsAsALoadAndSendsNothing) {
  struct Case {
    const char* name;
    char type;
    std::uint16_t method;
    std::string text;
    bool usable;
    std::vector<std::string> messages;
    std::vector<std::pair<std::int32_t, std::uint8_t>> bytes;  // all of them
  };
  const Case cases[] = {
      {"overlapping records: the later byte, and said", IntelHexFile, All,
       Intel(0, 0x10, {1, 2}) + "\n" + Intel(0, 0x11, {9}) + "\n",
       true, {"00001 bytes overwrote earlier data of this file"}, {{0x10, 1}, {0x11, 9}}},
      {"beyond 1FFFF: said, the rest kept", MotorolaHexFile, All,
       test::SRec('2', 0x1FFFF, {5, 6}) + "\n",
       true, {"00001 bytes beyond 1FFFF not loaded"}, {{0x1FFFF, 5}}},
      {"a refused line", IntelHexFile, All, Intel(0, 0, {1}) + "\n:0100000002FF\n",
       false, {"Checksum error in line 2"}, {{0, 1}}},
      {"no data records", IntelHexFile, All, Intel(1, 0, {}) + "\n",
       false, {"No data records in file"}, {}},
      {"binary, odd positions", BinaryFile, Odd, "abcd", true, {}, {{0, 'b'}, {1, 'd'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.FileType = c.type;
    settings_.LoadMethod = c.method;
    const Settings before = settings_;
    const StagedFile staged = StageFile(settings_, Write(c.text), 0);
    EXPECT_EQ(staged.Usable(), c.usable);
    EXPECT_EQ(OutcomeLines(staged.outcome), c.messages);
    std::vector<std::pair<std::int32_t, std::uint8_t>> bytes;
    staged.bytes.ForEach([&](std::int32_t a, std::uint8_t v) { bytes.emplace_back(a, v); });
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(settings_.ViewAddress, before.ViewAddress);
  }
  EXPECT_EQ(std::count(memory_.begin(), memory_.end(), 0xFF), kEmulatorSize) << "staging sent";

  const StagedFile missing = StageFile(settings_, dir_ + "/none", 0);
  EXPECT_FALSE(missing.Usable());
  EXPECT_EQ(OutcomeLines(missing.outcome), std::vector<std::string>{"File Not Found"});
}

// A watch's change of a text file without its end record is held for further quiet times until
// the end record comes, or 2 s after the change began; a file whose loader wants no end record,
// or that cannot be sent anyway, is not held. The time is handed in: the loop stands for a
// watch waiting in steps of 10 ms, staging the file at each change it takes.
TEST_F(ReloadTest, AChangeWithoutItsEndRecordWaitsForItUpTo2s) {
  using std::chrono::milliseconds;
  const std::string hexData = Intel(0, 0x10, {1, 2}) + "\n";
  const std::string sData = test::SRec('2', 0x10, {1, 2}) + "\n";
  struct Case {
    const char* name;
    char type;
    std::string first;
    std::string rest;  // written behind first 300 ms after it; "" for never
    int takenAt;       // ms after the first part
    bool endRecordMissing;
  };
  const Case cases[] = {
      {"HEX, the end record comes", IntelHexFile, hexData, ":00000001FF\n", 400, false},
      {"HEX, it never comes", IntelHexFile, hexData, "", 2000, true},
      {"S-records, S8 comes", MotorolaHexFile, sData, "S804000000FB\n", 400, false},
      {"S-records, it never comes", MotorolaHexFile, sData, "", 2000, true},
      {"HEX whole at once", IntelHexFile, hexData + ":00000001FF\n", "", 100, false},
      {"binary", BinaryFile, "\x01\x02", "", 100, false},
      {"a refused line", IntelHexFile, ":zz\n", "", 100, false},
      {"no data records", IntelHexFile, Intel(5, 0, {0, 0, 0, 0}) + "\n", "", 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.FileType = c.type;
    const std::string path = Write("before\n");
    FileWatch watch(path);
    const FileWatch::Clock::time_point t0 = FileWatch::Clock::now();
    Write(c.first);
    int takenAt = -1;
    StagedFile staged;
    for (int ms = 0; ms <= 5000 && takenAt < 0; ms += 10) {
      if (ms == 300 && !c.rest.empty()) Write(c.first + c.rest);
      const auto now = t0 + milliseconds(ms);
      watch.Update(now);
      if (!watch.TakeChange(now)) continue;
      staged = StageFile(settings_, path, 0);
      if (!HoldForEndRecord(watch, staged, now)) takenAt = ms;
    }
    EXPECT_EQ(takenAt, c.takenAt);
    EXPECT_EQ(staged.EndRecordMissing(), c.endRecordMissing);
    watch.Update(t0 + milliseconds(6000));
    EXPECT_FALSE(watch.TakeChange(t0 + milliseconds(6000))) << "taken once";
  }
}

TEST_F(ReloadTest, OnlyWhatDiffersGoesOutAndABrokenFileKeepsTheBaseline) {
  std::vector<std::uint8_t> data = Data(1);
  ReloadOutcome first = ReloadText(HexOf(data));
  EXPECT_EQ(first.count.sent, 256u);
  EXPECT_EQ(baseline_.Count(), 256u);

  data[5] ^= 0xFF;
  data[200] ^= 0x01;
  std::string text = HexOf(data);
  text.insert(0, Intel(0, 0x50, {0xAB}) + "\n");  // a new address
  const ReloadOutcome second = ReloadText(text);
  EXPECT_FALSE(second.memoryChanged);
  // The two flipped bytes and the new one at 0x50 go out; the other 254 of the 257 staged bytes
  // match the baseline.
  EXPECT_EQ(second.count.sent, 3u);
  EXPECT_EQ(second.count.unchanged, 254u);
  EXPECT_EQ(memory_[0x50], 0xAB);
  EXPECT_EQ(memory_[0x105], data[5]);
  EXPECT_EQ(memory_[0x100 + 200], data[200]);

  // The good records before the bad line hold values that differ from the baseline, so sending
  // before the whole file is read would show in memory.
  const ReloadOutcome broken = ReloadText(HexOf(Data(9)) + ":zz\n");
  EXPECT_FALSE(broken.Sent());
  EXPECT_EQ(memory_[0x105], data[5]) << "a refused file sent";
  EXPECT_EQ(baseline_.Count(), 257u);
  // Nothing to send shows that the refused file left the baseline's values alone, not just their
  // number.
  EXPECT_EQ(ReloadText(text).count.sent, 0u);
}

TEST_F(ReloadTest, MemoryChangedOutsideIsSeenByTheSampleAndEverythingResent) {
  const std::vector<std::uint8_t> data = Data(2);
  ReloadText(HexOf(data));
  // A power cycle: the emulator is erased, velda did not see it.
  std::fill(memory_.begin(), memory_.end(), 0xFF);
  std::vector<std::uint8_t> changed = data;
  changed[0] ^= 0x40;
  bool told = false;
  const ReloadOutcome reload = Reload(link_, settings_, Write(HexOf(changed)), 0, baseline_,
                                      ReloadKind::Changes, [&](bool memoryChanged) {
                                        EXPECT_TRUE(memoryChanged);
                                        told = true;
                                      });
  EXPECT_TRUE(reload.memoryChanged);
  EXPECT_TRUE(told);
  // The file differs from the baseline in one byte, so a plain comparison would send 1. All 256 go
  // out because the baseline no longer describes the memory.
  EXPECT_EQ(reload.count.sent, 256u);
  EXPECT_TRUE(std::equal(changed.begin(), changed.end(), memory_.begin() + 0x100));

  // Asked for: all of it again, without the sample's reads.
  test::FaultyPort counting(port_, 1);
  Link counted(&counting);
  const ReloadOutcome full =
      Reload(counted, settings_, Write(HexOf(changed)), 0, baseline_, ReloadKind::Full);
  // The baseline already equals this file, so the count comes from the kind asked for and not from
  // any difference.
  EXPECT_EQ(full.count.sent, 256u);
  EXPECT_EQ(counting.Reads(), 0u);
}

TEST_F(ReloadTest, TheSampleIsSpreadAndIncludesBytesAboutToBeSkipped) {
  struct Case {
    const char* name;
    int held;     // baseline addresses 0, 7, 14, ...
    int skipped;  // of them, the first `skipped` hold the staged value
    std::size_t size;
  };
  for (const Case c : {Case{"many", 1000, 900, 16}, Case{"few skipped", 1000, 3, 16},
                       Case{"none skipped", 1000, 0, 16}, Case{"a small baseline", 5, 5, 5},
                       Case{"empty", 0, 0, 0}}) {
    SCOPED_TRACE(c.name);
    MemoryMap baseline, staged;
    for (int i = 0; i < c.held; ++i) {
      baseline.Set(i * 7, 0x11);
      // Equal values make an address one that a reload would skip; 0x22 makes it one that would be
      // sent.
      staged.Set(i * 7, i < c.skipped ? 0x11 : 0x22);
    }
    const std::vector<std::int32_t> sample = SampleAddresses(baseline, staged);
    EXPECT_EQ(sample.size(), c.size);
    EXPECT_TRUE(std::is_sorted(sample.begin(), sample.end()));
    // Finds duplicates only because the sample is sorted, which puts equal addresses side by side.
    EXPECT_EQ(std::adjacent_find(sample.begin(), sample.end()), sample.end()) << "twice";
    std::size_t amongSkipped = 0;
    for (const std::int32_t a : sample) {
      EXPECT_TRUE(baseline.Has(a)) << a;
      // Address i * 7 is below skipped * 7 exactly when i < skipped: with 3 skipped, 0, 7 and 14
      // count and 21 does not.
      amongSkipped += a < c.skipped * 7;
    }
    // All the skipped ones when there are few; at least half the sample otherwise.
    EXPECT_GE(amongSkipped, std::min<std::size_t>(c.skipped, std::min(c.size, kSampleSize / 2)));
    if (c.held == 1000) {
      // Spread: the skipped half over the skipped range, the rest over the whole baseline.
      EXPECT_GT(sample.back(), 500 * 7);
    }
  }
}

TEST_F(ReloadTest, ABytesThatReadsBackWrongLeavesTheBaselineAndGoesAgain) {
  settings_.Verify = true;
  test::FaultyPort faulty(port_, 7);
  Link link(&faulty);
  const std::vector<std::uint8_t> data = Data(3);
  faulty.CorruptWrite(40);  // the 41st byte sent: address 0x128
  const std::string path = Write(HexOf(data));
  const ReloadOutcome first = Reload(link, settings_, path, 0, baseline_, ReloadKind::Changes);
  EXPECT_EQ(first.count.mismatched, 1u);
  EXPECT_EQ(first.count.firstMismatch, 0x128);
  // Leaving the address out of the baseline is what makes the next reload treat the byte as still
  // to be sent.
  EXPECT_FALSE(baseline_.Has(0x128));

  const ReloadOutcome again = Reload(link, settings_, path, 0, baseline_, ReloadKind::Changes);
  // The sample is drawn from baseline addresses, so the wrong byte at 0x128 is not taken for an
  // outside change, which would resend all 256.
  EXPECT_FALSE(again.memoryChanged);
  EXPECT_EQ(again.count.sent, 1u);
  EXPECT_EQ(again.count.mismatched, 0u);
  EXPECT_EQ(memory_[0x128], data[0x28]);
}

TEST_F(ReloadTest, TheFirstLoadsSinkRecordsWhatReachedTheEmulator) {
  settings_.Verify = true;
  test::FaultyPort faulty(port_, 3);
  Link link(&faulty);
  BaselineSink sink(link, true, baseline_);
  faulty.CorruptWrite(1);
  // Take gets the value first and then the address. Writes count from 0, so this one arrives
  // intact and the next, to 0x11, is corrupted.
  EXPECT_TRUE(sink.Take(0x12, 0x10));
  EXPECT_FALSE(sink.Take(0x34, 0x11));
  EXPECT_TRUE(baseline_.Has(0x10));
  EXPECT_EQ(baseline_.At(0x10), 0x12);
  EXPECT_FALSE(baseline_.Has(0x11));
  EXPECT_EQ(memory_[0x10], 0x12);
}

}  // namespace
}  // namespace velda
