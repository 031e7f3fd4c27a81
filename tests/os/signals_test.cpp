#include "os/signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace velda {
namespace {

int gReport = -1;

void Say(void* letter) noexcept { (void)!::write(gReport, letter, 1); }

struct Ending {
  int sig;
  bool ignoredAtStart;
};

// In a child: the steps registered then, in their order, and the end by the signal itself; a
// signal ignored at start runs nothing and ends nothing.
TEST(EndOnSignals, RunsTheRestoreStepsInOrderThenEndsByTheSignal) {
  for (const Ending c : {Ending{SIGINT, false}, Ending{SIGTERM, false}, Ending{SIGHUP, false},
                         Ending{SIGTERM, true}}) {
    SCOPED_TRACE(std::to_string(c.sig) + (c.ignoredAtStart ? " ignored" : ""));
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      gReport = report[1];
      if (c.ignoredAtStart) ::signal(c.sig, SIG_IGN);
      static char first = 'a', second = 'b', gone = 'x';
      const RestoreStep a(Say, &first);
      { const RestoreStep unregistered(Say, &gone); }
      const RestoreStep b(Say, &second);
      const EndOnSignals ending;
      ::raise(c.sig);
      ::_exit(7);
    }
    ::close(report[1]);
    std::string said;
    char byte;
    while (::read(report[0], &byte, 1) == 1) said += byte;
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.ignoredAtStart) {
      EXPECT_EQ(said, "");
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 7);
    } else {
      EXPECT_EQ(said, "ab");
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), c.sig);
    }
  }
}

}  // namespace
}  // namespace velda
