// How far a long load is: the figure behind " Loading..." on a terminal line, paced by a clock
// that the port moves on (every byte sent takes a millisecond, as on a slow real port), and
// the closing text that replaces it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "core/settings.h"
#include "link/link.h"
#include "loaders/loaders.h"
#include "loaders/screen_progress.h"
#include "ports/simulated_port.h"
#include "screen/line_console.h"
#include "screen/text_screen.h"
#include "support/faulty_port.h"
#include "support/records.h"
#include "terminal/vt_screen.h"

namespace velda {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Every sequence the link hands over (one per byte written or read) takes a millisecond.
class SlowPort : public ParallelPort {
 public:
  SlowPort(ParallelPort& inner, Clock::time_point& now) : inner_(inner), now_(now) {}
  void Run(std::span<const PortStep> steps, std::uint8_t* status) override {
    now_ += milliseconds(1);
    inner_.Run(steps, status);
  }
  std::string Describe() const override { return inner_.Describe(); }

 private:
  ParallelPort& inner_;
  Clock::time_point& now_;
};

// The console's output in memory, as the terminal or the pipe receives it.
struct Output {
  Output() : file(open_memstream(&data, &size)) {}
  ~Output() {
    std::fclose(file);
    std::free(data);
  }
  std::string All() {
    std::fflush(file);
    return data ? std::string(data, size) : std::string();
  }
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* file;
};

struct Shown {
  std::string bytes;
  LoadOutcome outcome;
};

enum class Kind { Binary, IntelHex };

class LoadProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velda-progress-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string File(const std::string& content) {
    const std::string path = dir_ + "/fw";
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // One load as command-line mode runs it: terminal or pipe, with or without a clock; the
  // device is armed to fail at the read-back of byte mismatchAt when one is given.
  Shown Load(Kind kind, const std::string& path, bool terminal, bool clocked, bool verify = false,
           long mismatchAt = -1) {
    Output out;
    Shown run;
    {
      LineConsole console(out.file, terminal);
      TextScreen screen(console);
      std::vector<std::uint8_t> memory(kEmulatorSize, 0xFF);
      SimulatedPort device(memory.data());
      test::FaultyPort faulty(device, 3);
      if (mismatchAt >= 0) faulty.FlipReadBit(static_cast<std::size_t>(mismatchAt));
      Clock::time_point now{};
      SlowPort port(faulty, now);
      Link link(&port);
      Settings settings;
      settings.Verify = verify;
      ScreenLoadProgress shown(screen, clocked ? ProgressClock([&now] { return now; }) : nullptr);
      LoadWorld world{settings, shown, link};
      run.outcome = kind == Kind::Binary ? LoadBinary(world, path, 0) : LoadIntelHex(world, path, 0);
      console.Restore();
    }
    run.bytes = out.All();
    return run;
  }

  std::string dir_;
};

// A HEX file of count 16-byte records from address 0, then the end record; line bad (from 1),
// when given, is refused.
std::string HexFile(int count, int bad = 0) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::vector<std::uint8_t> data(16, static_cast<std::uint8_t>(i));
    std::string line = test::Intel(0, static_cast<std::uint16_t>(i * 16), data);
    if (i + 1 == bad) line[1] = 'G';
    text += line + "\n";
  }
  return text + ":00000001FF\n";
}

// What a terminal shows at the end, row by row, each cell's attribute in hex after the text;
// then the bells rung and where the cursor stands.
std::string Seen(const std::string& bytes) {
  test::VtScreen vt(80, 25);
  vt.Feed(bytes);
  EXPECT_TRUE(vt.Unknown().empty()) << test::Printable(bytes);
  const test::ScreenImage image = vt.Image();
  std::string seen;
  char attr[4];
  for (int y = 1; y <= image.Rows(); ++y) {
    seen += image.Text(y) + " |";
    for (int x = 1; x <= image.Cols(); ++x) {
      std::snprintf(attr, sizeof attr, "%02X", image.At(x, y).attr);
      seen += attr;
    }
    seen += "\n";
  }
  return seen + "bells " + std::to_string(vt.Bells()) + " cursor " +
         std::to_string(vt.CursorCol()) + "," + std::to_string(vt.CursorRow());
}

