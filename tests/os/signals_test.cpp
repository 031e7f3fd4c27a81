#include "os/signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace velda {
namespace {

int gReport = -1;

void Say(void* letter) noexcept { (void)!::write(gReport, letter, 1); }

// How a child ends by an ending signal: the signal itself, or the owner asked to end by it,
// with the held signals held (as a watch holds them) or not.
enum class Way { Raised, EndBySignal, EndBySignalHeld, EndByDefaultAction };

struct Ending {
  int sig;
  bool ignoredAtStart;
  Way way;
};

struct ChildEnd {
  std::string said;
  int status = 0;
};

// Runs body in a child in a process group of its own, with gReport its end of a pipe; what
// it wrote there and how it ended.
template <typename Body>
ChildEnd InChild(Body body, void (*whileRunning)(pid_t) = nullptr) {
  ChildEnd end;
  int report[2];
  if (::pipe(report) != 0) return end;
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    ::close(report[0]);
    gReport = report[1];
    body();
    ::_exit(7);
  }
  ::close(report[1]);
  if (whileRunning != nullptr) whileRunning(child);
  char byte;
  while (::read(report[0], &byte, 1) == 1) end.said += byte;
  ::close(report[0]);
  ::waitpid(child, &end.status, 0);
  return end;
}

// In a child: the steps registered then, in their order, and the end by the signal itself; a
// signal ignored at start runs nothing and ends nothing. The default action asked for runs no
// step.
TEST(EndOnSignals, RunsTheRestoreStepsInOrderThenEndsByTheSignal) {
  for (const Ending c : {Ending{SIGINT, false, Way::Raised}, Ending{SIGTERM, false, Way::Raised},
                         Ending{SIGHUP, false, Way::Raised}, Ending{SIGTERM, true, Way::Raised},
                         Ending{SIGTERM, false, Way::EndBySignal},
                         Ending{SIGINT, false, Way::EndBySignalHeld},
                         Ending{SIGHUP, true, Way::EndBySignalHeld},
                         Ending{SIGHUP, false, Way::EndByDefaultAction},
                         Ending{SIGTERM, true, Way::EndByDefaultAction}}) {
    SCOPED_TRACE(std::to_string(c.sig) + (c.ignoredAtStart ? " ignored" : "") + " way " +
                 std::to_string(static_cast<int>(c.way)));
    const ChildEnd end = InChild([c] {
      if (c.ignoredAtStart) ::signal(c.sig, SIG_IGN);
      static char first = 'a', second = 'b', gone = 'x';
      const RestoreStep a(Say, &first);
      { const RestoreStep unregistered(Say, &gone); }
      const RestoreStep b(Say, &second);
      const EndOnSignals ending;
      switch (c.way) {
        case Way::Raised: ::raise(c.sig); break;
        case Way::EndBySignal: EndBySignal(c.sig); break;
        case Way::EndBySignalHeld: {
          const HeldSignals held;
          EndBySignal(c.sig);
          break;
        }
        case Way::EndByDefaultAction: EndByDefaultAction(c.sig); break;
      }
    });
    if (c.ignoredAtStart) {
      EXPECT_EQ(end.said, "");
      ASSERT_TRUE(WIFEXITED(end.status));
      EXPECT_EQ(WEXITSTATUS(end.status), 7);
    } else {
      EXPECT_EQ(end.said, c.way == Way::EndByDefaultAction ? "" : "ab");
      ASSERT_TRUE(WIFSIGNALED(end.status));
      EXPECT_EQ(WTERMSIG(end.status), c.sig);
    }
  }
}

void OnStopSay(int) {
  StopAsByDefault();
  static char continued = 'c';
  Say(&continued);
}

// A SIGTSTP handler stops the program as the default would, and goes on once continued, its
// handler still in place for the next stop.
TEST(StopAsByDefault, StopsUntilContinuedAndKeepsTheHandler) {
  const ChildEnd end = InChild(
      [] {
        const OwnedSignal stop(SIGTSTP, OnStopSay);
        ::raise(SIGTSTP);
        ::raise(SIGTSTP);
      },
      [](pid_t child) {
        for (int i = 0; i < 2; ++i) {
          int status = 0;
          if (::waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status) ||
              WSTOPSIG(status) != SIGTSTP) {
            if (WIFSTOPPED(status)) ::kill(child, SIGKILL);  // no wait for a read never ending
            return;
          }
          ::kill(child, SIGCONT);
        }
      });
  EXPECT_EQ(end.said, "cc");
  ASSERT_TRUE(WIFEXITED(end.status));
  EXPECT_EQ(WEXITSTATUS(end.status), 7);
}

// While a child program runs: SIGTERM waits to be taken; a SIGHUP ignored (nohup) is not
// held, so it never comes; the keys' signals are ignored, and their actions put back after.
TEST(HeldSignals, WhileAChildRunsTakesWhatWouldEndAndLeavesTheIgnoredAlone) {
  const ChildEnd end = InChild([] {
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGQUIT, SIG_IGN);
    {
      const IgnoredSignals keys(HeldSet::Keyboard);
      const bool notIgnored = sigismember(&keys.NotIgnoredBefore(), SIGINT) == 1 &&
                              sigismember(&keys.NotIgnoredBefore(), SIGQUIT) == 0;
      ::raise(SIGINT);  // ignored now
      HeldSignals held(HeldSet::WhileChildRuns);
      ::raise(SIGHUP);
      ::raise(SIGTERM);
      static char took = 't', wrong = 'x', keysRight = 'k';
      Say(held.Next() == SIGTERM ? &took : &wrong);
      if (notIgnored) Say(&keysRight);
    }
    struct sigaction interrupt {}, quit {};
    ::sigaction(SIGINT, nullptr, &interrupt);
    ::sigaction(SIGQUIT, nullptr, &quit);
    static char back = 'b';
    if (interrupt.sa_handler == SIG_DFL && quit.sa_handler == SIG_IGN) Say(&back);
  });
  EXPECT_EQ(end.said, "tkb");
  ASSERT_TRUE(WIFEXITED(end.status));
  EXPECT_EQ(WEXITSTATUS(end.status), 7);
}

}  // namespace
}  // namespace velda
