#pragma once
#include <signal.h>

namespace velda {

// The signals whose handlers touch the terminal (SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT,
// SIGWINCH) wait for as long as this lives: while the session changes modes, so a handler never
// sees a half-made change, and while curses writes, so what a handler writes never lands in
// the middle of an escape sequence.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t old_;
};

}  // namespace velda