// The terminal's bytes, exactly: a second of bytes sent, then a figure at each 512-byte block
// (the pace allows every one, 512 ms apart), each written at the column behind " Loading...",
// and erased before the closing text, which goes out as it always has.
TEST_F(LoadProgress, OnATerminalTheFigureComesAfterASecondAndTheClosingTextReplacesIt) {
  const std::string bin = File(std::string(3000, 'x'));
  EXPECT_EQ(Load(Kind::Binary, bin, true, false).bytes,
            "\r\n\x1b[0;5m Loading...\r\x1b[0m Loading...\a\r\n");
  EXPECT_EQ(Load(Kind::Binary, bin, true, true).bytes,
            "\r\n\x1b[0;5m Loading...\x1b[0m  34%\r\x1b[11C  51%\r\x1b[11C  68%\r\x1b[11C  85%"
            "\r\x1b[11C 100%\r\x1b[11C\x1b[0;5m\x1b[K\r\x1b[0m Loading...\a\r\n");
  // Under a second: no figure at all, the bytes of today.
  const std::string quick = File(std::string(900, 'x'));
  EXPECT_EQ(Load(Kind::Binary, quick, true, true).bytes, Load(Kind::Binary, quick, true, false).bytes);
}

// Every way a load ends leaves the terminal's screen as it would be without the figure, and a
// stream gets the very same bytes: only final texts go out there.
TEST_F(LoadProgress, EveryEndingLooksAsWithoutTheFigure) {
  struct Case {
    const char* name;
    Kind kind;
    std::string content;
    bool verify = false;
    long mismatchAt = -1;  // the read-back that fails
    LoadStop stop = LoadStop::None;
  };
  std::string beyond(0x20000 + 3000, 'y');  // 3000 bytes over the top, counted not sent
  const std::vector<Case> cases{
      {"binary", Kind::Binary, std::string(3000, 'x')},
      {"binary with data beyond 1FFFF", Kind::Binary, beyond},
      {"binary read-back mismatch", Kind::Binary, std::string(3000, 'x'), true, 800,
       LoadStop::VerifyMismatch},
      {"Intel HEX", Kind::IntelHex, HexFile(200)},
      {"Intel HEX refused line", Kind::IntelHex, HexFile(200, 150), false, -1, LoadStop::Refused},
      {"Intel HEX read-back mismatch", Kind::IntelHex, HexFile(200), true, 1200,
       LoadStop::VerifyMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = File(c.content);
    const Shown plain = Load(c.kind, path, true, false, c.verify, c.mismatchAt);
    const Shown paced = Load(c.kind, path, true, true, c.verify, c.mismatchAt);
    EXPECT_EQ(paced.outcome.stop, c.stop);
    EXPECT_NE(paced.bytes.find("%\r"), std::string::npos) << "no figure shown";
    EXPECT_EQ(Seen(paced.bytes), Seen(plain.bytes));
    EXPECT_EQ(Load(c.kind, path, false, true, c.verify, c.mismatchAt).bytes,
              Load(c.kind, path, false, false, c.verify, c.mismatchAt).bytes);
  }
}

// The figure follows the file's position, also through a text file read a buffer ahead: it
// rises, a step at a time, up to the end.
TEST_F(LoadProgress, TheFigureFollowsTheLinesRead) {
  const Shown paced = Load(Kind::IntelHex, File(HexFile(400)), true, true);
  std::vector<int> figures;
  for (std::size_t at = paced.bytes.find('%'); at != std::string::npos;
       at = paced.bytes.find('%', at + 1))
    figures.push_back(std::stoi(paced.bytes.substr(at - 3, 3)));
  ASSERT_GE(figures.size(), 2u);
  // 400 records of 16 bytes at a millisecond each: the first second is 62 of them.
  EXPECT_GE(figures.front(), 15);
  EXPECT_LE(figures.front(), 17);
  EXPECT_GE(figures.back(), 97);
  for (std::size_t i = 1; i < figures.size(); ++i) EXPECT_GT(figures[i], figures[i - 1]);
}

}  // namespace
}  // namespace velda
