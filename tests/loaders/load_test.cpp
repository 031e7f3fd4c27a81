// The three loaders end to end: a real file, the full-screen console over VideoMemory, and the
// link over the simulated emulator's 128 KB memory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "link/link.h"
#include "loaders/address_set.h"
#include "loaders/loaders.h"
#include "loaders/outcome_text.h"
#include "loaders/screen_progress.h"
#include "screen/full_screen_console.h"
#include "ports/simulated_port.h"
#include "screen/text_screen.h"
#include "screen/video_memory.h"
#include "support/faulty_port.h"
#include "support/golden_screen.h"
#include "support/records.h"
#include "support/recording_port.h"
#include "support/recording_renderer.h"
#include "support/scripted_keys.h"

namespace velda {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kNormal = 0x07;
constexpr std::uint8_t kBlinking = 0x87;
const std::string kComplete = " Loading...  complete       ";

using test::ExpectAttrs;
using test::ExpectScreen;
using test::Hex;
using test::Intel;
using test::SRec;

// Attribute letters of the golden screens: the progress text plain, or a message blinking.
const test::AttrLegend kAttrs{{'n', kNormal}, {'b', kBlinking}};
std::string Cells(int n, char letter) { return std::string(n, letter); }

Bytes Pattern(std::size_t n, std::uint8_t seed = 0x5A) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 37 + (i >> 8));
  return b;
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Calls a hook at the first register access: lets a test look at the screen mid-load.
class ProbePort : public ParallelPort {
 public:
  ProbePort(ParallelPort& inner, std::function<void()> hook) : inner_(inner), hook_(hook) {}
  void Run(std::span<const PortStep> steps, std::uint8_t* status) override {
    if (hook_) std::exchange(hook_, nullptr)();
    inner_.Run(steps, status);
  }
  std::string Describe() const override { return inner_.Describe(); }

 private:
  ParallelPort& inner_;
  std::function<void()> hook_;
};

std::vector<PortStep> WriteOf(std::uint8_t value, std::int32_t address) {
  const WriteSequence s = BuildWriteSequence(value, address);
  return {s.begin(), s.end()};
}
std::vector<PortStep> ReadOf(std::int32_t address) {
  const ReadSequence s = BuildReadSequence(address);
  return {s.begin(), s.end()};
}

// Each Run call of the log as one sequence, to compare with the sequences the link builds.
std::vector<std::vector<PortStep>> Sequences(const test::RecordingPort& log) {
  std::vector<std::vector<PortStep>> runs;
  for (std::size_t n = 0; n < log.Runs(); ++n) runs.push_back(log.RunSteps(n));
  return runs;
}

class LoadTest : public ::testing::Test {
 protected:
  LoadTest() {
    char pattern[] = "/tmp/velda-loaders-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = made;
  }
  ~LoadTest() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string File(std::string_view contents, const std::string& name = "load.dat") {
    const std::string path = dir_ + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return path;
  }
  std::string Missing() const { return dir_ + "/no-such-file.hex"; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void ExpectCursor(int col, int row) const {
    EXPECT_EQ(screen.WhereX(), col);
    EXPECT_EQ(screen.WhereY(), row);
    EXPECT_EQ(console.CursorCol(), col - 1);
    EXPECT_EQ(console.CursorRow(), row - 1);
  }
  void ExpectMemory(std::int32_t at, const Bytes& bytes) const {
    for (std::size_t i = 0; i < bytes.size(); ++i)
      ASSERT_EQ(memory[at + i], bytes[i]) << "at " << std::hex << at + i;
  }
  void ExpectErased(std::int32_t from, std::int32_t to) const {
    for (std::int32_t a = from; a <= to; ++a) ASSERT_EQ(memory[a], 0xFF) << "at " << std::hex << a;
  }

  VideoMemory video;
  ScriptedKeys keys;
  FullScreenConsole console{video, keys};
  TextScreen screen{console};
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kEmulatorSize, 0xFF);
  SimulatedPort device{memory.data()};
  // Counts the sequences; arms no fault unless a test asks.
  test::FaultyPort port{device, 1};
  Link link{&port};
  Settings settings;
  ScreenLoadProgress shown{screen};
  LoadWorld world{settings, shown, link};

 private:
  std::string dir_;
};

// ---- Binary -----------------------------------------------------------------------------

struct MethodCase {
  const char* name;
  std::uint16_t method;
  Bytes file;
  Bytes loaded;  // at 0x100 upwards, nothing after
};

class BinaryMethod : public LoadTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(BinaryMethod, LoadsTheSelectedBytesPacked) {
  const MethodCase& c = GetParam();
  settings.LoadMethod = c.method;
  const LoadOutcome out = LoadBinary(world, File(Text(c.file)), 0x100);

  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.stop, LoadStop::None);
  EXPECT_EQ(out.bytesBeyond, 0u);
  ExpectMemory(0x100, c.loaded);
  ExpectErased(0x100 + static_cast<std::int32_t>(c.loaded.size()), 0x1FF);
  ExpectErased(0, 0xFF);
  EXPECT_EQ(port.Writes(), c.loaded.size());
  EXPECT_EQ(settings.ViewAddress, 0x100);
  EXPECT_TRUE(settings.RedrawView);
  EXPECT_EQ(console.Bells(), 1);
}

const Bytes k5 = {0x11, 0x22, 0x33, 0x44, 0x55};

