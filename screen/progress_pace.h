#pragma once
#include <chrono>
#include <functional>

namespace velda {

// The time a progress figure is paced by; a test hands in a clock of its own.
using ProgressClock = std::function<std::chrono::steady_clock::time_point()>;

inline ProgressClock SteadyProgressClock() {
  return [] { return std::chrono::steady_clock::now(); };
}

// When a long operation shows how far it is. A quick one shows nothing: the first figure is due
// a second after the start, when the wait begins to be felt (a real port, not the simulated
// emulator); then at most one every 100 ms, which is all a reader can follow, and each costs
// output on the terminal.
class ProgressPace {
 public:
  static constexpr std::chrono::milliseconds kFirst{1000};
  static constexpr std::chrono::milliseconds kEvery{100};

  // Starts now, by clock; an empty clock is the steady clock.
  explicit ProgressPace(ProgressClock clock = {});
  // True when a figure is due now; the next one is due kEvery after this.
  bool Due();

 private:
  std::chrono::steady_clock::time_point Now() const;

  ProgressClock clock_;
  std::chrono::steady_clock::time_point next_;
};

}  // namespace velda
