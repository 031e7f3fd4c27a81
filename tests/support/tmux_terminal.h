#pragma once
// A program in a real terminal, for the tests: a tmux server of the test's own with one pane,
// the program run in it under /bin/sh. The server's files (its TMUX_TMPDIR and its socket) and
// what the shell notes about the run (the terminal's modes before and after the program, the
// program's exit status) all lie in one folder inside the test's, and the server is killed when
// the test is done with it: a run leaves nothing behind.
//
// The end of a run is what the shell wrote, never the pane's death: tmux may mark a pane dead
// before it has read the last output, and tmux 3.3 can lose the exit status of a pane whose own
// process has ended (pane_dead_status empty after a clean exit). So the shell notes the status
// in a file, then prints "EXIT=<status>" as the next program would print its first line, and
// waits for a line, the pane alive to be looked at; Finish waits for the file, then for that
// line on the screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_velda.h"
#include "support/golden_screen.h"
#include "support/shell_words.h"

namespace velda::test {

class TmuxTerminal {
 public:
  // Far longer than any wait of a passing test takes on a loaded machine.
  static constexpr std::chrono::seconds kDeadline{20};

  // A fixture that derives from it opens its folder in SetUp, and stops it in TearDown before
  // the folder goes.
  TmuxTerminal() = default;
  explicit TmuxTerminal(const std::string& folder) { Open(folder); }
  ~TmuxTerminal() { Stop(); }
  // folder: inside the test's own, which removes it; made here.
  void Open(const std::string& folder) {
    folder_ = folder;
    std::filesystem::create_directories(folder_);
  }
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  struct Program {
    std::string command{};   // for /bin/sh: the program, its arguments and redirections
    std::string before{};    // shell commands just before it, e.g. "set -m; "
    std::string greeting{};  // a line on the screen before the program, the user's text
    std::string folder{};    // the shell's working folder; empty: the test's
    int cols = 80, rows = 25;
  };

  // Runs the program in the pane "t" of a new server (one still running is stopped first).
  ::testing::AssertionResult Start(const Program& program) {
    Stop();
    socket_ = folder_ + "/server-" + std::to_string(++servers_);
    for (const char* record : {"/before", "/after", "/status"})
      std::filesystem::remove(folder_ + record);
    const std::string rec = Quoted(folder_);
    std::string script = "LC_ALL=C.UTF-8; export LC_ALL; ";
    if (!program.folder.empty()) script += "cd " + Quoted(program.folder) + "; ";
    script += "stty -a >" + rec + "/before; ";
    if (!program.greeting.empty()) script += "echo " + Quoted(program.greeting) + "; ";
    script += program.before + program.command + "\ns=$?; stty -a >" + rec + "/after; echo $s >" +
              rec + "/status.new && mv " + rec + "/status.new " + rec +
              "/status; echo EXIT=$s; read x; exit $s";
    cols_ = program.cols;
    rows_ = program.rows;
    const e2e::RunResult started =
        Tmux({"set-option", "-g", "remain-on-exit", "on", ";", "set-option", "-g",
              "remain-on-exit-format", "", ";", "new-session", "-d", "-x", std::to_string(cols_),
              "-y", std::to_string(rows_), "-s", "t", "/bin/sh", "-c", script});
    if (started.status != 0) return ::testing::AssertionFailure() << "tmux: " << started.err;
    server_ = std::atoi(Format("#{pid}").c_str());
    if (server_ <= 0) return ::testing::AssertionFailure() << "no tmux server";
    return ::testing::AssertionSuccess();
  }

  // Kills the server, and with it the pane, and waits until it has gone.
  void Stop() {
    if (server_ <= 0) return;
    Tmux({"kill-server"});
    if (!Until([&] { return !Running(server_); })) {
      ADD_FAILURE() << "the tmux server " << server_ << " outlived kill-server";
      ::kill(server_, SIGKILL);
    }
    server_ = 0;
  }