INSTANTIATE_TEST_SUITE_P(
    Files, BinaryMethod,
    ::testing::Values(MethodCase{"All5", All, k5, k5},
                      MethodCase{"Odd5", Odd, k5, {0x22, 0x44}},
                      MethodCase{"Even5", Even, k5, {0x11, 0x33, 0x55}},
                      MethodCase{"OneByteOdd", Odd, {0x11}, {}},
                      MethodCase{"OneByteEven", Even, {0x11}, {0x11}},
                      MethodCase{"OneByteAll", All, {0x11}, {0x11}},
                      MethodCase{"EmptyAll", All, {}, {}},
                      MethodCase{"EmptyOdd", Odd, {}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// Positions count on across the 512-byte blocks: byte 512 is even.
TEST_F(LoadTest, BinaryOddAndEvenFollowFilePositionsAcrossBlocks) {
  const Bytes file = Pattern(1030);
  const std::string path = File(Text(file));
  for (std::uint16_t method : {Odd, Even, All}) {
    SCOPED_TRACE(method);
    std::fill(memory.begin(), memory.end(), 0xFF);
    settings.LoadMethod = method;
    ASSERT_EQ(LoadBinary(world, path, 0x2000).result, 0);
    Bytes expected;
    for (std::size_t i = 0; i < file.size(); ++i)
      if (method == All || (i % 2 == 1) == (method == Odd)) expected.push_back(file[i]);
    ExpectMemory(0x2000, expected);
    ExpectErased(0x2000 + static_cast<std::int32_t>(expected.size()), 0x2FFF);
  }
  // The first byte of the second block, and its neighbours.
  settings.LoadMethod = Even;
  std::fill(memory.begin(), memory.end(), 0xFF);
  LoadBinary(world, path, 0);
  EXPECT_EQ(memory[255], file[510]);
  EXPECT_EQ(memory[256], file[512]);
  settings.LoadMethod = Odd;
  LoadBinary(world, path, 0);
  EXPECT_EQ(memory[255], file[511]);
  EXPECT_EQ(memory[256], file[513]);
}

TEST_F(LoadTest, BinaryBlinksWhileLoadingAndLeavesTheCursorBehindTheText) {
  screen.SetTextAttr(0x1E);
  screen.Write("previous text");
  VideoMemory midLoad;
  ProbePort probe(port, [&] { midLoad = video; });
  link.SetPort(&probe);

  ASSERT_EQ(LoadBinary(world, File("abc"), 0).result, 0);

  // The blink bit on the caller's colours.
  ExpectAttrs(midLoad, {.y = 2, .width = 11}, {{'B', 0x9E}}, {Cells(11, 'B')});
  ExpectScreen(video, {"previous text", " Loading..."});
  ExpectAttrs(video, {.y = 2, .width = 11}, {{'c', 0x1E}}, {Cells(11, 'c')});
  EXPECT_EQ(screen.TextAttr(), 0x1E);
  ExpectCursor(12, 2);
  EXPECT_EQ(console.Bells(), 1);
}

// A real port takes many seconds for a large file: the progress text must be on the screen
// before the first byte goes out, not only when the load is over.
TEST_F(LoadTest, ProgressIsShownBeforeTheFirstByteGoesOut) {
  const std::string hex = File(Intel(0, 0, Pattern(4)) + "\n", "p.hex");
  const std::string srec = File(SRec('1', 0, Pattern(4)) + "\n", "p.s19");
  const std::string bin = File("abc", "p.bin");
  for (auto [loader, path] : {std::pair<Loader, std::string>{LoadBinary, bin}, {LoadIntelHex, hex},
                              {LoadMotorolaHex, srec}}) {
    SCOPED_TRACE(path);
    screen.ClrScr();
    test::RecordingRenderer renderer;
    console.SetRenderer(&renderer);
    std::size_t rendersBeforeFirstByte = 0;
    ProbePort probe(port, [&] { rendersBeforeFirstByte = renderer.Renders(); });
    link.SetPort(&probe);
    ASSERT_EQ(loader(world, path, 0).result, 0);
    ASSERT_GE(rendersBeforeFirstByte, 1u);
    ExpectScreen(renderer.At(rendersBeforeFirstByte - 1).video, {.y = 2}, {" Loading..."});
    link.SetPort(&port);
    console.SetRenderer(nullptr);
  }
}

TEST_F(LoadTest, ProgressTextStaysOnTheRowItWasWrittenToAfterAScroll) {
  screen.GotoXY(1, 25);
  screen.Write("bottom");
  ASSERT_EQ(LoadBinary(world, File(Text(Pattern(20))), 0).result, 0);
  ExpectScreen(video, {.y = 24}, {"bottom", " Loading..."});
  ExpectAttrs(video, {.y = 25, .width = 11}, kAttrs, {Cells(11, 'n')});
  ExpectCursor(12, 25);
}

TEST_F(LoadTest, BinaryMissingFileTouchesNothing) {
  screen.Write("keep");
  VideoMemory before = video;
  settings.ViewAddress = 0x1234;
  settings.RedrawView = false;

  const LoadOutcome out = LoadBinary(world, Missing(), 0);

  EXPECT_EQ(out.result, 2);
  EXPECT_EQ(video.Cells(), before.Cells());
  ExpectCursor(5, 1);
  EXPECT_EQ(console.Bells(), 0);
  EXPECT_EQ(settings.ViewAddress, 0x1234);
  EXPECT_FALSE(settings.RedrawView);
  EXPECT_EQ(port.Writes() + port.Reads(), 0u);
}

TEST_F(LoadTest, BinaryDirectoryIsRefusedAtOpen) {
  const LoadOutcome out = LoadBinary(world, std::filesystem::temp_directory_path().string(), 0);
  EXPECT_EQ(out.result, 5);
  ExpectScreen(video, {});
}

struct BeyondCase {
  const char* name;
  std::int32_t offset;
  std::uint16_t method;
  std::size_t fileSize;
  std::size_t loaded;       // bytes that reach the device
  std::int32_t firstAt;     // where the first of them lands
  std::size_t firstFromFile;  // file position of that byte
  const char* message;      // row 3, or "" for none
};

class BinaryBeyond : public LoadTest, public ::testing::WithParamInterface<BeyondCase> {};

TEST_P(BinaryBeyond, BytesAbove1FFFFAreCountedNotSent) {
  const BeyondCase& c = GetParam();
  settings.LoadMethod = c.method;
  const Bytes file = Pattern(c.fileSize);
  const LoadOutcome out = LoadBinary(world, File(Text(file)), c.offset);

  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(port.Writes(), c.loaded);
  const std::size_t selected = c.method == All    ? c.fileSize
                               : c.method == Even ? (c.fileSize + 1) / 2
                                                  : c.fileSize / 2;
  EXPECT_EQ(out.bytesBeyond, selected - c.loaded);
  EXPECT_EQ(out.bytesOverwritten, 0u);  // its addresses only grow: nothing folds back
  const std::size_t step = c.method == All ? 1 : 2;
  for (std::size_t k = 0; k < c.loaded; ++k)
    ASSERT_EQ(memory[c.firstAt + k], file[c.firstFromFile + k * step]) << k;
  EXPECT_EQ(settings.ViewAddress, c.offset);
  ExpectScreen(video, {.y = 2}, {" Loading...", c.message});
  if (*c.message != '\0') {
    ExpectCursor(static_cast<int>(std::string_view(c.message).size()) + 1, 3);
  } else {
    ExpectCursor(12, 2);
  }
  EXPECT_EQ(console.Bells(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BinaryBeyond,
    ::testing::Values(
        BeyondCase{"EndsAt1FFFF", 0x1FFF8, All, 8, 8, 0x1FFF8, 0, ""},
        BeyondCase{"HalfBeyond", 0x1FFFC, All, 8, 4, 0x1FFFC, 0,
                   " 00004 bytes beyond 1FFFF not loaded"},
        BeyondCase{"CountInUpperCaseHex", 0x1FFF0, All, 0x2A, 0x10, 0x1FFF0, 0,
                   " 0001A bytes beyond 1FFFF not loaded"},
        BeyondCase{"OffsetAbove1FFFF", 0x20000, All, 3, 0, 0, 0,
                   " 00003 bytes beyond 1FFFF not loaded"},
        BeyondCase{"NegativeOffset", -2, All, 4, 2, 0, 2,
                   " 00002 bytes beyond 1FFFF not loaded"},
        BeyondCase{"EvenCountsOnlySelectedBytes", 0x1FFFF, Even, 6, 1, 0x1FFFF, 0,
                   " 00002 bytes beyond 1FFFF not loaded"},
        BeyondCase{"MoreThanFiveDigits", 0x20000, All, 0x100000, 0, 0, 0,
                   " 100000 bytes beyond 1FFFF not loaded"},
        BeyondCase{"BiggerThanMemory", 0, All, 0x20010, 0x20000, 0, 0,
                   " 00010 bytes beyond 1FFFF not loaded"},
        // Past 1FFFF mid-block: the rest is counted from the file's size, selected bytes only.
        BeyondCase{"OddAcrossBlocks", 0x1FF00, Odd, 0x1001, 0x100, 0x1FF00, 1,
                   " 00700 bytes beyond 1FFFF not loaded"},
        BeyondCase{"EvenOddSizeAcrossBlocks", 0x1FF00, Even, 0x1001, 0x100, 0x1FF00, 0,
                   " 00701 bytes beyond 1FFFF not loaded"},
        BeyondCase{"AllAcrossBlocks", 0x1FF01, All, 0x1001, 0xFF, 0x1FF01, 0,
                   " 00F02 bytes beyond 1FFFF not loaded"}),
    [](const auto& p) { return std::string(p.param.name); });

// An input that is no file of known size and goes on past 1FFFF (a device, a pipe) is read on
// only for a bound; the first 128 KB stay loaded, and the text says the input does not end.
TEST_F(LoadTest, BinaryInputThatDoesNotEndStops) {
  for (std::uint16_t method : {All, Odd}) {
    SCOPED_TRACE(method);
    screen.ClrScr();
    std::fill(memory.begin(), memory.end(), 0xFF);
    settings.LoadMethod = method;
    const LoadOutcome out = LoadBinary(world, "/dev/zero", 0);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.bytesBeyond, 0x1000000u);
    ExpectMemory(0, Bytes(kEmulatorSize, 0));
    ExpectScreen(video, {.y = 2, .height = 1}, {" Loading..."});
    ExpectScreen(video, {.y = 3, .height = 1}, {" 1000000 bytes beyond 1FFFF not loaded"});
    ExpectScreen(video, {.y = 4, .height = 1}, {" The input does not end: reading stopped 16 MB beyond 1FFFF"});
    ExpectCursor(static_cast<int>(test::ScreenImage::Of(video).Text(4).size()) + 1, 4);
  }
}

// With Verify off the link only writes; with it on every write is followed at once by one read
// of the same address.
TEST_F(LoadTest, BinaryReadsBackRightAfterEachWriteOnlyWithVerify) {
  const Bytes file = {0xA5, 0x00, 0xFF};
  const std::string path = File(Text(file));
  for (bool verify : {false, true}) {
    SCOPED_TRACE(verify);
    test::RecordingPort log(&device);
    link.SetPort(&log);
    settings.Verify = verify;
    ASSERT_EQ(LoadBinary(world, path, 0x1FFFE).result, 0);

    std::vector<std::vector<PortStep>> expected;
    for (std::int32_t i = 0; i < 2; ++i) {
      expected.push_back(WriteOf(file[i], 0x1FFFE + i));
      if (verify) expected.push_back(ReadOf(0x1FFFE + i));
    }
    EXPECT_EQ(Sequences(log), expected);
  }
}

TEST_F(LoadTest, BinaryMismatchOnTheFirstByteStopsAfterOneWriteAndOneRead) {
  test::FaultyPort faulty(device, 7);
  link.SetPort(&faulty);
  faulty.CorruptWrite(0);
  settings.Verify = true;
  const Bytes file = Pattern(600);

  const LoadOutcome out = LoadBinary(world, File(Text(file)), 0x300);

  EXPECT_EQ(out.result, 255);
  EXPECT_EQ(out.stop, LoadStop::VerifyMismatch);
  EXPECT_EQ(faulty.Writes(), 1u);
  EXPECT_EQ(faulty.Reads(), 1u);
  EXPECT_EQ(memory[0x300], file[0] ^ (1 << faulty.CorruptedBit()));  // the failing byte stays
  ExpectErased(0x301, 0x600);
  // The progress text is rewritten and the bell rings as after a good load.
  ExpectScreen(video, {.y = 2}, {" Loading..."});
  ExpectAttrs(video, {.y = 2, .width = 11}, kAttrs, {Cells(11, 'n')});
  ExpectCursor(12, 2);
  EXPECT_EQ(console.Bells(), 1);
  EXPECT_TRUE(settings.RedrawView);
  EXPECT_EQ(settings.ViewAddress, 0x300);
}

// ---- Text loads: shared driver ----------------------------------------------------------

enum class Format { Intel, Motorola };

LoadOutcome LoadText(Format f, LoadWorld& w, const std::string& path, std::int32_t offset) {
  return f == Format::Intel ? LoadIntelHex(w, path, offset) : LoadMotorolaHex(w, path, offset);
}

// Two data records (bytes 0..7 at 0x100 and 8..15 at 0x108) in either format.
std::vector<std::string> TwoRecords(Format f, const Bytes& data) {
  const Bytes a(data.begin(), data.begin() + 8), b(data.begin() + 8, data.end());
  if (f == Format::Intel) return {Intel(0, 0x100, a), Intel(0, 0x108, b)};
  return {SRec('1', 0x100, a), SRec('1', 0x108, b)};
}

std::string Join(const std::vector<std::string>& lines, std::string_view end = "\r\n") {
  std::string s;
  for (const std::string& l : lines) (s += l) += end;
  return s;
}

// ---- Loads by runs and byte by byte -------------------------------------------------------

// Marking a range a word at a time finds exactly the addresses marking byte by byte finds.
TEST(AddressSet, MarkRangeCountsWhatMarkingEachAddressCounts) {
  std::mt19937 rng(14);
  AddressSet ranges, bytes;
  for (int i = 0; i < 3000; ++i) {
    // Runs of every length at every bit position, often over earlier ones, some to the end.
    const std::int32_t count = static_cast<std::int32_t>(rng() % (i % 10 == 0 ? 300 : 70));
    const std::int32_t first = i % 50 == 0 ? kEmulatorSize - count
                                           : static_cast<std::int32_t>(rng() % (kEmulatorSize - count + 1));
    std::uint32_t again = 0;
    for (std::int32_t a = first; a < first + count; ++a) again += bytes.Mark(a);
    ASSERT_EQ(ranges.MarkRange(first, count), again) << first << " " << count;
  }
  for (std::int32_t a = 0; a < kEmulatorSize; ++a) ASSERT_EQ(ranges.Mark(a), bytes.Mark(a)) << a;
}

// The one set of addresses: what a load has written and what a map holds. Counted, forgotten
// and listed as a set of addresses is.
TEST(AddressSet, CountsForgetsAndListsAsASetOfAddresses) {
  AddressSet set;
  std::vector<bool> in(kEmulatorSize, false);
  std::size_t count = 0;
  const auto mark = [&](std::int32_t a) {
    if (!in[static_cast<std::size_t>(a)]) ++count;
    in[static_cast<std::size_t>(a)] = true;
  };
  EXPECT_EQ(set.MarkRange(60, 70), 0u);  // across a word
  for (std::int32_t a = 60; a < 130; ++a) mark(a);
  EXPECT_EQ(set.MarkRange(0, 64), 4u);  // a whole word, four of it in already
  for (std::int32_t a = 0; a < 64; ++a) mark(a);
  EXPECT_FALSE(set.Mark(MaxAddress));
  mark(MaxAddress);
  EXPECT_TRUE(set.Mark(MaxAddress));
  set.Forget(100);
  set.Forget(100);  // forgotten once
  set.Forget(5000);  // never in
  in[100] = false;
  --count;
  EXPECT_EQ(set.Count(), count);
  std::vector<std::int32_t> listed, expected;
  set.ForEach([&](std::int32_t a) { listed.push_back(a); });
  for (std::int32_t a = 0; a < kEmulatorSize; ++a) {
    if (in[static_cast<std::size_t>(a)]) expected.push_back(a);
    ASSERT_EQ(set.Has(a), in[static_cast<std::size_t>(a)]) << a;
  }
  EXPECT_EQ(listed, expected);
  set.Clear();
  EXPECT_EQ(set.Count(), 0u);
  EXPECT_FALSE(set.Has(0));
}

// Hands every byte on to the link, with the read-back when Verify is on, as the link's own sink
// does; having no run entry of its own, it is handed a record's bytes one by one.
class PassOnSink : public ByteSink {
 public:
  PassOnSink(Link& link, const Settings& settings) : link_(link), settings_(settings) {}
  bool Take(std::uint8_t value, std::int32_t address) override {
    link_.EmuWriteByte(value, address);
    if (!settings_.Verify) return true;
    std::uint8_t back = 0;
    link_.EmuReadByte(back, address);
    return back == value;
  }

 private:
  Link& link_;
  const Settings& settings_;
};

// One load into a world of its own: memory, the sequences sent, the screen and the outcome.
// faultAt: the write sequence that stores a wrong bit (the same bit in both runs).
struct LoadRun {
  LoadRun(bool byRuns, bool verify, std::optional<std::size_t> faultAt) : runs(byRuns) {
    settings.Verify = verify;
    if (faultAt) faulty.CorruptWrite(*faultAt);
  }
  bool runs;
  VideoMemory video;
  ScriptedKeys keys;
  FullScreenConsole console{video, keys};
  TextScreen screen{console};
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kEmulatorSize, 0xFF);
  SimulatedPort device{memory.data()};
  test::FaultyPort faulty{device, 14};
  test::RecordingPort port{&faulty};
  Link link{&port};
  Settings settings;
  PassOnSink sink{link, settings};
  ScreenLoadProgress shown{screen};
  LoadWorld world{settings, shown, link, runs ? nullptr : &sink};
  LoadOutcome outcome;
};

// The same load both ways, by runs and byte by byte, gives the same everything: each
// sequence in the same order, the counts of bytes beyond 1FFFF and overwritten, where a
// mismatch stopped it, the screen, the view.
void ExpectRunsAsBytes(const std::function<LoadOutcome(LoadWorld&)>& load, bool verify,
                       std::optional<std::size_t> faultAt = {}) {
  LoadRun runs(true, verify, faultAt), bytes(false, verify, faultAt);
  runs.outcome = load(runs.world);
  bytes.outcome = load(bytes.world);
  ASSERT_EQ(runs.port.Runs(), bytes.port.Runs());
  for (std::size_t n = 0; n < runs.port.Runs(); ++n) ASSERT_EQ(runs.port.RunSteps(n), bytes.port.RunSteps(n)) << n;
  EXPECT_TRUE(runs.memory == bytes.memory);
  EXPECT_EQ(runs.outcome.result, bytes.outcome.result);
  EXPECT_EQ(runs.outcome.stop, bytes.outcome.stop);
  EXPECT_EQ(runs.outcome.bytesBeyond, bytes.outcome.bytesBeyond);
  EXPECT_EQ(runs.outcome.bytesOverwritten, bytes.outcome.bytesOverwritten);
  EXPECT_EQ(runs.outcome.noData, bytes.outcome.noData);
  EXPECT_TRUE(runs.video.Cells() == bytes.video.Cells());
  EXPECT_EQ(runs.settings.ViewAddress, bytes.settings.ViewAddress);
  EXPECT_EQ(runs.settings.RedrawView, bytes.settings.RedrawView);
  EXPECT_EQ(runs.settings.LoadFailed, bytes.settings.LoadFailed);
}

// Without -v, with it, and with it and a byte that stores wrong somewhere.
struct Checking {
  bool verify;
  bool fault;
};
constexpr Checking kCheckings[] = {{false, false}, {true, false}, {true, true}};

// Random text files of records anywhere: overlapping, across 1FFFF, far above it, folded by the
// Intel bases and the offset, empty, the longest; sometimes a refused line at the end.
TEST_F(LoadTest, TextLoadsByRunsGiveWhatByteByByteLoadsGive) {
  std::mt19937 rng(1414);
  const std::int32_t offsets[] = {0, 0x10, 0x1FFF0, 0xFFFFF};
  for (int file = 0; file < 40; ++file) {
    const bool intel = file % 2 == 0;
    const std::int32_t offset = offsets[rng() % 4];
    std::vector<std::string> lines;
    for (int r = 0, records = static_cast<int>(rng() % 30); r < records; ++r) {
      const std::size_t size = rng() % 8 == 0 ? (intel ? 255 : 250) : rng() % 40;
      const Bytes data = Pattern(size, static_cast<std::uint8_t>(rng()));
      // Near the top of memory often, so records cross 1FFFF.
      const std::uint32_t near = 0x1FFFF - rng() % 300;
      if (intel) {
        if (rng() % 4 == 0) lines.push_back(Intel(4, 0, {0x00, static_cast<std::uint8_t>(rng() % 4)}));
        lines.push_back(Intel(0, static_cast<std::uint16_t>(rng() % 2 ? near : rng()), data));
      } else {
        const char type = "123"[rng() % 3];
        std::uint64_t address = rng() % 2 ? near : rng() % 0x20000;
        if (type == '1') address &= 0xFFFF;
        if (type == '3' && rng() % 4 == 0) address = 0xFFFFFF00u + rng() % 0x100;
        lines.push_back(SRec(type, address, data));
      }
    }
    if (rng() % 5 == 0) lines.push_back(intel ? ":00000001FE" : "S9030000FB");  // a bad checksum
    const std::string path = File(Join(lines), "random" + std::to_string(file));
    for (const Checking& c : kCheckings) {
      SCOPED_TRACE(testing::Message() << "file " << file << " verify " << c.verify << " fault " << c.fault);
      const std::optional<std::size_t> faultAt = c.fault ? std::optional<std::size_t>(rng() % 400) : std::nullopt;
      ExpectRunsAsBytes([&](LoadWorld& w) {
        return intel ? LoadIntelHex(w, path, offset) : LoadMotorolaHex(w, path, offset);
      }, c.verify, faultAt);
    }
  }
}

// Binary files of every method, from offsets that leave all, part or none of them room, in
// sizes that end in and between blocks.
TEST_F(LoadTest, BinaryLoadsByRunsGiveWhatByteByByteLoadsGive) {
  const std::size_t sizes[] = {0, 1, 511, 512, 513, 3000};
  const std::int32_t offsets[] = {0, 0x1FFFF, 0x1FE01, 0x1F800, 0x20000, 0xFFFFF};
  for (std::uint16_t method : {All, Odd, Even}) {
    for (std::size_t size : sizes) {
      const std::string path = File(Text(Pattern(size, static_cast<std::uint8_t>(size))), "b" + std::to_string(size));
      for (std::int32_t offset : offsets) {
        for (const Checking& c : kCheckings) {
          SCOPED_TRACE(testing::Message() << "method " << method << " size " << size << " offset " << std::hex
                                          << offset << " verify " << c.verify << " fault " << c.fault);
          const std::optional<std::size_t> faultAt = c.fault ? std::optional<std::size_t>(size / 3) : std::nullopt;
          ExpectRunsAsBytes([&](LoadWorld& w) {
            w.settings.LoadMethod = method;
            return LoadBinary(w, path, offset);
          }, c.verify, faultAt);
        }
      }
    }
  }
}

class TextLoad : public LoadTest, public ::testing::WithParamInterface<Format> {};

TEST_P(TextLoad, GoodFileEndsWithCompleteAndOneBell) {
  const Bytes data = Pattern(16);
  settings.LoadFailed = true;  // cleared by the load
  const LoadOutcome out = LoadText(GetParam(), world, File(Join(TwoRecords(GetParam(), data))), 0);

  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.stop, LoadStop::None);
  EXPECT_FALSE(settings.LoadFailed);
  ExpectMemory(0x100, data);
  ExpectErased(0x110, 0x1FF);
  EXPECT_EQ(settings.ViewAddress, 0x100);
  EXPECT_TRUE(settings.RedrawView);
  ExpectScreen(video, {.y = 2}, {kComplete, ""});
  ExpectAttrs(video, {.y = 2, .width = 28}, kAttrs, {Cells(28, 'n')});
  ExpectCursor(1, 4);
  EXPECT_EQ(console.Bells(), 1);
}

// Started on the last row, the progress text scrolls the screen; the closing text replaces it
// on its own row, and the two line ends after it scroll on.
TEST_P(TextLoad, ClosingTextReplacesTheProgressTextAfterAScroll) {
  screen.GotoXY(1, 25);
  screen.Write("bottom");
  ASSERT_EQ(LoadText(GetParam(), world, File(Join(TwoRecords(GetParam(), Pattern(16)))), 0).result,
            0);
  ExpectScreen(video, {.y = 22}, {"bottom", kComplete, "", ""});
  ExpectAttrs(video, {.y = 23, .width = 28}, kAttrs, {Cells(28, 'n')});
  ExpectCursor(1, 25);
}

TEST_P(TextLoad, MissingFileTouchesNothing) {
  screen.Write("keep");
  VideoMemory before = video;
  settings.LoadFailed = true;
  settings.ViewAddress = 0x4321;
  const LoadOutcome out = LoadText(GetParam(), world, Missing(), 0);
  EXPECT_EQ(out.result, 2);
  EXPECT_EQ(video.Cells(), before.Cells());
  EXPECT_EQ(console.Bells(), 0);
  EXPECT_TRUE(settings.LoadFailed);
  EXPECT_FALSE(settings.RedrawView);
  EXPECT_EQ(settings.ViewAddress, 0x4321);
}

// CR, LF and CR LF all end lines; blank lines are skipped; Ctrl-Z ends the file.
TEST_P(TextLoad, LineEndsBlankLinesAndCtrlZ) {
  const Bytes data = Pattern(16);
  const std::vector<std::string> recs = TwoRecords(GetParam(), data);
  const std::string later =
      GetParam() == Format::Intel ? Intel(0, 0x200, {0x77}) : SRec('1', 0x200, {0x77});
  for (std::string_view end : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(end)));
    std::fill(memory.begin(), memory.end(), 0xFF);
    const std::string body = std::string(end) + recs[0] + std::string(end) + std::string(end) +
                             std::string(end) + recs[1];
    // Nothing after the Ctrl-Z is read, not even a well-formed record.
    const std::string file = body + std::string(end) + "\x1a" + later + std::string(end);
    const LoadOutcome out = LoadText(GetParam(), world, File(file), 0);
    EXPECT_EQ(out.stop, LoadStop::None);
    EXPECT_FALSE(settings.LoadFailed);
    ExpectMemory(0x100, data);
    EXPECT_EQ(memory[0x200], 0xFF);
  }
  // The last line needs no line end.
  std::fill(memory.begin(), memory.end(), 0xFF);
  LoadText(GetParam(), world, File(recs[0] + "\r\n" + recs[1]), 0);
  ExpectMemory(0x100, data);
}

