#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace velda {

// Turns the bytes a terminal sends for its keys into the key codes of a PC keyboard: an
// ordinary key is its character, an extended key 0 and then its scan code, one code per
// NextKey as the text screen's key read hands them out. Pure: the bytes and the time they came
// are given, so the lone-Esc delay is tested without waiting.
//
//   Enter 13 (CR or LF; the LF of a CR LF pair is one Enter), Backspace 8 (8 or 127), Esc 27;
//   every other control byte is its own key (Ctrl-C 3, Tab 9, Ctrl-Z 26, Ctrl-\ 28); NUL, which
//   would read as the start of an extended key, is dropped.
//   Extended: Up 72, Down 80, Left 75, Right 77, Home 71, End 79, PgUp 73, PgDn 81, Insert 82,
//   Delete 83, Ctrl+Home 119, Ctrl+End 117, Alt+A 30, F1-F10 59-68, F11 133, F12 134; in the
//   CSI and SS3 forms of xterm, VT220, rxvt and the Linux console.
//   Alt+A comes as ESC a or ESC A (tmux, screen, VTE, konsole), or, from xterm as it is
//   shipped, as the letter with its eighth bit set: in a locale that is not UTF-8 the byte E1
//   (C1 with Shift), which is no UTF-8 and so always Alt+A; in a UTF-8 locale U+00C1 "Á", which
//   code page 437 lacks and so is always Alt+A, or U+00E1 "á", which is also the key á:
//   NextCommandKey gives that as Alt+A, NextKey as á.
//   Modifiers: Ctrl on Home or End gives Ctrl+Home or Ctrl+End; every other modifier (Shift,
//   Alt, Ctrl on any other key) is dropped and the plain key given, as a PC gives the plain
//   code for a shifted grey key, so an arrow held with Shift still moves.
//   The application keypad's keys (ESC O M, ESC O j to ESC O y) give their characters.
//   Any other complete sequence, and ESC with any key but a or A, is dropped whole: none of its
//   bytes is ever typed.
//   Input is UTF-8: a character of code page 437's upper half (é, ü, ╔...) gives its code;
//   any other non-ASCII character, and a malformed byte, is dropped.
class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;

  // How long an ESC waits for the rest of a sequence before it counts as the Esc key, counted
  // from the last byte that came. A terminal writes a key's whole sequence at once, so its bytes
  // arrive together, even over ssh where they travel in one packet; no typist presses Esc and a
  // second key within 50 ms on purpose. Far below the 100 ms at which a user would notice the
  // lag when closing a dialog with Esc.
  static constexpr std::chrono::milliseconds kEscDelay{50};

  void Feed(std::uint8_t byte, Clock::time_point now);
  // Ends a sequence that has waited its delay: a lone ESC becomes Esc, a partial one is dropped.
  void Tick(Clock::time_point now);
  bool HasKey() const { return !keys_.empty(); }
  // The next code, or -1 when there is none.
  int NextKey();
  // NextKey for a reader whose keys are commands and which has no use for a character above
  // 127 (the hex editor's page): "á" is Alt+A. The read that takes a key decides, not the time
  // it came, so keys typed ahead of the reader that wants them as text stay text.
  int NextCommandKey();
  // When Tick must be called at the latest, while a sequence is unfinished.
  std::optional<Clock::time_point> Deadline() const;

 private:
  enum class State { Ground, Escape, Csi, Ss3, LinuxFunction, Utf8 };

  void Ground(std::uint8_t byte, Clock::time_point now);
  void Escape(std::uint8_t byte);
  void Sequence(std::uint8_t byte, Clock::time_point now);
  void Utf8(std::uint8_t byte, Clock::time_point now);
  void StartUtf8(std::uint8_t lead, bool drop);
  void EndUtf8Unfinished();
  void FinishCsi(char final);
  void FinishSs3(char final);
  void Key(int ch) { keys_.push_back(ch); }
  void Extended(int scanCode);
  void Reset() {
    state_ = State::Ground;
    params_.clear();
    paramsOverflow_ = false;
  }

  State state_ = State::Ground;
  std::string params_;  // between ESC [ (or ESC O) and the final byte
  bool paramsOverflow_ = false;
  int utf8Left_ = 0;    // continuation bytes yet to read
  char32_t utf8Code_ = 0;
  std::uint8_t utf8Lead_ = 0;
  bool utf8Drop_ = false;  // the character follows an ESC: an unknown Alt key
  Clock::time_point last_{};
  std::optional<Clock::time_point> enterByCr_;  // when the last CR came, while a LF may pair
  std::deque<int> keys_;
};

}  // namespace velda
