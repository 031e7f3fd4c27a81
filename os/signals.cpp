#include "os/signals.h"

#include <atomic>
#include <iterator>
#include <stdexcept>

namespace velda {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kTerminalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};

// The restore steps, read by the handler: each slot's function is stored last and cleared
// first, so the handler never runs a function with another step's context.
struct Slot {
  std::atomic<RestoreStepFunction> step{nullptr};
  std::atomic<void*> context{nullptr};
};
Slot gSteps[4];
static_assert(std::atomic<RestoreStepFunction>::is_always_lock_free &&
                  std::atomic<void*>::is_always_lock_free,
              "a signal handler may only read lock-free atomics");

struct sigaction gEndingBefore[std::size(kEndingSignals)] {};
bool gEndingInstalled[std::size(kEndingSignals)] = {};

extern "C" void OnEndingSignal(int sig) {
  // A load may be blocked in a read (a FIFO, a slow device): the handler cannot wait for the
  // load to notice, so the steps restore what they must here, then the signal is delivered
  // again with its default action.
  for (Slot& slot : gSteps)
    if (const RestoreStepFunction step = slot.step.load()) step(slot.context.load());
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // blocked until the handler returns, then delivered
}

std::atomic<BusFaultMend> gBusMend{nullptr};
struct sigaction gBusBefore {};

extern "C" void OnBusFault(int, siginfo_t* info, void*) {
  // si_code > 0: the kernel's, for a faulting access; kill() and sigqueue() give 0 or less.
  const bool fault = info->si_code > 0;
  const BusFaultMend mend = gBusMend.load();
  if (fault && mend != nullptr && mend(info->si_addr)) return;
  // On return a faulting access runs again under the action before; a signal that came from
  // kill() is sent again (it stays blocked until the handler returns).
  ::sigaction(SIGBUS, &gBusBefore, nullptr);
  if (!fault) ::raise(SIGBUS);
}


bool Ignored(int sig) {
  struct sigaction found {};
  return ::sigaction(sig, nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
}

}  // namespace

EndOnSignals::EndOnSignals() {
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  // One restore at a time: the others wait until the first has ended the program.
  for (const int sig : kEndingSignals) sigaddset(&action.sa_mask, sig);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    const int sig = kEndingSignals[i];
    if (::sigaction(sig, nullptr, &gEndingBefore[i]) != 0 ||
        gEndingBefore[i].sa_handler == SIG_IGN)
      continue;
    gEndingInstalled[i] = ::sigaction(sig, &action, nullptr) == 0;
  }
}

EndOnSignals::~EndOnSignals() {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
    if (gEndingInstalled[i]) ::sigaction(kEndingSignals[i], &gEndingBefore[i], nullptr);
  for (bool& installed : gEndingInstalled) installed = false;
}

RestoreStep::RestoreStep(RestoreStepFunction step, void* context) : slot_(-1) {
  for (int i = 0; i < static_cast<int>(std::size(gSteps)); ++i) {
    if (gSteps[i].step.load() != nullptr) continue;
    gSteps[i].context.store(context);
    gSteps[i].step.store(step);
    slot_ = i;
    return;
  }
  throw std::logic_error("more restore steps than the signal table holds");
}

RestoreStep::~RestoreStep() {
  gSteps[slot_].step.store(nullptr);
  gSteps[slot_].context.store(nullptr);
}

sigset_t SignalsIn(HeldSet which) {
  sigset_t set;
  sigemptyset(&set);
  switch (which) {
    case HeldSet::Terminal:
      for (const int sig : kTerminalSignals) sigaddset(&set, sig);
      break;
    case HeldSet::Ending:
      for (const int sig : kEndingSignals) sigaddset(&set, sig);
      break;
    case HeldSet::FullReload:
      sigaddset(&set, SIGUSR1);
      break;
    case HeldSet::WhileChildRuns:
      for (const int sig : {SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&set, sig);
      break;
    case HeldSet::Keyboard:
      for (const int sig : {SIGINT, SIGQUIT}) sigaddset(&set, sig);
      break;
    case HeldSet::TakingTheTerminal:
      sigaddset(&set, SIGTTOU);
      break;
  }
  return set;
}

HeldSignals::HeldSignals(HeldSet which) : set_(SignalsIn(which)) {
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&set_, sig) == 1 && Ignored(sig)) sigdelset(&set_, sig);
  ::pthread_sigmask(SIG_BLOCK, &set_, &old_);
}

HeldSignals::~HeldSignals() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

int HeldSignals::Next() {
  siginfo_t info;
  const int sig = ::sigwaitinfo(&set_, &info);
  return sig < 0 ? 0 : sig;
}

IgnoredSignals::IgnoredSignals(HeldSet which) {
  sigemptyset(&notIgnored_);
  const sigset_t set = SignalsIn(which);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig = 1; sig < NSIG && count_ < kMost; ++sig) {
    if (sigismember(&set, sig) != 1 || ::sigaction(sig, &ignore, &before_[count_]) != 0)
      continue;
    if (before_[count_].sa_handler != SIG_IGN) sigaddset(&notIgnored_, sig);
    sigs_[count_++] = sig;
  }
}

IgnoredSignals::~IgnoredSignals() {
  for (int i = count_ - 1; i >= 0; --i) ::sigaction(sigs_[i], &before_[i], nullptr);
}

OwnedSignal::OwnedSignal(int sig, void (*handler)(int)) : sig_(sig) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = SignalsIn(HeldSet::Terminal);
  action.sa_flags = SA_RESTART;
  installed_ = ::sigaction(sig, &action, &old_) == 0;
}

OwnedSignal::~OwnedSignal() {
  if (installed_) ::sigaction(sig_, &old_, nullptr);
}

namespace {

// Delivers sig now to the action in place, held or not; the mask before comes back if it returns.
void RaiseUnblocked(int sig) {
  sigset_t one, old;
  sigemptyset(&one);
  sigaddset(&one, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &one, &old);
  ::raise(sig);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

void EndBySignal(int sig) noexcept {
  if (!Ignored(sig)) RaiseUnblocked(sig);
}

void EndByDefaultAction(int sig) noexcept {
  if (Ignored(sig)) return;
  ::signal(sig, SIG_DFL);
  RaiseUnblocked(sig);
}

void StopAsByDefault() noexcept {
  struct sigaction byDefault {}, mine {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(SIGTSTP, &byDefault, &mine);
  RaiseUnblocked(SIGTSTP);  // stops here until continued
  ::sigaction(SIGTSTP, &mine, nullptr);
}

bool GuardBusFaults(BusFaultMend mend) {
  static const bool installed = [mend] {
    gBusMend.store(mend);
    struct sigaction sa {};
    sa.sa_sigaction = OnBusFault;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;
    return ::sigaction(SIGBUS, &sa, &gBusBefore) == 0;
  }();
  return installed && gBusMend.load() == mend;
}

}  // namespace velda
