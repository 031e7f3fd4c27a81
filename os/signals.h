#pragma once
#include <signal.h>

namespace velda {

// The one owner of the program's signal handlers. A piece that must undo something when a
// signal ends the program registers a restore step here instead of installing a handler; a
// piece that acts on a signal of its own (a stop, a resize, a fault) takes it through
// OwnedSignal, so who handles what is in one table.

// SIGINT, SIGTERM and SIGHUP: they end the program. While an EndOnSignals lives, each that was
// not ignored at start (nohup, a background job of a plain shell) runs the registered restore
// steps, in the order they were registered, and then ends the program with its default
// action, so the parent sees what ended it (a shell shows 128 + its number). SIGPIPE keeps its
// default.
class EndOnSignals {
 public:
  EndOnSignals();
  ~EndOnSignals();
  EndOnSignals(const EndOnSignals&) = delete;
  EndOnSignals& operator=(const EndOnSignals&) = delete;
};

// Ends the program by sig, one of the ending signals, as if it came now: delivered to the
// handler in place, so the restore steps run before its default action. Returns only where sig
// is ignored (as at start under nohup), for the caller to end as it would without it.
// Async-signal-safe.
void EndBySignal(int sig) noexcept;

// Ends the program by sig as its default action would, running no restore step: for an end
// where what they restore is gone (a terminal hung up). Returns only where sig is ignored.
// Async-signal-safe.
void EndByDefaultAction(int sig) noexcept;

// From a handler of SIGTSTP: stops the program as SIGTSTP's default would and returns when it
// is continued (or at once, where the stop is refused: a process group no shell continues);
// the handler stays in place. Async-signal-safe.
void StopAsByDefault() noexcept;

// A step run from the handler of an ending signal: async-signal-safe, allocates nothing.
using RestoreStepFunction = void (*)(void* context) noexcept;

// Registered for as long as this lives. A few steps fit (the program has three); one more is
// a programming error and throws.
class RestoreStep {
 public:
  RestoreStep(RestoreStepFunction step, void* context);
  ~RestoreStep();
  RestoreStep(const RestoreStep&) = delete;
  RestoreStep& operator=(const RestoreStep&) = delete;

 private:
  int slot_;
};

// The sets of signals the program holds.
enum class HeldSet {
  // The signals whose handlers touch the terminal (SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT,
  // SIGWINCH): held while the terminal changes modes, so a handler never sees a half-made
  // change, and while curses writes, so what a handler writes never lands in the middle of an
  // escape sequence.
  Terminal,
  // The ending signals (SIGINT, SIGTERM, SIGHUP): held while a save's temporary takes the
  // target's name, so an ending signal finds the name the temporary has, not one it is
  // changing; and while a watch waits, which takes them from a descriptor.
  Ending,
  // SIGUSR1, a watch's full reload: held for the whole watch, so it never ends the program.
  FullReload,
  // SIGTERM, SIGHUP and SIGCHLD: held while a child program runs on the terminal, to be taken
  // with Next, so an end waits until the child is ended.
  WhileChildRuns,
  // SIGINT and SIGQUIT, the terminal's keys: ignored while a child program runs, which gets
  // them.
  Keyboard,
  // SIGTTOU: held while a group without the terminal takes it back, which would stop it.
  TakingTheTerminal,
};

sigset_t SignalsIn(HeldSet which);

// The signals of which wait for as long as this lives; the mask before comes back after. One
// ignored now is left out: held, it would be kept, and taken by Next or a signal descriptor.
class HeldSignals {
 public:
  explicit HeldSignals(HeldSet which = HeldSet::Terminal);
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  // The mask found, for a child to start with.
  const sigset_t& Before() const { return old_; }
  // The next held signal to arrive, taken; 0 when a handler of another one ran first (a stop).
  int Next();

 private:
  sigset_t set_, old_;
};

// The signals of which ignored for as long as this lives, the actions before put back after.
class IgnoredSignals {
 public:
  explicit IgnoredSignals(HeldSet which);
  ~IgnoredSignals();
  IgnoredSignals(const IgnoredSignals&) = delete;
  IgnoredSignals& operator=(const IgnoredSignals&) = delete;

  // Those that were not ignored before: a child set to their default gets them as found.
  const sigset_t& NotIgnoredBefore() const { return notIgnored_; }

 private:
  static constexpr int kMost = 2;
  int sigs_[kMost] = {};
  struct sigaction before_[kMost] {};
  int count_ = 0;
  sigset_t notIgnored_;
};

// sig handled by handler for as long as this lives, the action before put back after. With
// the terminal's held set waiting while it runs, and system calls restarted after it.
class OwnedSignal {
 public:
  OwnedSignal(int sig, void (*handler)(int));
  ~OwnedSignal();
  OwnedSignal(const OwnedSignal&) = delete;
  OwnedSignal& operator=(const OwnedSignal&) = delete;

 private:
  int sig_;
  struct sigaction old_ {};
  bool installed_ = false;
};

// SIGBUS of an access to a mapped file that another program cut short. mend gets the faulting
// address from the handler (async-signal-safe, no allocation) and returns whether it made the
// access harmless (a page put over the lost one); for any other SIGBUS, and one sent by kill(),
// the action before is put back, by default the program dies of it. Installed once, for the
// program's life, by the first call; false when it could not be.
using BusFaultMend = bool (*)(void* address) noexcept;
bool GuardBusFaults(BusFaultMend mend);

}  // namespace velda