TEST_P(TextLoad, LowerCaseDigitsLoadLikeUpperCase) {
  const Bytes data = Pattern(16);
  std::vector<std::string> recs = TwoRecords(GetParam(), data);
  for (std::string& r : recs)
    for (std::size_t i = 2; i < r.size(); ++i)
      r[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(r[i])));
  LoadText(GetParam(), world, File(Join(recs)), 0);
  EXPECT_FALSE(settings.LoadFailed);
  ExpectMemory(0x100, data);
}

// A bad line stops the load behind " Loading...", blinking; the lines before it stay loaded.
TEST_P(TextLoad, WrongStartMarkStopsTheLoad) {
  const Bytes data = Pattern(16);
  const std::vector<std::string> recs = TwoRecords(GetParam(), data);
  const LoadOutcome out =
      LoadText(GetParam(), world, File(Join({recs[0], "", " " + recs[1], recs[1]})), 0);

  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.stop, LoadStop::Refused);
  EXPECT_TRUE(settings.LoadFailed);
  ExpectMemory(0x100, Bytes(data.begin(), data.begin() + 8));
  ExpectErased(0x108, 0x10F);
  ExpectScreen(video, {.y = 2}, {" Loading...Invalid file type", ""});
  ExpectAttrs(video, {.y = 2, .width = 28}, kAttrs, {Cells(11, 'n') + Cells(17, 'b')});
  ExpectCursor(1, 4);
  EXPECT_EQ(console.Bells(), 2);
}

