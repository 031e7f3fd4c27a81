// Signals during a load: the terminal is left as found and the exit status is the signal's.
// The load reads a FIFO whose writer sends one byte and then nothing, so it is caught in the
// middle, blocked in a read, the way a slow input or a stuck pipeline holds it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child.h"
#include "support/shell_words.h"
#include "support/tmux_terminal.h"

namespace velda::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr milliseconds kPatience{10000};
constexpr const char* kBlinkOn = "\x1b[0;5m";  // how the line console starts " Loading..."

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velda-sig-XXXXXX";
    dir_ = mkdtemp(pattern);
    fifo_ = dir_ + "/slow.bin";
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The load's input: a writer is there and has sent one byte, so the load has begun (the open
  // waits for the first data), but sends nothing more.
  int HoldFifoOpen() {
    const int fd = open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0 && write(fd, "x", 1) != 1) {
      close(fd);
      return -1;
    }
    return fd;
  }

  // A terminal that takes escape sequences, whatever the suite was started from: TERM=dumb or
  // NO_COLOR (empty is as unset) would leave them out.
  std::vector<std::string> Env() const {
    return {"XDG_STATE_HOME=" + dir_ + "/state", "VELDA_SIMULATE=1", "LC_ALL=C.UTF-8",
            "TERM=xterm-256color", "NO_COLOR="};
  }

  std::string dir_, fifo_;
};

using VeldaSignals = Scratch;

TEST_F(VeldaSignals, OnATerminalAttributesAreResetAndTheLineEnded) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    const int writer = HoldFifoOpen();
    ASSERT_GE(writer, 0);
    TerminalChild child(ChildSetup{{VELDA_EXE, fifo_}, Env()});
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.WaitFor(std::string(kBlinkOn) + " Loading...", kPatience)) << child.Output();
    kill(child.Pid(), sig);
    const int status = child.Finish();
    close(writer);

    EXPECT_EQ(status, 128 + sig);
    const std::string& out = child.Output();
    const std::size_t blink = out.rfind(kBlinkOn);
    ASSERT_NE(blink, std::string::npos) << out;
    const std::size_t reset = out.find("\x1b[0m", blink);
    EXPECT_NE(reset, std::string::npos) << "still blinking at the end: " << out;
    // The shell's prompt starts on a line of its own.
    EXPECT_TRUE(out.ends_with("\n")) << out;
  }
}

TEST_F(VeldaSignals, OnAStreamNothingButFinishedLines) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    const int writer = HoldFifoOpen();
    ASSERT_GE(writer, 0);
    // A terminal is still there for stdin, but stdout goes to a file.
    const std::string outPath = dir_ + "/out";
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    ChildSetup setup{{VELDA_EXE, fifo_}, Env()};
    setup.out = out;
    TerminalChild child(setup);
    ASSERT_TRUE(child.Started());
    // The banner on the file shows the load has begun: the progress line stays open.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (ReadFile(outPath).find("\u255D\n\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(10));
    ASSERT_NE(ReadFile(outPath).find("\u255D\n\n"), std::string::npos) << ReadFile(outPath);
    kill(child.Pid(), sig);
    EXPECT_EQ(child.Finish(), 128 + sig);
    close(writer);
    close(out);
    const std::string text = ReadFile(outPath);
    EXPECT_TRUE(text.ends_with("\u255D\n\n")) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  }
}

TEST_F(VeldaSignals, IgnoredSignalsStayIgnoredAndBrokenPipeKeepsItsDefault) {
  // Started as `nohup velda ...` is: a hang-up must not end the load.
  const int writer = HoldFifoOpen();
  ASSERT_GE(writer, 0);
  struct sigaction ignore{}, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &old);
  TerminalChild child(ChildSetup{{VELDA_EXE, fifo_}, Env()});
  sigaction(SIGHUP, &old, nullptr);
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(child.WaitFor(" Loading...", kPatience)) << child.Output();
  kill(child.Pid(), SIGHUP);
  kill(child.Pid(), SIGTERM);
  EXPECT_EQ(child.Finish(), 128 + SIGTERM);
  close(writer);

  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  close(pipeFds[0]);
  ChildSetup setup{{VELDA_EXE, "--version"}, Env()};
  setup.out = pipeFds[1];
  const pid_t pid = StartChild(setup);
  close(pipeFds[1]);
  EXPECT_EQ(WaitChild(pid), 128 + SIGPIPE);
}

// ---- in tmux: what the user sees after pressing Ctrl-C ----

// Whether text at pos is drawn blinking, from the SGR sequences of `tmux capture-pane -e`.
bool BlinkingAt(const std::string& screen, std::size_t pos) {
  bool blink = false;
  for (std::size_t i = 0; i < pos && i < screen.size(); ++i) {
    if (screen.compare(i, 2, "\x1b[") != 0) continue;
    const std::size_t end = screen.find_first_not_of("0123456789;", i + 2);
    if (end == std::string::npos || screen[end] != 'm') continue;
    std::vector<int> params;
    std::istringstream list(screen.substr(i + 2, end - i - 2));
    for (std::string p; std::getline(list, p, ';');) params.push_back(p.empty() ? 0 : std::stoi(p));
    if (params.empty()) params.push_back(0);
    for (std::size_t k = 0; k < params.size(); ++k) {
      if (params[k] == 38 || params[k] == 48) {  // colour by number or RGB: not attributes
        k += (k + 1 < params.size() && params[k + 1] == 2) ? 4 : 2;
      } else if (params[k] == 0 || params[k] == 25) {
        blink = false;
      } else if (params[k] == 5) {
        blink = true;
      }
    }
    i = end;
  }
  return blink;
}

class VeldaInTmux : public Scratch, protected test::TmuxTerminal {
 protected:
  void SetUp() override {
    Scratch::SetUp();
    Open(dir_ + "/tmux");
  }
  void TearDown() override {
    Stop();
    Scratch::TearDown();
  }
};

TEST_F(VeldaInTmux, CtrlCDuringALoadLeavesTheNextOutputPlain) {
  // The shell catches SIGINT so that it goes on after velda, as an interactive one does.
  // Its input: a FIFO the shell holds open, one byte in it, so the load has begun.
  ASSERT_TRUE(Start({.command = "XDG_STATE_HOME=" + test::Quoted(dir_ + "/state") +
                                " VELDA_SIMULATE=1 " + test::Quoted(VELDA_EXE) + " " +
                                test::Quoted(fifo_),
                     .before = "trap : INT; exec 3<>" + test::Quoted(fifo_) + "; printf x >&3; "}));
  ASSERT_TRUE(Shows(" Loading...")) << Capture();

  Keys({"C-c"});
  ASSERT_EQ(Finish().status, 130);
  const std::string screen = Capture(true);
  const std::size_t next = screen.find("EXIT=130");
  ASSERT_NE(next, std::string::npos) << screen;
  // The check itself sees blink where there is blink: the progress text.
  EXPECT_TRUE(BlinkingAt(screen, screen.find("Loading...")));
  EXPECT_FALSE(BlinkingAt(screen, next)) << screen;
}

}  // namespace
}  // namespace velda::e2e
