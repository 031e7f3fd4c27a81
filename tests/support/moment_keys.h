#pragma once
// Scripted keys pressed as the user presses them, and keys that also keep a moment each time a
// key is asked for.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "screen/full_screen_console.h"
#include "support/scripted_keys.h"

namespace velda::test {

// Alt-A as xterm sends it, in the bytes of "á" (ScriptedKeys::EighthBitAltA).
inline constexpr int kEighthBitAltA = 0x100;

// Keys as the user presses them: a negative number is the extended key of that scan code, so
// {-kDown, kEnter} is Down and then Enter.
inline void Press(ScriptedKeys& keys, std::initializer_list<int> presses) {
  for (const int p : presses) {
    if (p == kEighthBitAltA)
      keys.EighthBitAltA();
    else if (p < 0)
      keys.Extended(static_cast<std::uint8_t>(-p));
    else
      keys.Type(std::string(1, static_cast<char>(p)));
  }
}

// What the test's `keep` takes when a key is asked for (the screen, the cursor, counts of its
// own), before the key is handled. An extended key, its 0 and its scan code, is one moment.
template <typename Moment>
class MomentKeys : public ScriptedKeys {
 public:
  int ReadKey() override {
    return Kept([this] { return ScriptedKeys::ReadKey(); });
  }
  int ReadCommandKey() override {
    return Kept([this] { return ScriptedKeys::ReadCommandKey(); });
  }
  void Press(std::initializer_list<int> presses) { test::Press(*this, presses); }
  void Press(const std::vector<int>& presses) {
    for (const int p : presses) Press({p});
  }

  std::function<Moment()> keep;
  std::vector<Moment> moments;
  // Called with the key's number (from 0) once its moment is kept, before it is handled.
  std::function<void(std::size_t)> onKey;

 private:
  int Kept(const std::function<int()>& read) {
    const bool newKey = !scanCodeNext_;
    if (newKey && keep) {
      moments.push_back(keep());
      if (onKey) onKey(moments.size() - 1);
    }
    const int key = read();
    scanCodeNext_ = newKey && key == 0;
    return key;
  }

  bool scanCodeNext_ = false;
};

}  // namespace velda::test
