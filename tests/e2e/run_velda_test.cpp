// The child runner of the end-to-end tests: a program that does not end is killed, with what it
// started, and the test that ran it fails instead of hanging.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "e2e/run_velda.h"

namespace velda::e2e {
namespace {

namespace fs = std::filesystem;

class RunProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velda-run-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

// A zombie is as good as gone: it runs nothing.
bool Running(pid_t pid) {
  const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return false;
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST_F(RunProcessTest, ReturnsStatusOutputAndTheEnvironmentAsAsked) {
  ::setenv("VELDA_RUN_TEST_GONE", "inherited", 1);
  ::setenv("VELDA_RUN_TEST_KEPT", "inherited", 1);
  RunResult r = RunProcess({"/bin/sh", "-c",
                            "echo \"$A|${VELDA_RUN_TEST_GONE-unset}|$VELDA_RUN_TEST_KEPT\"; "
                            "echo oops >&2; exit 3"},
                           {"A=given", "VELDA_RUN_TEST_GONE"}, dir_);
  ::unsetenv("VELDA_RUN_TEST_GONE");
  ::unsetenv("VELDA_RUN_TEST_KEPT");
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(r.killed);
  EXPECT_EQ(r.out, "given|unset|inherited\n");
  EXPECT_EQ(r.err, "oops\n");
}

TEST_F(RunProcessTest, ProgramThatDoesNotEndIsKilledWithWhatItStartedAndFails) {
  const std::string pidFile = dir_ + "/pid";
  RunResult r;
  EXPECT_NONFATAL_FAILURE(
      r = RunProcess({"/bin/sh", "-c", "sleep 600 & echo $! > " + pidFile + "; wait"}, {}, dir_,
                     std::chrono::milliseconds(300)),
      "did not end within 300 ms and was killed");
  EXPECT_TRUE(r.killed);
  EXPECT_EQ(r.status, 128 + SIGKILL);
  const pid_t grandchild = std::stoi(ReadAll(pidFile));
  // The kill reaches the whole group at once; init may take a moment to reap the orphan.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Running(grandchild) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(Running(grandchild)) << "pid " << grandchild << " survived";
}

TEST_F(RunProcessTest, ProgramThatCannotStartFails) {
  RunResult r;
  EXPECT_NONFATAL_FAILURE(r = RunProcess({dir_ + "/no-such-program"}, {}, dir_), "cannot start");
  EXPECT_EQ(r.status, -1);
}

}  // namespace
}  // namespace velda::e2e
