#pragma once
#include <string>

namespace velda {

struct Display;

// What the user is in, for the keys that work there.
enum class KeyHint {
  None,
  Bar,       // the menu bar
  PullDown,  // a pull-down menu
  Dialog,    // a dialog's field or message
  Question,  // a dialog's yes-or-no question
  Editor,    // the hex editor
  Help,      // the help pages
};

// The keys of hint as the bottom lines of mc and htop give them, in CP437 cells: the keys with
// what they do when that fits in room cells, else the keys alone, else nothing.
std::string KeyHintText(KeyHint hint, int room);

// Where the keys of the moment are shown: menu mode's row 25.
class HintLine {
 public:
  virtual KeyHint Hint() const = 0;
  // Shows the keys of hint from now on.
  virtual void ShowHint(KeyHint hint) = 0;

 protected:
  ~HintLine() = default;
};

// The line of display's hints for as long as it lives; the one before comes back after.
class HintLineInUse {
 public:
  HintLineInUse(Display& display, HintLine& line);
  ~HintLineInUse();
  HintLineInUse(const HintLineInUse&) = delete;
  HintLineInUse& operator=(const HintLineInUse&) = delete;

 private:
  Display& display_;
  HintLine* before_;
};

// The keys of a context from its start to its end: shown when it is made, and those of the
// context around it shown again when it goes, on every way out. Nothing on a display without a
// hint line (a dialog on its own in a test).
class HintScope {
 public:
  HintScope(Display& display, KeyHint hint);
  ~HintScope();
  HintScope(const HintScope&) = delete;
  HintScope& operator=(const HintScope&) = delete;

 private:
  HintLine* line_;
  KeyHint before_ = KeyHint::None;
};

}  // namespace velda
