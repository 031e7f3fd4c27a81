#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace velda {

// Terminal input bytes in, DOS key codes out: one int per NextKey, an extended key as 0 and
// then its scan code. Time comes from the caller, so a lone Esc is told apart from the start of
// a sequence without the decoder ever reading a clock.
class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;

  void Feed(std::uint8_t byte, Clock::time_point now);
  // Time has passed without input: a pending Esc whose delay ran out becomes a key.
  void Tick(Clock::time_point now);
  bool HasKey() const;
  int NextKey();
  // When Tick must be called next, while a lone Esc may still begin a sequence.
  std::optional<Clock::time_point> Deadline() const;

 private:
  std::deque<int> keys_;
};

}  // namespace velda