  // tmux with args on this server.
  e2e::RunResult Tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {"tmux", "-u", "-S", socket_, "-f", "/dev/null"});
    // TMUX unset: a suite run from inside tmux must not reach the user's own server. NO_COLOR
    // unset: the panes show colours unless a test asks for none.
    return e2e::RunProcess(args, {"LC_ALL=C.UTF-8", "TMUX_TMPDIR=" + folder_, "TMUX", "NO_COLOR"},
                           folder_);
  }
  void Keys(const std::vector<std::string>& keys) const {
    std::vector<std::string> args{"send-keys", "-t", "t"};
    args.insert(args.end(), keys.begin(), keys.end());
    Tmux(args);
  }
  std::string Format(const std::string& format) const {
    return Trimmed(Tmux({"display-message", "-p", "-t", "t", format}).out);
  }
  // The pane's text; with escapes, also its attributes as SGR sequences and the blanks at the
  // ends of rows (a row's background reaches the right edge).
  std::string Capture(bool escapes = false) const {
    std::vector<std::string> args{"capture-pane", "-p", "-t", "t"};
    if (escapes) args.insert(args.begin() + 2, {"-e", "-N"});
    return Tmux(args).out;
  }
  ScreenImage Pane(int cols, int rows) const {
    return ScreenImage::OfPane(Capture(true), cols, rows);
  }
  ScreenImage Pane() const { return Pane(cols_, rows_); }

  // Polls until the condition holds; false at the deadline.
  static bool Until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  bool Shows(const std::string& text) const {
    return Until([&] { return Capture().find(text) != std::string::npos; });
  }
  bool Lacks(const std::string& text) const {
    return Until([&] { return Capture().find(text) == std::string::npos; });
  }

  // The program's exit status as the shell noted it (128 + the signal that ended it), once it
  // has; -1 at the deadline.
  int Status() const {
    const std::string path = folder_ + "/status";
    if (!Until([&] { return std::filesystem::exists(path); })) {
      ADD_FAILURE() << "the program did not end:\n" << Capture();
      return -1;
    }
    return std::atoi(e2e::ReadAll(path).c_str());
  }

  // What the user has once the program has ended, read while the shell still runs.
  struct End {
    int status = -1;
    ScreenImage screen{80, 25};
    std::string alternateAndCursor;  // "0 1": the normal screen, the cursor visible
    std::string cursor;              // "x y" from 0
  };
  End Finish() const {
    End end;
    end.status = Status();
    if (end.status < 0) return end;
    // Its whole number: tmux has read everything the program wrote before it.
    const std::string line = "EXIT=" + std::to_string(end.status);
    const bool shown = Until([&] {
      const std::string screen = Capture();
      for (std::size_t at = screen.find(line); at != std::string::npos;
           at = screen.find(line, at + 1))
        if (!std::isdigit(static_cast<unsigned char>(screen[at + line.size()]))) return true;
      return false;
    });
    if (!shown) {
      ADD_FAILURE() << "the shell's line after the program is not on the screen:\n" << Capture();
      end.status = -1;
      return end;
    }
    end.screen = Pane();
    end.alternateAndCursor = Format("#{alternate_on} #{cursor_flag}");
    end.cursor = Format("#{cursor_x} #{cursor_y}");
    return end;
  }

  // `stty -a` of the pane's terminal just before the program and just after it.
  std::string ModesBefore() const { return e2e::ReadAll(folder_ + "/before"); }
  std::string ModesAfter() const { return e2e::ReadAll(folder_ + "/after"); }
  void ExpectModesAsFound() const {
    const std::string before = ModesBefore();
    EXPECT_NE(before, "");
    EXPECT_EQ(ModesAfter(), before);
  }

  pid_t Server() const { return server_; }
  const std::string& Socket() const { return socket_; }

  // Whether pid still runs (a zombie has ended).
  static bool Running(pid_t pid) {
    const std::string line = e2e::ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
  }

 private:
  std::string folder_, socket_;
  int servers_ = 0;
  pid_t server_ = 0;
  int cols_ = 80, rows_ = 25;
};

}  // namespace velda::test
