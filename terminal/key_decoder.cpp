#include "terminal/key_decoder.h"

#include <string_view>
#include <vector>

#include "screen/cp437.h"
#include "screen/keys.h"

namespace velda {
namespace {

// xterm's Alt sets the eighth bit of the letter: Alt+A is E1, with Shift C1; in a UTF-8 locale
// these are the characters' code points.
constexpr std::uint8_t kMetaA = 0xE1, kMetaShiftA = 0xC1;
// In the queue: "á", which may be Alt+A; the read that takes it says which (NextCommandKey).
constexpr int kAcuteOrAltA = 0x100;
constexpr int kAcute = 0xA0;  // á in code page 437

// A parameter longer than this is no key's; the rest of the sequence is still swallowed.
constexpr std::size_t kMaxParams = 16;

// The numbers of "1;5" and the like; nothing for private or sub-parameter forms ("?1", "1:2"),
// which no key of ours sends. An empty field counts as 0.
std::optional<std::vector<int>> Numbers(std::string_view params) {
  std::vector<int> numbers;
  if (params.empty()) return numbers;
  int value = 0;
  for (char c : params) {
    if (c == ';') {
      numbers.push_back(value);
      value = 0;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > 999) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  numbers.push_back(value);
  return numbers;
}

// xterm's modifier parameter is 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8).
bool HasCtrl(int modifier) { return modifier >= 2 && ((modifier - 1) & 4) != 0; }

// The key of a letter ending a CSI or SS3 sequence: arrows, Home, End, F1 to F4 (SS3 and the
// modified CSI form alike), and rxvt's shifted (CSI) or control (SS3) arrows in lower case.
int LetterKey(char final) {
  switch (final) {
    case 'A': case 'a': return kUp;
    case 'B': case 'b': return kDown;
    case 'C': case 'c': return kRight;
    case 'D': case 'd': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF1 + 1;
    case 'R': return kF1 + 2;
    case 'S': return kF1 + 3;
    default: return 0;
  }
}

// The key of a VT220 "ESC [ n ~" number. Home and End have two numbers each: 1 and 4 (VT220,
// the Linux console, tmux), 7 and 8 (rxvt).
int NumberKey(int number) {
  switch (number) {
    case 1: case 7: return kHome;
    case 2: return kInsert;
    case 3: return kDelete;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: case 12: case 13: case 14: case 15: return kF1 + (number - 11);
    case 17: case 18: case 19: case 20: case 21: return kF1 + 5 + (number - 17);
    case 23: return kF11;
    case 24: return kF12;
    default: return 0;
  }
}

int WithCtrl(int key, bool ctrl) {
  if (!ctrl) return key;
  if (key == kHome) return kCtrlHome;
  if (key == kEnd) return kCtrlEnd;
  return key;
}

}  // namespace

void KeyDecoder::Feed(std::uint8_t byte, Clock::time_point now) {
  Tick(now);
  // Enter sends CR; a terminal that sends CR LF for it gives one Enter, not two.
  const bool pairsWithCr = byte == '\n' && state_ == State::Ground && enterByCr_ &&
                           now - *enterByCr_ < kEscDelay;
  enterByCr_.reset();
  last_ = now;
  if (pairsWithCr) return;
  switch (state_) {
    case State::Ground: Ground(byte, now); break;
    case State::Escape: Escape(byte); break;
    case State::Csi:
    case State::Ss3:
    case State::LinuxFunction: Sequence(byte, now); break;
    case State::Utf8: Utf8(byte, now); break;
  }
}

void KeyDecoder::Tick(Clock::time_point now) {
  if (state_ == State::Ground || now < last_ + kEscDelay) return;
  if (state_ == State::Escape) Key(kEsc);
  if (state_ == State::Utf8) EndUtf8Unfinished();
  Reset();
}

int KeyDecoder::NextKey() {
  if (keys_.empty()) return -1;
  const int key = keys_.front();
  keys_.pop_front();
  return key == kAcuteOrAltA ? kAcute : key;
}

int KeyDecoder::NextCommandKey() {
  if (!keys_.empty() && keys_.front() == kAcuteOrAltA) {
    keys_.front() = kAltA;
    return 0;
  }
  return NextKey();
}

std::optional<KeyDecoder::Clock::time_point> KeyDecoder::Deadline() const {
  if (state_ == State::Ground) return std::nullopt;
  return last_ + kEscDelay;
}

void KeyDecoder::Extended(int scanCode) {
  Key(0);
  Key(scanCode);
}

void KeyDecoder::Ground(std::uint8_t byte, Clock::time_point now) {
  if (byte == kEsc) {
    state_ = State::Escape;
  } else if (byte == '\r') {
    Key(kEnter);
    enterByCr_ = now;
  } else if (byte == '\n') {
    Key(kEnter);
  } else if (byte == 0x7F || byte == 0x08) {
    Key(kBackspace);
  } else if (byte == 0) {
    // Ctrl-Space: as a key it would read as the start of an extended key.
  } else if (byte < 0x80) {
    Key(byte);
  } else if (byte == kMetaShiftA) {
    Extended(kAltA);  // never UTF-8 (an overlong lead): xterm's Alt+Shift+A
  } else {
    StartUtf8(byte, false);
  }
}

void KeyDecoder::Escape(std::uint8_t byte) {
  Reset();
  switch (byte) {
    case '[': state_ = State::Csi; break;
    case 'O': state_ = State::Ss3; break;
    // Esc pressed twice: the first is a key, the second waits for what follows it.
    case kEsc: Key(kEsc); state_ = State::Escape; break;
    // A PC gives Alt's code with or without Shift.
    case 'a': case 'A': Extended(kAltA); break;
    default:
      // An Alt key the program has no use for: swallowed whole, a multibyte character too.
      if (byte >= 0x80) StartUtf8(byte, true);
      break;
  }
}

void KeyDecoder::Sequence(std::uint8_t byte, Clock::time_point now) {
  if (byte < 0x20 || byte >= 0x7F) {
    // No sequence holds these: the one begun was cut short and the byte is a key of its own
    // (or, ESC, the start of the next sequence).
    Reset();
    Ground(byte, now);
    return;
  }
  const char c = static_cast<char>(byte);
  if (state_ == State::LinuxFunction) {
    Reset();
    if (c >= 'A' && c <= 'E') Extended(kF1 + (c - 'A'));
    return;
  }
  if (state_ == State::Csi && c == '[' && params_.empty()) {
    state_ = State::LinuxFunction;
    return;
  }
  // rxvt ends its shifted keys with '$', an intermediate byte anywhere else.
  const bool final = byte >= 0x40 || (state_ == State::Csi && c == '$');
  if (!final) {
    if (params_.size() < kMaxParams)
      params_ += c;
    else
      paramsOverflow_ = true;
    return;
  }
  if (state_ == State::Csi)
    FinishCsi(c);
  else
    FinishSs3(c);
  Reset();
}

void KeyDecoder::FinishCsi(char final) {
  if (paramsOverflow_) return;
  const auto numbers = Numbers(params_);
  if (!numbers) return;
  const std::vector<int>& n = *numbers;
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    // "ESC [5;5~" carries the modifier as its second number; rxvt says it by the final
    // instead: ^ Ctrl, $ Shift, @ Ctrl+Shift.
    if (n.empty() || n.size() > (final == '~' ? 2u : 1u)) return;
    const int key = NumberKey(n[0]);
    if (key == 0) return;
    const bool ctrl = final == '^' || final == '@' || (n.size() == 2 && HasCtrl(n[1]));
    Extended(WithCtrl(key, ctrl));
    return;
  }
  const bool rxvtShifted = final >= 'a' && final <= 'd';
  const int key = LetterKey(final);
  if (key == 0 || (rxvtShifted && !n.empty()) || n.size() > 2) return;
  // "ESC [1;5H", or in older xterms "ESC [5H": the modifier is the last number.
  const int modifier = n.empty() ? 1 : n.back();
  Extended(WithCtrl(key, HasCtrl(modifier)));
}

void KeyDecoder::FinishSs3(char final) {
  if (paramsOverflow_) return;
  const auto numbers = Numbers(params_);
  if (!numbers || numbers->size() > 1) return;
  // The application keypad: Enter, "=" and "*" to "9".
  if (final == 'M') {
    Key(kEnter);
    return;
  }
  if (final == 'X' || (final >= 'j' && final <= 'y')) {
    Key(final == 'X' ? '=' : "*+,-./0123456789"[final - 'j']);
    return;
  }
  const int key = LetterKey(final);
  if (key == 0) return;
  // "ESC O5H" of older xterms carries the modifier as its one number.
  const int modifier = numbers->empty() ? 1 : numbers->front();
  Extended(WithCtrl(key, HasCtrl(modifier)));
}

void KeyDecoder::StartUtf8(std::uint8_t lead, bool drop) {
  if (lead >= 0xC2 && lead <= 0xDF) {
    utf8Left_ = 1;
    utf8Code_ = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    utf8Left_ = 2;
    utf8Code_ = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    utf8Left_ = 3;
    utf8Code_ = lead & 0x07;
  } else {
    return;  // a continuation byte or no UTF-8 lead at all
  }
  utf8Lead_ = lead;
  utf8Drop_ = drop;
  state_ = State::Utf8;
}

// A character cut short is dropped; but E1 with nothing after it is no UTF-8 at all, it is the
// byte xterm sends for Alt+A in a locale that is not UTF-8.
void KeyDecoder::EndUtf8Unfinished() {
  if (!utf8Drop_ && utf8Lead_ == kMetaA && utf8Left_ == 2) Extended(kAltA);
}

void KeyDecoder::Utf8(std::uint8_t byte, Clock::time_point now) {
  if ((byte & 0xC0) != 0x80) {
    // The character was cut short; the byte begins something new.
    EndUtf8Unfinished();
    Reset();
    Ground(byte, now);
    return;
  }
  utf8Code_ = (utf8Code_ << 6) | (byte & 0x3F);
  if (--utf8Left_ > 0) return;
  Reset();
  if (utf8Drop_) return;
  if (utf8Code_ == kMetaA) {
    Key(kAcuteOrAltA);
    return;
  }
  if (utf8Code_ == kMetaShiftA) {
    Extended(kAltA);
    return;
  }
  // Only the upper half: the glyphs CP437 shows for its control codes are no keys to type.
  const auto ch = UnicodeToCp437(utf8Code_);
  if (ch && *ch >= 0x80) Key(*ch);
}

}  // namespace velda