TEST_P(TextLoad, VerifyMismatchStopsWithTheMessageBehindLoading) {
  test::FaultyPort faulty(device, 99);
  link.SetPort(&faulty);
  faulty.CorruptWrite(10);
  settings.Verify = true;
  const Bytes data = Pattern(16);
  const LoadOutcome out = LoadText(GetParam(), world, File(Join(TwoRecords(GetParam(), data))), 0);

  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.stop, LoadStop::VerifyMismatch);
  EXPECT_TRUE(settings.LoadFailed);
  EXPECT_EQ(faulty.Writes(), 11u);
  EXPECT_EQ(faulty.Reads(), 11u);
  ExpectMemory(0x100, Bytes(data.begin(), data.begin() + 10));
  EXPECT_EQ(memory[0x10A], data[10] ^ (1 << faulty.CorruptedBit()));
  ExpectErased(0x10B, 0x10F);
  ExpectScreen(video, {.y = 2}, {" Loading...Writing VELDA error..."});
  ExpectAttrs(video, {.y = 2, .width = 33}, kAttrs, {Cells(11, 'n') + Cells(22, 'b')});
  ExpectCursor(1, 4);
  EXPECT_EQ(console.Bells(), 2);
}

TEST_P(TextLoad, VerifyReadsBackRightAfterEachWriteOnlyWhenOn) {
  const Bytes data = Pattern(16);
  const std::string path = File(Join(TwoRecords(GetParam(), data)));
  for (bool verify : {false, true}) {
    SCOPED_TRACE(verify);
    test::RecordingPort log(&device);
    link.SetPort(&log);
    settings.Verify = verify;
    LoadText(GetParam(), world, path, 0);
    std::vector<std::vector<PortStep>> expected;
    for (std::int32_t i = 0; i < 16; ++i) {
      expected.push_back(WriteOf(data[i], 0x100 + i));
      if (verify) expected.push_back(ReadOf(0x100 + i));
    }
    EXPECT_EQ(Sequences(log), expected);
  }
}

// A record starting at 0xFFF8 + 0x10000 = 0x1FFF8 with 16 bytes: 8 land, 8 would pass 1FFFF.
TEST_P(TextLoad, RecordCrossing1FFFFLoadsItsLowPartAndCountsTheRest) {
  const Bytes data = Pattern(16);
  const std::string rec =
      GetParam() == Format::Intel ? Intel(0, 0xFFF8, data) : SRec('1', 0xFFF8, data);
  const std::string after =
      GetParam() == Format::Intel ? Intel(0, 0x0000, {0x42}) : SRec('1', 0x0000, {0x42});
  const LoadOutcome out = LoadText(GetParam(), world, File(Join({rec, after})), 0x10000);

  EXPECT_EQ(out.stop, LoadStop::None);
  EXPECT_FALSE(settings.LoadFailed);
  EXPECT_EQ(out.bytesBeyond, 8u);
  ExpectMemory(0x1FFF8, Bytes(data.begin(), data.begin() + 8));
  EXPECT_EQ(memory[0x10000], 0x42);  // the load went on
  EXPECT_EQ(port.Writes(), 9u);       // nothing sent for the bytes beyond
  ExpectErased(0, 0xFFFF);
  EXPECT_EQ(settings.ViewAddress, 0x1FFF8);
  ExpectScreen(video, {.y = 2}, {kComplete, "", " 00008 bytes beyond 1FFFF not loaded"});
  ExpectCursor(1, 5);
  EXPECT_EQ(console.Bells(), 1);
}

// A 16-bit data record in either format.
std::string DataRecord(Format f, std::uint16_t address, const Bytes& data) {
  return f == Format::Intel ? Intel(0, address, data) : SRec('1', address, data);
}

// Records that share addresses are all written, in file order, and every byte that lands on
// an address this load wrote before is counted and reported.
TEST_P(TextLoad, OverlappingRecordsAreWrittenInOrderAndReported) {
  const Bytes first = Pattern(8, 0x10), second = Pattern(8, 0x80);
  const std::string file = Join({DataRecord(GetParam(), 0x100, first),
                                 DataRecord(GetParam(), 0x104, second),
                                 DataRecord(GetParam(), 0x200, {0x42})});
  const LoadOutcome out = LoadText(GetParam(), world, File(file), 0);

  EXPECT_EQ(out.stop, LoadStop::None);
  EXPECT_FALSE(settings.LoadFailed);
  EXPECT_EQ(out.bytesOverwritten, 4u);
  EXPECT_EQ(out.bytesBeyond, 0u);
  EXPECT_EQ(port.Writes(), 17u);
  ExpectMemory(0x100, Bytes(first.begin(), first.begin() + 4));
  ExpectMemory(0x104, second);
  EXPECT_EQ(memory[0x200], 0x42);
  ExpectScreen(video, {.y = 2, .width = 28}, {kComplete});
  ExpectScreen(video, {.y = 3, .height = 1}, {""});
  ExpectScreen(video, {.y = 4, .height = 1}, {" 00004 bytes overwrote earlier data of this file"});
  ExpectCursor(1, 5);
  EXPECT_EQ(console.Bells(), 1);
}

// The same record twice is all overwrite; a load that writes each address once reports none.
TEST_P(TextLoad, OverwriteCountsEveryByteWrittenAgain) {
  const Bytes data = Pattern(16);
  const std::vector<std::string> recs = TwoRecords(GetParam(), data);
  LoadOutcome out = LoadText(GetParam(), world, File(Join({recs[0], recs[1], recs[1], recs[1]})), 0);
  EXPECT_EQ(out.bytesOverwritten, 16u);
  ExpectScreen(video, {.y = 4, .height = 1}, {" 00010 bytes overwrote earlier data of this file"});

  // A new load starts with nothing written: what an earlier load wrote is not "this file".
  screen.ClrScr();
  out = LoadText(GetParam(), world, File(Join(recs)), 0);
  EXPECT_EQ(out.bytesOverwritten, 0u);
  ExpectScreen(video, {.y = 4, .height = 1}, {""});
}

