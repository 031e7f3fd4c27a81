// Menu mode in a real xterm with the resources it is shipped with, on a virtual X server of the
// test's own (Xvfb), the keys pressed through XTest (xdotool) as a user presses them. xterm
// ignores key events that a program sends to its window, so they go to the focused window
// through the server's input.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child.h"
#include "e2e/velda_folder.h"

namespace velda::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Far longer than a start of X, xterm and velda takes on a loaded machine.
constexpr std::chrono::seconds kDeadline{60};

// The program's path found in PATH; empty when it is not there.
std::string InPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Ends pid (SIGTERM, SIGKILL when it outlasts the deadline) and waits for it.
void Stop(pid_t& pid) {
  if (pid <= 0) return;
  int status = 0;
  ::kill(pid, SIGTERM);
  if (!WaitUntil(pid, Clock::now() + kDeadline, status)) {
    ::kill(pid, SIGKILL);
    WaitChild(pid);
  }
  pid = -1;
}

class Xterm : public VeldaFolder {
 protected:
  Xterm() : VeldaFolder("velda-xterm") {}

  void SetUp() override {
    VeldaFolder::SetUp();
    std::string missing;
    for (const char* tool : {"Xvfb", "xterm", "xdotool"})
      if ((tools_[tool] = InPath(tool)).empty()) missing += std::string(" ") + tool;
    if (!missing.empty())
      GTEST_SKIP() << "needs Xvfb, xterm and xdotool (Debian: xvfb xterm xdotool); missing:"
                   << missing;
    StartServer();
  }

  void TearDown() override {
    Stop(xterm_);
    Stop(server_);
    // The server listened on the abstract socket alone: nothing of it is left in /tmp.
    if (!display_.empty()) {
      EXPECT_FALSE(fs::exists("/tmp/.X11-unix/X" + display_));
      EXPECT_FALSE(fs::exists("/tmp/.X" + display_ + "-lock"));
    }
    VeldaFolder::TearDown();
  }

  // Xvfb on a display number it finds free (-displayfd), on no TCP port and no socket file in
  // /tmp (only Linux's abstract socket, gone with the server).
  void StartServer() {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const int log = ::open(Path("xvfb.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                           0644);
    server_ = StartChild({.argv = {tools_["Xvfb"], "-displayfd", "1", "-nolisten", "tcp",
                                   "-nolisten", "unix"},
                          .env = {},
                          .out = fds[1],
                          .err = log});
    ::close(fds[1]);
    ::close(log);
    // The number and a line end, once the server takes clients.
    const auto deadline = Clock::now() + kDeadline;
    std::string line;
    while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      char buffer[16];
      const ssize_t n = ::poll(&p, 1, 1000) > 0 ? ::read(fds[0], buffer, sizeof buffer) : -1;
      if (n == 0) break;  // the server ended
      if (n > 0) line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    ASSERT_NE(line.find('\n'), std::string::npos)
        << "Xvfb gave no display number: " << ReadAll(Path("xvfb.log"));
    display_ = line.substr(0, line.find('\n'));
  }

  std::string Display() const { return "DISPLAY=:" + display_; }

  // xterm with no resources but the system's (none of the user's: no ~/.Xdefaults, no
  // XENVIRONMENT or XAPPLRESDIR files), running velda on the simulated emulator of a state
  // folder of its own. -geometry only makes the 25 rows menu mode needs.
  void StartXterm(const std::string& locale, const std::string& state) {
    UseStateFolder(state);
    fs::create_directories(Path("home"));
    std::vector<std::string> env = Env();
    for (const std::string& e :
         {Display(), "HOME=" + Path("home"), "XENVIRONMENT=" + Path("none"),
          "XAPPLRESDIR=" + Path("none/"), "XUSERFILESEARCHPATH=" + Path("none"),
          "LANG=" + locale, "LC_ALL=" + locale})
      env.push_back(e);
    const int log = ::open(Path("xterm.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                           0644);
    xterm_ = StartChild({.argv = {tools_["xterm"], "-geometry", "80x25", "-e", VELDA_EXE},
                         .env = env,
                         .out = log,
                         .err = log});
    ::close(log);
  }

  // Until the image exists whole: velda has taken the terminal and drawn its first page.
  bool MenuModeRuns() {
    const auto deadline = Clock::now() + kDeadline;
    std::error_code ec;
    while (fs::file_size(ImagePath(), ec) != 0x20000 || ec) {
      int status = 0;
      if (WaitUntil(xterm_, Clock::now(), status)) {
        xterm_ = -1;
        ADD_FAILURE() << "xterm ended first, status " << status << ": " << ReadAll(Path("xterm.log"));
        return false;
      }
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  RunResult Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), tools_["xdotool"]);
    return RunProcess(args, {Display()}, Path("run"), kDeadline);
  }

  // Focuses the xterm window and presses the keys there, as keysyms with modifiers (alt+a).
  void Press(const std::vector<std::string>& keys) {
    const RunResult window = Xdotool(
        {"search", "--sync", "--onlyvisible", "--pid", std::to_string(xterm_)});
    ASSERT_EQ(window.status, 0) << window.err;
    const std::string id = window.out.substr(0, window.out.find('\n'));
    const RunResult focused = Xdotool({"windowfocus", "--sync", id});
    ASSERT_EQ(focused.status, 0) << focused.err;
    std::vector<std::string> args{"key", "--delay", "20"};
    args.insert(args.end(), keys.begin(), keys.end());
    const RunResult pressed = Xdotool(args);
    ASSERT_EQ(pressed.status, 0) << pressed.err;
  }

  // Until xterm has ended, which it does when velda does.
  bool XtermEnds() {
    int status = 0;
    if (!WaitUntil(xterm_, Clock::now() + kDeadline, status)) return false;
    xterm_ = -1;
    return true;
  }

  std::map<std::string, std::string> tools_;
  pid_t server_ = -1, xterm_ = -1;
  std::string display_;
};

// Alt-A in the editor as xterm sends it by default: the letter with its eighth bit set, which
// is "á" in a UTF-8 locale and the byte E1 in the C locale. The address it opens takes 1FF85,
// the byte typed there is in the image, nothing was typed on the first page, and Quit ends.
TEST_F(Xterm, AltAInTheEditorOpensTheAddressBox) {
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    StartXterm(locale, std::string("state-") + locale);
    ASSERT_TRUE(MenuModeRuns()) << "velda did not start: " << ReadAll(Path("xterm.log"));
    Press({"Right", "Right", "Return", "alt+a", "1", "f", "f", "8", "5", "Return", "5", "a",
           "Escape", "Right", "Right", "Return"});
    ASSERT_TRUE(XtermEnds()) << "velda did not quit";
    const std::string image = Image();
    ASSERT_EQ(image.size(), 0x20000u);
    EXPECT_EQ(static_cast<int>(static_cast<std::uint8_t>(image[0x1FF85])), 0x5A);
    EXPECT_EQ(image.substr(0, 4), std::string(4, '\xFF')) << "keys were typed on the first page";
  }
}

}  // namespace
}  // namespace velda::e2e
