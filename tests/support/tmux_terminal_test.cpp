// The tmux fixture of the real-terminal tests: the end of a program that ends at once is read
// whole, its status and its last row; the terminal's modes around it are noted; and the server
// lives in the test's folder and is gone after it.
#include "support/tmux_terminal.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace velda::test {
namespace {

class TmuxTerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velda-tmux-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
};

// A program that writes its last row and ends at once is where tmux may report the pane dead
// before it has read the row, or lose the status. Each case runs several times: the race is
// lost only now and then.
TEST_F(TmuxTerminalTest, AProgramThatEndsAtOnceIsReadWhole) {
  const struct {
    const char* what;
    std::string command;
    int status;
    Rows rows;  // below "BEFORE"
  } cases[] = {
      {"a clean exit", "printf 'one\\ntwo\\nlast\\n'", 0, {"one", "two", "last", "EXIT=0"}},
      {"a failure", "printf 'one\\ntwo\\nlast\\n'; exit 3", 3, {"one", "two", "last", "EXIT=3"}},
      // The shell says so before its line.
      {"a signal", "printf 'one\\ntwo\\nlast\\n'; kill -TERM $$", 128 + SIGTERM,
       {"one", "two", "last", "Terminated", "EXIT=143"}},
  };
  TmuxTerminal tmux(dir_ + "/tmux");
  for (const auto& c : cases) {
    for (int run = 1; run <= 10; ++run) {
      SCOPED_TRACE(std::string(c.what) + ", run " + std::to_string(run));
      ASSERT_TRUE(tmux.Start({.command = "sh -c " + Quoted(c.command), .greeting = "BEFORE"}));
      const TmuxTerminal::End end = tmux.Finish();
      EXPECT_EQ(end.status, c.status);
      Rows rows{"BEFORE"};
      rows.insert(rows.end(), c.rows.begin(), c.rows.end());
      ExpectScreen(end.screen, rows);
      EXPECT_EQ(end.cursor, "0 " + std::to_string(rows.size()));
    }
  }
}

// The modes around the program are the pane's terminal's: as found after one that keeps them,
// not after one that changes them.
TEST_F(TmuxTerminalTest, ModesBeforeAndAfterTheProgramAreNoted) {
  TmuxTerminal tmux(dir_ + "/tmux");
  ASSERT_TRUE(tmux.Start({.command = "true"}));
  EXPECT_EQ(tmux.Status(), 0);
  EXPECT_NE(tmux.ModesBefore().find(" echo "), std::string::npos) << tmux.ModesBefore();
  tmux.ExpectModesAsFound();

  ASSERT_TRUE(tmux.Start({.command = "stty -echo"}));
  EXPECT_EQ(tmux.Status(), 0);
  EXPECT_NE(tmux.ModesBefore().find(" echo "), std::string::npos) << tmux.ModesBefore();
  EXPECT_NE(tmux.ModesAfter().find(" -echo "), std::string::npos) << tmux.ModesAfter();
}

// The server's socket is in the test's folder, its TMUX_TMPDIR too (for a tmux started inside
// the pane), and the server has ended once the fixture has.
TEST_F(TmuxTerminalTest, TheServerLivesInTheTestsFolderAndEndsWithIt) {
  pid_t server = 0;
  {
    TmuxTerminal tmux(dir_ + "/tmux");
    ASSERT_TRUE(tmux.Start({.command = "echo \"$TMUX_TMPDIR\" >" + Quoted(dir_ + "/tmpdir")}));
    EXPECT_EQ(tmux.Status(), 0);
    server = tmux.Server();
    EXPECT_TRUE(TmuxTerminal::Running(server));
    EXPECT_EQ(tmux.Format("#{socket_path}"), dir_ + "/tmux/server-1");
    EXPECT_EQ(Trimmed(e2e::ReadAll(dir_ + "/tmpdir")), dir_ + "/tmux");
  }
  EXPECT_FALSE(TmuxTerminal::Running(server));
}

}  // namespace
}  // namespace velda::test