// The overwrite is reported even when a later line stops the load.
TEST_P(TextLoad, OverwriteIsReportedWhenALaterLineIsRefused) {
  const std::vector<std::string> recs = TwoRecords(GetParam(), Pattern(16));
  const LoadOutcome out = LoadText(GetParam(), world, File(Join({recs[0], recs[0], "?"})), 0);
  EXPECT_EQ(out.stop, LoadStop::Refused);
  EXPECT_EQ(out.bytesOverwritten, 8u);
  ExpectScreen(video, {.y = 2, .height = 1}, {" Loading...Invalid file type"});
  ExpectScreen(video, {.y = 3, .height = 1}, {""});
  ExpectScreen(video, {.y = 4, .height = 1}, {" 00008 bytes overwrote earlier data of this file"});
}

// Blanks after a record are not looked at, up to the longest line a record may have.
TEST_P(TextLoad, LineOf600CharactersIsStillRead) {
  const Bytes data = Pattern(16);
  std::vector<std::string> recs = TwoRecords(GetParam(), data);
  recs[0].resize(600, ' ');
  const LoadOutcome out = LoadText(GetParam(), world, File(Join(recs)), 0);
  EXPECT_EQ(out.stop, LoadStop::None);
  ExpectMemory(0x100, data);
}

// The line number in a refusal is the one an editor shows: a line end written the way some
// tool or text-mode conversion writes it counts once.
TEST_P(TextLoad, LineNumberCountsLineEndsAsAnEditorShowsThem) {
  const Bytes data = Pattern(16);
  const std::vector<std::string> recs = TwoRecords(GetParam(), data);
  // A second record with its checksum spoilt: refused with the number of its line.
  std::string bad = recs[1];
  bad.back() = bad.back() == '0' ? '1' : '0';
  const struct {
    const char* name;
    std::string between;  // what stands between the two records
    int lines;            // line ends in it
  } cases[] = {
      {"CR LF", "\r\n", 1},      {"LF", "\n", 1},        {"CR", "\r", 1},
      {"CR CR LF", "\r\r\n", 1}, {"LF CR", "\n\r", 1},  {"CR LF CR LF", "\r\n\r\n", 2},
      {"LF LF", "\n\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(memory.begin(), memory.end(), 0xFF);
    const LoadOutcome out =
        LoadText(GetParam(), world, File(recs[0] + c.between + bad + "\r\n"), 0);
    EXPECT_EQ(out.stop, LoadStop::Refused);
    ExpectMemory(0x100, Bytes(data.begin(), data.begin() + 8));  // the records load as before
    ExpectScreen(video, {.y = 2, .height = 1}, {" Loading...Checksum error in line " + std::to_string(1 + c.lines)});
    screen.ClrScr();
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, TextLoad, ::testing::Values(Format::Intel, Format::Motorola),
                         [](const auto& p) {
                           return p.param == Format::Intel ? "Intel" : "Motorola";
                         });

// Every refusal stops the load after its line, with its text behind " Loading...". The line
// number counts blank lines too.
struct RefusalCase {
  const char* name;
  Format format;
  std::string badLine;  // written as line 3, after a good line and a blank one
  std::string message;
};

class TextRefusal : public LoadTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TextRefusal, ShowsItsTextAndKeepsEarlierLines) {
  const RefusalCase& c = GetParam();
  const Bytes data = Pattern(16);
  const std::vector<std::string> recs = TwoRecords(c.format, data);
  const LoadOutcome out =
      LoadText(c.format, world, File(Join({recs[0], "", c.badLine, recs[1]})), 0);

  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.stop, LoadStop::Refused);
  EXPECT_TRUE(settings.LoadFailed);
  ExpectMemory(0x100, Bytes(data.begin(), data.begin() + 8));
  ExpectErased(0x108, 0x10F);
  ExpectScreen(video, {.y = 2}, {" Loading..." + c.message});
  const int length = static_cast<int>(c.message.size());
  ExpectAttrs(video, {.x = 12, .y = 2, .width = length}, kAttrs, {Cells(length, 'b')});
  EXPECT_EQ(console.Bells(), 2);
}

std::string Corrupt(std::string line, std::size_t at, char ch) {
  line[at] = ch;
  return line;
}

