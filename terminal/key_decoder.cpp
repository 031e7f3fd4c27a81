#include "terminal/key_decoder.h"

namespace velda {

// Every byte is a key of its own for now: escape sequences are not decoded yet.
void KeyDecoder::Feed(std::uint8_t byte, Clock::time_point) { keys_.push_back(byte); }

void KeyDecoder::Tick(Clock::time_point) {}

bool KeyDecoder::HasKey() const { return !keys_.empty(); }

int KeyDecoder::NextKey() {
  if (keys_.empty()) return -1;
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

std::optional<KeyDecoder::Clock::time_point> KeyDecoder::Deadline() const { return std::nullopt; }

}  // namespace velda
