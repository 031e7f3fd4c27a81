// One command-line load as RunCommandLine runs it, over the simulated emulator's image file in
// a folder of the test's own, its output caught as the terminal or the pipe would get it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/tools.h"
#include "core/settings.h"
#include "ports/port_table.h"
#include "screen/line_console.h"
#include "screen/text_screen.h"
#include "support/image_syncs.h"

namespace velda {
namespace {

namespace fs = std::filesystem;

class CommandLineRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velda-cl-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // A machine without printer ports: LPT1 is the simulated emulator.
    roots_ = {dir_ + "/dev", dir_ + "/sys", dir_ + "/proc"};
    fs::create_directories(roots_.dev);
    ports_ = PortTable::Detect(roots_, dir_ + "/lpt1.rom");
    ports_.SetImageSync(syncs_.Layer());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string File(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  struct Ran {
    int status;
    std::string out;
  };
  Ran Run(const std::vector<std::string>& args, bool terminal,
          ProgressClock clock = SteadyProgressClock()) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    Ran ran{};
    {
      LineConsole console(out, terminal);
      TextScreen screen(console);
      Settings settings;
      SetDefaults(settings, ports_.Word(1));
      ran.status = RunCommandLine(args, settings, screen, ports_, clock);
      console.Restore();
    }
    std::fclose(out);
    ran.out.assign(data, size);
    std::free(data);
    return ran;
  }

  std::string dir_;
  SystemRoots roots_;
  PortTable ports_;
  test::ImageSyncs syncs_;
};

// The image file is synced once per load, whatever the load sent or found.
TEST_F(CommandLineRun, EachLoadSyncsTheImageOnce) {
  const std::string bin = File("fw.bin", std::string(5000, '\x5A'));
  const std::string hex = File("fw.hex", ":020000001122CB\n:00000001FF\n");
  const std::string bad = File("bad.hex", ":02000000112233\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases{
      {"binary of 5000 bytes", {bin}, 0},
      {"binary, verified", {bin, "-v", "100"}, 0},
      {"Intel HEX", {hex, "-h"}, 0},
      {"a refused line", {bad, "-h"}, 1},
      {"a missing file", {dir_ + "/none.bin"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    syncs_.calls.clear();
    EXPECT_EQ(Run(c.args, false).status, c.status);
    EXPECT_EQ(syncs_.calls.size(), 1u);
  }
  // A command line refused before the port is opened has nothing to sync.
  syncs_.calls.clear();
  EXPECT_EQ(Run({bin, "-x"}, false).status, 1);
  EXPECT_TRUE(syncs_.calls.empty());
}

// The memory tools are one operation each: one that writes syncs once; one that only reads
// holds the image for reading and has nothing to sync.
TEST_F(CommandLineRun, EachToolThatWritesSyncsTheImageOnce) {
  const std::string saved = dir_ + "/held.hex";
  const struct {
    std::vector<std::string> args;
    std::size_t syncs;
  } tools[] = {
      {{"--fill", "0", "1FFFF", "A5", "-v"}, 1},
      {{"--save", saved, "100", "1FF"}, 0},
      {{"--checksum", "0", "FFF"}, 0},
  };
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool.args[0]);
    syncs_.calls.clear();
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    int status = -1;
    {
      LineConsole console(out, false);
      TextScreen screen(console);
      status = RunTool(tool.args, ports_, screen, [](const std::string&) {});
      console.Restore();
    }
    std::fclose(out);
    std::free(data);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(syncs_.calls.size(), tool.syncs);
  }
}

// A clock that moves 200 ms at every look: the load lasts long enough for a figure. The
// terminal gets one; the pipe gets the same bytes as a load that took no time.
TEST_F(CommandLineRun, OnlyATerminalShowsHowFarALoadIs) {
  const std::string bin = File("fw.bin", std::string(3000, '\x5A'));
  const auto slowClock = [] {
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    return [now] { return *now += std::chrono::milliseconds(200); };
  };
  const Ran quickPipe = Run({bin}, false);
  const Ran slowPipe = Run({bin}, false, slowClock());
  EXPECT_EQ(slowPipe.out, quickPipe.out);
  EXPECT_NE(quickPipe.out.find("\n Loading...  Complete\n"), std::string::npos) << quickPipe.out;

  const Ran quickTerminal = Run({bin}, true);
  const Ran slowTerminal = Run({bin}, true, slowClock());
  EXPECT_EQ(quickTerminal.out.find('%'), std::string::npos);
  EXPECT_NE(slowTerminal.out.find("%\r"), std::string::npos);
  // After the figure is erased the line ends as it always has.
  EXPECT_TRUE(slowTerminal.out.ends_with("\x1b[K\r\x1b[0m Loading...\a  Complete\r\n\r\n"))
      << slowTerminal.out;
  EXPECT_TRUE(quickTerminal.out.ends_with("\r\x1b[0m Loading...\a  Complete\r\n\r\n"));
}

}  // namespace
}  // namespace velda