// The line with blanks after it, to length characters.
std::string Padded(std::string line, std::size_t length) {
  line.resize(length, ' ');
  return line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TextRefusal,
    ::testing::Values(
        RefusalCase{"IntelBadChecksum", Format::Intel, ":0400000001020304F1",
                    "Checksum error in line 3"},
        RefusalCase{"IntelUnknownType", Format::Intel, Intel(0x06, 0, {1}),
                    "Invalid record in line 3"},
        RefusalCase{"IntelShortLine", Format::Intel, ":04000000010203", "Invalid record in line 3"},
        RefusalCase{"IntelNonHexDigit", Format::Intel, Corrupt(Intel(0, 0, {1, 2, 3}), 10, 'g'),
                    "Invalid record in line 3"},
        RefusalCase{"IntelExtendedCount", Format::Intel, Intel(0x04, 0, {0, 0, 1}),
                    "Invalid record in line 3"},
        RefusalCase{"IntelOtherMark", Format::Intel, "S1030000FC", "Invalid file type"},
        RefusalCase{"SBadChecksum", Format::Motorola, "S107000001020304EF",
                    "Checksum error in line 3"},
        RefusalCase{"SCountTooSmall", Format::Motorola, "S1020000FD",
                    "Invalid record in line 3"},
        RefusalCase{"SShortLine", Format::Motorola, "S10700000102", "Invalid record in line 3"},
        RefusalCase{"SNonHexDigit", Format::Motorola, Corrupt(SRec('1', 0, {1, 2, 3}), 9, 'x'),
                    "Invalid record in line 3"},
        RefusalCase{"STypeBeforeZero", Format::Motorola, "S.0300", "Invalid record in line 3"},
        RefusalCase{"SReservedType", Format::Motorola, "S4030000FC", "Invalid record in line 3"},
        RefusalCase{"SListingLine", Format::Motorola, "Symbol table", "Invalid record in line 3"},
        RefusalCase{"SLowerCaseMark", Format::Motorola, Corrupt(SRec('1', 0, {1}), 0, 's'),
                    "Invalid file type"},
        // No record is longer than 600 characters: a longer line is refused as soon as that is
        // known, whatever its first characters would make of it.
        RefusalCase{"IntelRecordPaddedPast600", Format::Intel, Padded(Intel(0, 0x200, {1}), 601),
                    "Invalid record in line 3"},
        RefusalCase{"IntelNulLine", Format::Intel, std::string(700, '\0'), "Invalid file type"},
        RefusalCase{"IntelLongBadChecksum", Format::Intel,
                    Padded(":0400000001020304F1", 601), "Checksum error in line 3"},
        RefusalCase{"SEndRecordPaddedPast600", Format::Motorola, Padded("S9030000FC", 601),
                    "Invalid record in line 3"},
        RefusalCase{"SNulLine", Format::Motorola, std::string(700, '\0'), "Invalid file type"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Files without data -------------------------------------------------------------------

// A text file read to its end without one data byte loads as usual and then says so: the user
// gave the wrong file, or the wrong format for it.
struct NoDataCase {
  const char* name;
  Format format;
  std::string contents;  // "" with devNull: /dev/null itself
  bool devNull = false;
};

class NoData : public LoadTest, public ::testing::WithParamInterface<NoDataCase> {};

TEST_P(NoData, CompletesAndSaysSo) {
  const NoDataCase& c = GetParam();
  const LoadOutcome out = LoadText(c.format, world, c.devNull ? "/dev/null" : File(c.contents), 0);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.stop, LoadStop::None);
  EXPECT_FALSE(settings.LoadFailed);
  EXPECT_TRUE(out.noData);
  EXPECT_EQ(port.Writes(), 0u);
  ExpectScreen(video, {.y = 2, .width = 28}, {kComplete});
  ExpectScreen(video, {.y = 3, .height = 1}, {""});
  ExpectScreen(video, {.y = 4, .height = 1}, {" No data records in file"});
  ExpectCursor(1, 5);
  EXPECT_EQ(console.Bells(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, NoData,
    ::testing::Values(
        NoDataCase{"IntelEmpty", Format::Intel, ""},
        NoDataCase{"IntelDevNull", Format::Intel, "", true},
        NoDataCase{"IntelBlankLines", Format::Intel, "\r\n\n\r"},
        NoDataCase{"IntelCtrlZFirst", Format::Intel, "\x1a" + Intel(0, 0, {1}) + "\r\n"},
        NoDataCase{"IntelEndRecordOnly", Format::Intel, ":00000001FF\n"},
        NoDataCase{"IntelAddressRecordsAndEmptyData", Format::Intel,
                   Join({":020000040001F9", Intel(0, 0x10, {}), Intel(5, 0, {0, 0, 0, 0}),
                         ":00000001FF"})},
        NoDataCase{"MotorolaEmpty", Format::Motorola, ""},
        NoDataCase{"MotorolaDevNull", Format::Motorola, "", true},
        NoDataCase{"MotorolaCtrlZFirst", Format::Motorola, "\x1a" + SRec('1', 0, {1}) + "\n"},
        NoDataCase{"MotorolaHeaderOnly", Format::Motorola, "S00600004844521B\n"},
        NoDataCase{"MotorolaHeaderCountAndEnd", Format::Motorola,
                   Join({"S00600004844521B", "S5030000FC", "S9030000FC"})},
        NoDataCase{"MotorolaEmptyS1", Format::Motorola, Join({SRec('1', 0x100, {})})}),
    [](const auto& p) { return std::string(p.param.name); });

// Only a file read to its end with no data in it: data that cannot land, a binary file and a
// load stopped early each have their own report.
TEST_F(LoadTest, NoDataIsNotSaidWhenSomethingElseExplainsTheLoad) {
  struct Case {
    const char* name;
    std::function<LoadOutcome()> load;
    std::string row4;
  };
  const std::vector<Case> cases{
      {"data only beyond 1FFFF",
       [&] { return LoadMotorolaHex(world, File(Join({SRec('2', 0x30000, {1, 2})})), 0); },
       " 00002 bytes beyond 1FFFF not loaded"},
      {"refused first line", [&] { return LoadIntelHex(world, File("x\n"), 0); }, ""},
      {"refused after passed-over lines",
       [&] { return LoadMotorolaHex(world, File(Join({"S00600004844521B", "S1"})), 0); }, ""},
      {"empty binary file", [&] { return LoadBinary(world, File(""), 0); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen.ClrScr();
    const LoadOutcome out = c.load();
    EXPECT_FALSE(out.noData);
    ExpectScreen(video, {.y = 4, .height = 1}, {c.row4});
    ExpectScreen(video, {.y = 5, .height = 1}, {""});
    EXPECT_EQ(test::ScreenImage::Of(video).Text(3).find("No data"), std::string::npos);
  }
}

// Whether the load met its format's end record, wherever it stood: a watch holds back a file
// read whole without one.
TEST_F(LoadTest, ATextLoadSaysWhetherItMetAnEndRecord) {
  const std::string data = Intel(0, 0x10, {1, 2}), sData = SRec('1', 0x10, {1, 2});
  struct Case {
    const char* name;
    Format format;
    std::vector<std::string> lines;
    bool endRecord;
  };
  const Case cases[] = {
      {"Intel: data and end", Format::Intel, {data, ":00000001FF"}, true},
      {"Intel: data only", Format::Intel, {data}, false},
      {"Intel: data after the end", Format::Intel, {":00000001FF", data}, true},
      {"Intel: start and address records are no end", Format::Intel,
       {":020000040001F9", data, Intel(5, 0, {0, 0, 0, 0})}, false},
      {"Intel: a refused line before the end", Format::Intel, {data, ":zz", ":00000001FF"}, false},
      {"Intel: an end record with a bad checksum", Format::Intel, {data, ":00000001FE"}, false},
      {"S19", Format::Motorola, {sData, "S9030000FC"}, true},
      {"S28", Format::Motorola, {SRec('2', 0x10, {1}), "S804000000FB"}, true},
      {"S37", Format::Motorola, {SRec('3', 0x10, {1}), "S70500000000FA"}, true},
      {"S-records: header, data and count only", Format::Motorola,
       {"S00600004844521B", sData, "S5030001FB"}, false},
      {"S-records: a refused line before the end", Format::Motorola, {sData, "S1", "S9030000FC"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadText(c.format, world, File(Join(c.lines)), 0).endRecord, c.endRecord);
  }
  EXPECT_FALSE(LoadBinary(world, File(":00000001FF\r\n"), 0).endRecord) << "binary";
}

// ---- Intel HEX specifics ------------------------------------------------------------------

TEST_F(LoadTest, IntelEndRecordAloneSetsTheViewAndCompletes) {
  const LoadOutcome out = LoadIntelHex(world, File(":00000001FF\r\n"), 0x21234);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(settings.ViewAddress, 0x01234);
  EXPECT_TRUE(settings.RedrawView);
  EXPECT_EQ(port.Writes(), 0u);
  ExpectScreen(video, {.y = 2, .width = 28}, {kComplete});
  EXPECT_TRUE(out.noData);
  ExpectScreen(video, {.y = 4}, {" No data records in file"});
}

TEST_F(LoadTest, IntelRecordsAfterTheEndRecordAreStillLoaded) {
  LoadIntelHex(world, File(Join({Intel(0, 0x10, {1}), ":00000001FF", Intel(0, 0x20, {2})})), 0);
  EXPECT_EQ(memory[0x10], 1);
  EXPECT_EQ(memory[0x20], 2);
  EXPECT_EQ(settings.ViewAddress, 0x10);
}

TEST_F(LoadTest, IntelRecordStartIsReducedTo17Bits) {
  LoadIntelHex(world, File(Join({Intel(0, 0x8000, {0xAB, 0xCD})})), 0x1C000);
  EXPECT_EQ(memory[0x04000], 0xAB);
  EXPECT_EQ(memory[0x04001], 0xCD);
  EXPECT_EQ(settings.ViewAddress, 0x04000);
}

// Extended address records do not take the first-record flag: the view shows the first data.
TEST_F(LoadTest, IntelExtendedRecordsMoveTheDataAndTheView) {
  const std::string file = Join({":020000040001F9", Intel(0, 0x0010, {1, 2}), ":020000021000EC",
                                 Intel(0, 0x0100, {3}), ":020000040000FA", Intel(0, 0x0005, {4}),
                                 ":0400000500000000F7", ":00000001FF"});
  const LoadOutcome out = LoadIntelHex(world, File(file), 0);
  EXPECT_FALSE(settings.LoadFailed);
  EXPECT_EQ(out.stop, LoadStop::None);
  EXPECT_EQ(settings.ViewAddress, 0x10010);
  ExpectMemory(0x10010, {1, 2});
  EXPECT_EQ(memory[0x10100], 3);
  EXPECT_EQ(memory[0x00005], 4);
  EXPECT_EQ(port.Writes(), 4u);
  ExpectScreen(video, {.y = 2, .width = 28}, {kComplete});
}

// Under a 02 segment the offset wraps at 64 KB, as srec_cat reads it: segment F000, four bytes
// at FFFE are F FFFE, F FFFF, F 0000, F 0001, reduced to 17 bits. A 04 base does not wrap.
TEST_F(LoadTest, IntelSegmentOffsetsWrapWithinTheirSegmentLinearOnesDoNot) {
  const struct {
    const char* what;
    const char* base;  // the address record
    std::int32_t offset;
    std::vector<std::pair<std::int32_t, Bytes>> landed;
    std::uint32_t beyond;
  } cases[] = {
      {"segment F000", ":02000002F0000C", 0, {{0x1FFFE, {1, 2}}, {0x10000, {3, 4}}}, 0},
      {"segment F000, offset 100", ":02000002F0000C", 0x100, {{0x000FE, {1, 2}}, {0x10100, {3, 4}}},
       0},
      {"segment 0", ":020000020000FC", 0, {{0x0FFFE, {1, 2}}, {0x00000, {3, 4}}}, 0},
      {"linear 0001", ":020000040001F9", 0, {{0x1FFFE, {1, 2}}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(memory.begin(), memory.end(), 0xFF);
    const LoadOutcome out =
        LoadIntelHex(world, File(Join({c.base, Intel(0, 0xFFFE, {1, 2, 3, 4}), ":00000001FF"})),
                     c.offset);
    EXPECT_EQ(out.stop, LoadStop::None);
    EXPECT_EQ(out.bytesBeyond, c.beyond);
    EXPECT_EQ(out.bytesOverwritten, 0u);
    std::size_t written = 0;
    for (const auto& [at, bytes] : c.landed) {
      ExpectMemory(at, bytes);
      written += bytes.size();
    }
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(memory.begin(), memory.end(),
                                                     [](std::uint8_t b) { return b != 0xFF; })),
              written);
  }
}

TEST_F(LoadTest, IntelFirstRecordSetsTheViewBeforeAMismatchStopsIt) {
  test::FaultyPort faulty(device, 3);
  link.SetPort(&faulty);
  faulty.FlipReadBit(0);
  settings.Verify = true;
  LoadIntelHex(world, File(Join({Intel(0, 0x0400, {1, 2, 3})})), 0);
  EXPECT_TRUE(settings.LoadFailed);
  EXPECT_EQ(settings.ViewAddress, 0x400);
  EXPECT_TRUE(settings.RedrawView);
}

// A file of more than 128 KB: the 17-bit reduction of each record's start folds the upper
// half onto the lower. It is written as the records say, and every folded byte is reported.
TEST_F(LoadTest, IntelFileAbove128KWrapsAndReportsTheOverwrite) {
  const Bytes low = Pattern(16, 0x01), high = Pattern(16, 0x99);
  const std::string file = Join({":020000040000FA", Intel(0, 0x0010, low), ":020000040002F8",
                                 Intel(0, 0x0018, high), ":00000001FF"});
  const LoadOutcome out = LoadIntelHex(world, File(file), 0);
  EXPECT_EQ(out.stop, LoadStop::None);
  EXPECT_EQ(out.bytesOverwritten, 8u);
  ExpectMemory(0x10, Bytes(low.begin(), low.begin() + 8));
  ExpectMemory(0x18, high);
  ExpectScreen(video, {.y = 2, .width = 28}, {kComplete});
  ExpectScreen(video, {.y = 4, .height = 1}, {" 00008 bytes overwrote earlier data of this file"});
}

// Data beyond 1FFFF and data written twice in one load: both are counted, both are said.
TEST_F(LoadTest, IntelBeyondAndOverwriteInOneLoad) {
  const Bytes data = Pattern(16);
  // Base 10000 and 30000 both put the record at 1FFF8: 8 bytes land, 8 pass 1FFFF, twice.
  const std::string file =
      Join({":020000040001F9", Intel(0, 0xFFF8, data), ":020000040003F7", Intel(0, 0xFFF8, data)});
  const LoadOutcome out = LoadIntelHex(world, File(file), 0);
  EXPECT_EQ(out.bytesBeyond, 16u);
  EXPECT_EQ(out.bytesOverwritten, 8u);
  EXPECT_EQ(port.Writes(), 16u);
  ExpectMemory(0x1FFF8, Bytes(data.begin(), data.begin() + 8));
  ExpectScreen(video, {.y = 4, .height = 1}, {" 00010 bytes beyond 1FFFF not loaded"});
  ExpectScreen(video, {.y = 5, .height = 1}, {" 00008 bytes overwrote earlier data of this file"});
  ExpectCursor(1, 6);
}

// ---- What a load found, as values -------------------------------------------------------

// The outcome's values in a few words: only what is not the default.
std::string Described(const LoadOutcome& out) {
  static const char* const kFaults[] = {"start mark", "invalid record", "checksum"};
  std::string words;
  const auto add = [&](const std::string& w) { words += (words.empty() ? "" : ", ") + w; };
  char hex[16];
  if (out.result != 0) add("result " + std::to_string(out.result));
  if (out.stop == LoadStop::Refused)
    add("refused line " + std::to_string(out.refused.number) + " (" +
        kFaults[static_cast<int>(out.refused.fault)] + ")");
  if (out.stop == LoadStop::VerifyMismatch) {
    std::snprintf(hex, sizeof hex, "%05X", static_cast<unsigned>(out.mismatchAddress));
    add(std::string("mismatch at ") + hex);
  }
  if (out.stop == LoadStop::Cancelled) add("cancelled");
  if (out.bytesBeyond > 0) add("beyond " + std::to_string(out.bytesBeyond));
  if (out.bytesOverwritten > 0) add("overwritten " + std::to_string(out.bytesOverwritten));
  if (out.endless) add("endless");
  if (out.noData) add("no data");
  if (out.records) add(out.endRecord ? "records, end record" : "records");
  return words;
}

// Each thing a load can find is a value of its outcome, and OutcomeLines says it in the words
// the loaders show: a watch prints these lines, the screens show the same texts.
TEST_F(LoadTest, EachNoteOfALoadIsAValueWithItsText) {
  struct Case {
    const char* name;
    char type;
    std::string file;  // contents, or a path of its own when it begins with '/'
    std::int32_t offset;
    std::optional<std::size_t> corruptWrite;  // with verify on
    std::string values;
    std::vector<std::string> lines;
  };
  const Bytes data = Pattern(16);
  const std::string tooLong = SRec('1', 0x10, {1}) + std::string(600, ' ');
  const std::vector<Case> cases{
      {"binary", BinaryFile, "abc", 0, {}, "", {}},
      {"binary beyond 1FFFF", BinaryFile, "abcd", 0x1FFFE, {}, "beyond 2",
       {"00002 bytes beyond 1FFFF not loaded"}},
      {"binary input that does not end", BinaryFile, "/dev/zero", 0, {}, "beyond 16777216, endless",
       {"1000000 bytes beyond 1FFFF not loaded",
        "The input does not end: reading stopped 16 MB beyond 1FFFF"}},
      {"binary read-back mismatch", BinaryFile, Text(data), 0x300, 2,
       "result 255, mismatch at 00302", {"Writing VELDA error..."}},
      {"binary missing", BinaryFile, "/no/such/file", 0, {}, "result 2", {"File Not Found"}},
      {"HEX missing", IntelHexFile, "/no/such/file", 0, {}, "result 2, records",
       {"File Not Found"}},
      {"HEX wrong start mark", IntelHexFile, Join({Intel(0, 0, {1}), "S1030000FC"}), 0, {},
       "refused line 2 (start mark), records", {"Invalid file type"}},
      {"HEX checksum after a blank line", IntelHexFile,
       Join({Intel(0, 0, {1}), "", ":0100000002FF"}), 0, {},
       "refused line 3 (checksum), records", {"Checksum error in line 3"}},
      {"S-record line too long", MotorolaHexFile, Join({tooLong}), 0, {},
       "refused line 1 (invalid record), records", {"Invalid record in line 1"}},
      {"HEX read-back mismatch", IntelHexFile, Join({Intel(0, 0x410, data)}), 0, 2,
       "mismatch at 00412, records", {"Writing VELDA error..."}},
      {"HEX beyond, overwritten, end record", IntelHexFile,
       Join({Intel(0, 0xFFF8, data), Intel(0, 0xFFFC, {1, 2}), ":00000001FF"}), 0x10000, {},
       "beyond 8, overwritten 2, records, end record",
       {"00008 bytes beyond 1FFFF not loaded", "00002 bytes overwrote earlier data of this file"}},
      {"S-records without data", MotorolaHexFile, Join({"S00600004844521B", "S9030000FC"}), 0,
       {}, "no data, records, end record", {"No data records in file"}},
      {"S-records without an end record", MotorolaHexFile, Join({SRec('1', 0, {1})}), 0, {},
       "records", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FaultyPort faulty(device, 9);
    link.SetPort(&faulty);
    settings.Verify = c.corruptWrite.has_value();
    if (c.corruptWrite) faulty.CorruptWrite(*c.corruptWrite);
    const std::string path = c.file.starts_with('/') ? c.file : File(c.file);
    const LoadOutcome out = c.type == BinaryFile     ? LoadBinary(world, path, c.offset)
                            : c.type == IntelHexFile ? LoadIntelHex(world, path, c.offset)
                                                     : LoadMotorolaHex(world, path, c.offset);
    EXPECT_EQ(Described(out), c.values);
    EXPECT_EQ(OutcomeLines(out), c.lines);
  }
}

// What a load tells its progress, in order, with no screen: the open file's size, the positions
// read, the outcome at the end; a file that does not open tells nothing.
class RecordedProgress : public LoadProgress {
 public:
  void Begin(std::optional<std::uint64_t> size) override {
    events.push_back("begin " + (size ? std::to_string(*size) : std::string("unsized")));
  }
  void Read(std::uint64_t position) override { reads.push_back(position); }
  void End(const LoadOutcome& outcome) override {
    events.push_back("end " + Described(outcome));
  }
  std::vector<std::string> events;
  std::vector<std::uint64_t> reads;
};

TEST_F(LoadTest, ALoadTellsItsProgressWhatItReadsAndFinds) {
  struct Case {
    const char* name;
    char type;
    std::string file;
    std::vector<std::string> events;
    std::vector<std::uint64_t> reads;
  };
  const std::string two = Join({Intel(0, 0, {1, 2}), ":zz"}, "\n");  // lines of 15 and 3
  const std::vector<Case> cases{
      {"binary of two blocks", BinaryFile, std::string(700, 'x'),
       {"begin 700", "end "}, {512, 700}},
      {"HEX refused in its second line", IntelHexFile, two,
       {"begin 20", "end refused line 2 (invalid record), records"}, {16, 20}},
      {"missing", IntelHexFile, "/no/such/file", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedProgress progress;
    LoadWorld unseen{settings, progress, link};
    const std::string path = c.file.starts_with('/') ? c.file : File(c.file);
    const LoadOutcome out =
        c.type == BinaryFile ? LoadBinary(unseen, path, 0) : LoadIntelHex(unseen, path, 0);
    EXPECT_EQ(progress.events, c.events);
    EXPECT_EQ(progress.reads, c.reads);
    if (!c.events.empty()) {
      EXPECT_EQ(progress.events.back(), "end " + Described(out));
    }
  }
  EXPECT_EQ(video.Cells(), VideoMemory().Cells()) << "a load shown nowhere wrote on the screen";
}

// The one load entry: Settings.FileType chooses the loader, a type of no loader of its own
// loads the raw bytes as the binary loader does.
TEST_F(LoadTest, TheFileTypeChoosesTheLoader) {
  const std::string file = ":0100000041BE\n";
  struct Case {
    char type;
    std::string values;
    std::uint8_t first;  // the byte at 0 after the load
  };
  const Case cases[] = {
      {IntelHexFile, "records", 0x41},
      {MotorolaHexFile, "refused line 1 (start mark), records", 0xFF},
      {BinaryFile, "", ':'},
      {'?', "", ':'},
  };
  const std::string path = File(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::fill(memory.begin(), memory.end(), 0xFF);
    settings.FileType = c.type;
    const LoadOutcome out = LoadFile(world, path, 0);
    EXPECT_EQ(Described(out), c.values);
    EXPECT_EQ(memory[0], c.first);
  }
}

// ---- S-record specifics -------------------------------------------------------------------

TEST_F(LoadTest, SRecordsOfEveryKindInOneFile) {
  const std::string file = Join({
      "S00F000068656C6C6F202020202000003C",  // header: passed over
      SRec('1', 0x1000, {0x11, 0x12}),
      SRec('2', 0x012000, {0x21, 0x22}),
      SRec('3', 0x00013000, {0x31, 0x32}),
      "S5030003F9",
      "S9030000FC",
      SRec('1', 0x1800, {0x41}),  // after the S9: still loaded
      "S804000000FB",
  });
  const LoadOutcome out = LoadMotorolaHex(world, File(file), 0x100);
  EXPECT_EQ(out.stop, LoadStop::None);
  EXPECT_FALSE(settings.LoadFailed);
  ExpectMemory(0x1100, {0x11, 0x12});
  ExpectMemory(0x12100, {0x21, 0x22});
  ExpectMemory(0x13100, {0x31, 0x32});
  EXPECT_EQ(memory[0x1900], 0x41);
  EXPECT_EQ(port.Writes(), 7u);
  EXPECT_EQ(settings.ViewAddress, 0x1100);
  EXPECT_TRUE(settings.RedrawView);
  ExpectScreen(video, {.y = 2, .width = 28}, {kComplete});
}

TEST_F(LoadTest, SRecordFileWithoutDataLeavesTheViewAlone) {
  settings.ViewAddress = 0x4321;
  settings.RedrawView = false;
  const LoadOutcome out =
      LoadMotorolaHex(world, File("S00600004844521B\r\nS9030000FC\r\nS9030000FC\r\n"), 0x100);
  EXPECT_EQ(settings.ViewAddress, 0x4321);
  EXPECT_FALSE(settings.RedrawView);
  EXPECT_FALSE(settings.LoadFailed);
  ExpectScreen(video, {.y = 2, .width = 28}, {kComplete});
  EXPECT_TRUE(out.noData);
  ExpectScreen(video, {.y = 4}, {" No data records in file"});
}

TEST_F(LoadTest, SRecordStartsReducedOnlyForS1) {
  LoadMotorolaHex(world, File(Join({SRec('1', 0xF000, {0x5A}), SRec('2', 0x01F000, {1, 2, 3})})),
                  0x11000);
  EXPECT_EQ(memory[0x00000], 0x5A);  // 0x20000 folded to 0
  EXPECT_EQ(port.Writes(), 1u);       // 0x30000 is beyond
  EXPECT_EQ(settings.ViewAddress, 0x00000);
  ExpectScreen(video, {.y = 4}, {" 00003 bytes beyond 1FFFF not loaded"});

  settings.ViewAddress = 0;
  const LoadOutcome out =
      LoadMotorolaHex(world, File(Join({SRec('2', 0x01F000, {1, 2, 3})}), "s2.s28"), 0x11000);
  EXPECT_EQ(out.bytesBeyond, 3u);
  EXPECT_EQ(settings.ViewAddress, 0x30000);
}

TEST_F(LoadTest, SRecordS3AddressFarAboveMemoryIsBeyondNotWrapped) {
  const LoadOutcome out =
      LoadMotorolaHex(world, File(Join({SRec('3', 0xFFFFFFFE, {1, 2, 3, 4})})), 0x7FFFFFFF);
  EXPECT_EQ(out.bytesBeyond, 4u);
  EXPECT_EQ(port.Writes(), 0u);
  EXPECT_FALSE(settings.LoadFailed);
}

// ViewAddress comes with the first record even if it cannot finish; RedrawView only with a
// record written completely.
TEST_F(LoadTest, SRecordViewAndRedrawAroundAMismatch) {
  test::FaultyPort faulty(device, 5);
  link.SetPort(&faulty);
  faulty.CorruptWrite(1);
  settings.Verify = true;
  settings.RedrawView = false;
  LoadMotorolaHex(world, File(Join({SRec('1', 0x0700, {1, 2, 3})})), 0);
  EXPECT_TRUE(settings.LoadFailed);
  EXPECT_EQ(settings.ViewAddress, 0x700);
  EXPECT_FALSE(settings.RedrawView);

  // A record written completely before the refused line sets it.
  settings.Verify = false;
  LoadMotorolaHex(world, File(Join({SRec('1', 0x0800, {1}), "S1FF"}), "two.s19"), 0);
  EXPECT_TRUE(settings.LoadFailed);
  EXPECT_EQ(settings.ViewAddress, 0x800);
  EXPECT_TRUE(settings.RedrawView);
}

// ---- Files written by another tool ---------------------------------------------------------

// srec_cat (the srecord package) writes the image in each flavour of the two formats: extended
// linear and segment records, 16-, 24- and 32-bit S-records, records longer than 255
// characters, CR LF line ends. Every byte must land exactly where the tool put it.
struct ToolCase {
  const char* name;
  Format format;
  const char* options;  // srec_cat output options
  std::int32_t imageAt;
  std::size_t size;
  std::int32_t offset;
};

class ToolMadeFile : public LoadTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(ToolMadeFile, LoadsExactlyTheImage) {
  if (std::system("srec_cat -VERSion >/dev/null 2>&1") != 0) GTEST_SKIP() << "srec_cat missing";
  const ToolCase& c = GetParam();
  Bytes image(c.size);
  std::mt19937 rng(c.size);
  for (std::uint8_t& b : image) b = static_cast<std::uint8_t>(rng());
  const std::string binary = File(Text(image), "image.bin");
  const std::string text = Path("image.txt");
  char at[16];
  std::snprintf(at, sizeof at, "0x%X", static_cast<unsigned>(c.imageAt));
  const std::string command = "srec_cat " + binary + " -binary -offset " + at + " -o " + text +
                              " " + c.options + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  settings.Verify = true;

  const LoadOutcome out = LoadText(c.format, world, text, c.offset);

  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.stop, LoadStop::None);
  EXPECT_FALSE(settings.LoadFailed);
  EXPECT_EQ(out.bytesBeyond, 0u);
  const std::int32_t start = c.imageAt + c.offset;
  ExpectMemory(start, image);
  ExpectErased(0, start - 1);
  ExpectErased(start + static_cast<std::int32_t>(c.size), MaxAddress);
  EXPECT_EQ(settings.ViewAddress, start);
  ExpectScreen(video, {.y = 2, .width = 28}, {kComplete});
}

INSTANTIATE_TEST_SUITE_P(
    Srecord, ToolMadeFile,
    ::testing::Values(
        ToolCase{"IntelLinearAcross64K", Format::Intel, "-intel", 0xF800, 0x1000, 0},
        ToolCase{"IntelSegmentedAcross64K", Format::Intel, "-intel -address-length=3", 0xF800,
                 0x1000, 0},
        ToolCase{"Intel16BitWithOffset", Format::Intel, "-intel -address-length=2", 0x0100,
                 0x0800, 0x10000},
        ToolCase{"IntelLongRecordsCrLf", Format::Intel, "-intel -output-block-size=250 -crlf",
                 0x1F000, 0x1000, 0},
        ToolCase{"S19WithOffset", Format::Motorola, "-motorola -address-length=2", 0x0200,
                 0x0800, 0x1C000},
        ToolCase{"S28Across64K", Format::Motorola, "-motorola -address-length=3", 0xF800,
                 0x1000, 0},
        ToolCase{"S37", Format::Motorola, "-motorola -address-length=4", 0x18000, 0x0800, 0},
        ToolCase{"S28LongRecordsCrLf", Format::Motorola,
                 "-motorola -address-length=3 -output-block-size=250 -crlf", 0x1F000, 0x1000,
                 0}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Verify against a device that does not read back what was written -------------------

enum class Loader { Binary, Intel, Motorola };

struct FaultCase {
  Loader loader;
  std::uint32_t seed;
  std::size_t byteIndex;  // which byte's sequence is disturbed
};

std::string Name(Loader l) {
  return l == Loader::Binary ? "Binary" : l == Loader::Intel ? "Intel" : "Motorola";
}

class FaultInjection : public LoadTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  static constexpr std::int32_t kAt = 0x1F00;
  const Bytes payload = Pattern(40, 0x31);

  Bytes Slice(std::size_t from, std::size_t to) const {
    return Bytes(payload.begin() + static_cast<std::ptrdiff_t>(from),
                 payload.begin() + static_cast<std::ptrdiff_t>(to));
  }
  Bytes Head(std::size_t n) const { return Slice(0, n); }

  // The same 40 bytes at kAt in each format: binary whole, text files in three records.
  LoadOutcome Load() {
    switch (GetParam().loader) {
      case Loader::Binary:
        return LoadBinary(world, File(Text(payload)), kAt);
      case Loader::Intel:
        return LoadIntelHex(
            world,
            File(Join({Intel(0, 0x0000, Slice(0, 16)), Intel(0, 0x0010, Slice(16, 32)),
                       Intel(0, 0x0020, Slice(32, 40)), ":00000001FF"})),
            kAt);
      case Loader::Motorola:
        return LoadMotorolaHex(
            world,
            File(Join({SRec('1', 0x0000, Slice(0, 16)), SRec('2', 0x000010, Slice(16, 32)),
                       SRec('3', 0x00000020, Slice(32, 40)), "S9030000FC"})),
            kAt);
    }
    return {};
  }
  void ExpectCaught(const LoadOutcome& out) {
    EXPECT_EQ(out.stop, LoadStop::VerifyMismatch);
    if (GetParam().loader == Loader::Binary) {
      EXPECT_EQ(out.result, 255);
    } else {
      EXPECT_EQ(out.result, 0);
      EXPECT_TRUE(settings.LoadFailed);
    }
  }
};

TEST_P(FaultInjection, VerifyCatchesACorruptedWrite) {
  const FaultCase& c = GetParam();
  test::FaultyPort faulty(device, c.seed);
  link.SetPort(&faulty);
  faulty.CorruptWrite(c.byteIndex);
  settings.Verify = true;

  const LoadOutcome out = Load();

  ExpectCaught(out);
  EXPECT_EQ(faulty.FaultsInjected(), 1u);
  EXPECT_EQ(faulty.Writes(), c.byteIndex + 1);
  EXPECT_EQ(faulty.Reads(), c.byteIndex + 1);
  ExpectMemory(kAt, Head(c.byteIndex));
  EXPECT_EQ(memory[kAt + c.byteIndex], payload[c.byteIndex] ^ (1 << faulty.CorruptedBit()));
  ExpectErased(kAt + static_cast<std::int32_t>(c.byteIndex) + 1, kAt + 40);
}

TEST_P(FaultInjection, VerifyCatchesABadReadBack) {
  const FaultCase& c = GetParam();
  test::FaultyPort faulty(device, c.seed);
  link.SetPort(&faulty);
  faulty.FlipReadBit(c.byteIndex);
  settings.Verify = true;

  const LoadOutcome out = Load();

  ExpectCaught(out);
  EXPECT_EQ(faulty.FaultsInjected(), 1u);
  EXPECT_EQ(faulty.Writes(), c.byteIndex + 1);
  // The device holds the right byte; only its answer was wrong.
  ExpectMemory(kAt, Head(c.byteIndex + 1));
}

TEST_P(FaultInjection, WithoutVerifyTheLoadClaimsSuccessButMemoryDiffers) {
  const FaultCase& c = GetParam();
  test::FaultyPort faulty(device, c.seed);
  link.SetPort(&faulty);
  faulty.CorruptWrite(c.byteIndex);

  const LoadOutcome out = Load();

  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.stop, LoadStop::None);
  EXPECT_FALSE(settings.LoadFailed);
  EXPECT_EQ(faulty.Reads(), 0u);
  EXPECT_EQ(faulty.Writes(), payload.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < payload.size(); ++i) differing += memory[kAt + i] != payload[i];
  EXPECT_EQ(differing, 1u);
  EXPECT_NE(memory[kAt + c.byteIndex], payload[c.byteIndex]);
}

std::vector<FaultCase> FaultCases() {
  std::vector<FaultCase> cases;
  for (Loader l : {Loader::Binary, Loader::Intel, Loader::Motorola})
    for (std::uint32_t seed : {1u, 2u, 3u})
      for (std::size_t index : {std::size_t{0}, std::size_t{17}, std::size_t{39}})
        cases.push_back({l, seed, index});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Devices, FaultInjection, ::testing::ValuesIn(FaultCases()),
                         [](const auto& p) {
                           return Name(p.param.loader) + "_seed" +
                                  std::to_string(p.param.seed) + "_byte" +
                                  std::to_string(p.param.byteIndex);
                         });

}  // namespace
}  // namespace velda
