#include "widgets/key_hints.h"

#include <string_view>

#include "widgets/display.h"

namespace velda {
namespace {

struct HintWords {
  std::string_view full, keys;
};

// In CP437, \x1B\x1A are the arrows left and right, \x18\x19 up and down.
HintWords WordsOf(KeyHint hint) {
  switch (hint) {
    case KeyHint::None: break;
    case KeyHint::Bar: return {"\x1B\x1A Select  Enter Open  Quit ends", "\x1B\x1A Enter"};
    case KeyHint::PullDown:
      return {"\x18\x19 Select  Enter OK  \x1B\x1A Menu  Esc Close", "\x18\x19 Enter \x1B\x1A Esc"};
    case KeyHint::Dialog: return {"Enter OK  Esc Cancel", "Enter Esc"};
    case KeyHint::Question: return {"Y Yes  N No", "Y N"};
    case KeyHint::Editor: return {"PgUp PgDn Page  Alt-A Go to  Esc Back", "PgUp PgDn Alt-A Esc"};
    case KeyHint::Help: return {"PgDn PgUp Page  Esc Back", "PgDn PgUp Esc"};
  }
  return {};
}

}  // namespace

std::string KeyHintText(KeyHint hint, int room) {
  const HintWords words = WordsOf(hint);
  for (const std::string_view form : {words.full, words.keys})
    if (static_cast<int>(form.size()) <= room) return std::string(form);
  return "";
}

HintLineInUse::HintLineInUse(Display& display, HintLine& line)
    : display_(display), before_(display.hints) {
  display_.hints = &line;
}

HintLineInUse::~HintLineInUse() { display_.hints = before_; }

HintScope::HintScope(Display& display, KeyHint hint) : line_(display.hints) {
  if (line_ == nullptr) return;
  before_ = line_->Hint();
  line_->ShowHint(hint);
}

HintScope::~HintScope() {
  if (line_ != nullptr) line_->ShowHint(before_);
}

}  // namespace velda
