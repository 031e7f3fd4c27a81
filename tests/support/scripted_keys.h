#pragma once
// The key source of every screen test: keys given in advance.
#include <cstdint>
#include <deque>
#include <exception>
#include <string_view>

#include "screen/full_screen_console.h"

namespace velda {

// Keys given in advance. Reading past the end throws ScriptExhausted so a test fails at once
// instead of hanging. A wait for input takes the keys in turn while fd is not ready, so
// nothing hangs there either.
class ScriptedKeys : public KeySource {
 public:
  struct ScriptExhausted : std::exception {
    const char* what() const noexcept override { return "key script exhausted"; }
  };
  ScriptedKeys() = default;
  explicit ScriptedKeys(std::string_view chars) { Type(chars); }
  void Type(std::string_view chars);       // ordinary characters
  void Extended(std::uint8_t scanCode);    // 0, then the scan code
  // Alt-A as xterm sends it, in bytes that are also the key "á": Alt-A (0, 30) to
  // ReadCommandKey, "á" (160) to ReadKey.
  void EighthBitAltA();
  int ReadKey() override;
  int ReadCommandKey() override;
  int WaitForInput(int fd) override;
  bool Empty() const { return keys_.empty(); }

 private:
  static constexpr int kEighthBitAltA = 0x100;  // no key's code
  std::deque<int> keys_;
};

}  // namespace velda
