// The program in a real terminal (tmux): what the user sees, and a terminal left as found.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/run_velda.h"

namespace velda::e2e {
namespace {

namespace fs = std::filesystem;

class VeldaTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velda-tty-XXXXXX";
    dir_ = mkdtemp(pattern);
    fs::create_directories(dir_ + "/run");
    socket_ = "velda-test-" + std::to_string(getpid());
  }
  void TearDown() override {
    Tmux({"kill-server"});
    fs::remove_all(dir_);
  }

  RunResult Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
    return RunProcess(args, {}, dir_ + "/run");
  }

  // Starts command in an 80x25 pane and waits (bounded) until it printed "EXIT=".
  std::string RunInPane(const std::string& command, bool escapes) {
    const std::string shell = "XDG_STATE_HOME=" + dir_ + "/state " + command +
                              "; echo EXIT=$?; sleep 60";
    RunResult started = Tmux({"new-session", "-d", "-x", "80", "-y", "25", "-s", "t", shell});
    EXPECT_EQ(started.status, 0) << started.err;
    std::string screen;
    for (int i = 0; i < 200; ++i) {
      screen = Tmux({"capture-pane", "-p", "-t", "t"}).out;
      if (screen.find("EXIT=") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return escapes ? Tmux({"capture-pane", "-p", "-e", "-t", "t"}).out : screen;
  }

  std::string dir_, socket_;
};

TEST_F(VeldaTerminal, LoadShowsBannerAndCompletion) {
  WriteAll(dir_ + "/fw.hex", ":0400100001020304E2\n:00000001FF\n");
  const std::string screen = RunInPane(std::string(VELDA_EXE) + " " + dir_ + "/fw.hex -h", false);
  EXPECT_NE(screen.find("\u2551 QZ-VELDA                    Version 1.1  \u2551"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("\n Loading...  complete"), std::string::npos) << screen;
  EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
}

TEST_F(VeldaTerminal, AttributesAreResetAfterTheRun) {
  WriteAll(dir_ + "/fw.hex", ":0400100001020304E2\n:00000001FF\n");
  const std::string screen = RunInPane(std::string(VELDA_EXE) + " " + dir_ + "/fw.hex -h", true);
  const std::size_t exitLine = screen.find("EXIT=0");
  ASSERT_NE(exitLine, std::string::npos) << screen;
  // Whatever velda set (blink for the progress text), the shell's line after it is plain.
  const std::size_t lineStart = screen.rfind('\n', exitLine) + 1;
  EXPECT_EQ(screen.substr(lineStart, exitLine - lineStart).find("\x1b[5m"), std::string::npos);
  EXPECT_EQ(screen.find("\x1b[5mEXIT"), std::string::npos) << screen;
}

}  // namespace
}  // namespace velda::e2e
