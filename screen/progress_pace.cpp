/*
 * Paces progress output against a moving deadline.
 */
#include "screen/progress_pace.h"

#include <utility>

namespace velda {

// Now() uses clock_, so clock_ must be declared before next_.
ProgressPace::ProgressPace(ProgressClock clock) : clock_(std::move(clock)), next_(Now() + kFirst) {}

bool ProgressPace::Due() {
  const std::chrono::steady_clock::time_point now = Now();
  if (now < next_) return false;
  // Counted from now, so late polls cause no burst.
  next_ = now + kEvery;
  return true;
}

std::chrono::steady_clock::time_point ProgressPace::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

}  // namespace velda
