#include "support/scripted_keys.h"

#include <poll.h>

#include <cerrno>

#include "screen/keys.h"

namespace velda {

void ScriptedKeys::Type(std::string_view chars) {
  for (char c : chars) keys_.push_back(static_cast<std::uint8_t>(c));
}

void ScriptedKeys::Extended(std::uint8_t scanCode) {
  keys_.push_back(0);
  keys_.push_back(scanCode);
}

void ScriptedKeys::EighthBitAltA() { keys_.push_back(kEighthBitAltA); }

int ScriptedKeys::ReadKey() {
  if (keys_.empty()) throw ScriptExhausted();
  const int key = keys_.front();
  keys_.pop_front();
  return key == kEighthBitAltA ? 0xA0 : key;  // á in code page 437
}

int ScriptedKeys::ReadCommandKey() {
  if (!keys_.empty() && keys_.front() == kEighthBitAltA) {
    keys_.front() = kAltA;
    return 0;
  }
  return ScriptedKeys::ReadKey();  // not a derived recorder's: this read is the one it sees
}

int ScriptedKeys::WaitForInput(int fd) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno != EINTR) return errno;
    if (ready > 0) return 0;
    const int key = ReadKey();
    if (key == 0)
      ReadKey();  // an extended key's scan code
    else if (key == kEsc)
      return ECANCELED;
  }
}

}  // namespace velda
