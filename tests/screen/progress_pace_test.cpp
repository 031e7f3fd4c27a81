#include "screen/progress_pace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace velda {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

struct Ask {
  int at;    // ms since the start
  bool due;  // what Due answers then
};

// The pace by a clock the test sets: nothing in the first second, then at most every 100 ms,
// counted from the figure last shown, not from a fixed grid.
TEST(ProgressPace, NothingInTheFirstSecondThenAtMostEveryHundredMilliseconds) {
  struct Case {
    const char* name;
    std::vector<Ask> asks;
  };
  const std::vector<Case> cases{
      {"a quick operation shows nothing", {{0, false}, {500, false}, {999, false}}},
      {"due at one second, then 100 ms after each figure",
       {{999, false}, {1000, true}, {1000, false}, {1099, false}, {1100, true}, {1150, false},
        {1200, true}}},
      {"a late ask starts the next 100 ms from itself",
       {{1000, true}, {1250, true}, {1300, false}, {1349, false}, {1350, true}}},
      {"a long silence gives one figure, not the ones it missed",
       {{5000, true}, {5000, false}, {5099, false}, {5100, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clock::time_point now{};
    const Clock::time_point start = now;
    ProgressPace pace([&now] { return now; });
    for (const Ask& ask : c.asks) {
      now = start + milliseconds(ask.at);
      EXPECT_EQ(pace.Due(), ask.due) << "at " << ask.at << " ms";
    }
  }
}

}  // namespace
}  // namespace velda
