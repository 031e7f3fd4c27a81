#include "app/watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "core/printable_text.h"
#include "core/result_code.h"
#include "core/runtime_failure.h"
#include "link/link.h"
#include "loaders/outcome_text.h"
#include "loaders/screen_progress.h"
#include "memtools/reload.h"
#include "os/file_watch.h"
#include "os/posix.h"
#include "os/signals.h"
#include "ports/simulated_port.h"

namespace velda {
namespace {

using Clock = std::chrono::steady_clock;

// The signals of a watch. SIGUSR1 (a full reload) is held for the whole watch and taken from a
// descriptor, so it never ends the program. SIGINT, SIGTERM and SIGHUP are held only while the
// watch waits: then Ctrl-C is the way a watch ends; during a load or reload they go to the
// program's handlers, which restore the terminal and end it at once with the signal's status.
class WatchSignals {
 public:
  WatchSignals() : fullReload_(HeldSet::FullReload) {
    sigset_t taken = SignalsIn(HeldSet::Ending);
    sigaddset(&taken, SIGUSR1);
    fd_.reset(::signalfd(-1, &taken, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!fd_) {
      const int err = errno;
      throw RuntimeFailure(5, std::string("signalfd: ") + std::strerror(err));
    }
  }
  ~WatchSignals() {
    // A SIGUSR1 still pending must not end the program once it is let through.
    const sigset_t usr1 = SignalsIn(HeldSet::FullReload);
    const timespec now{0, 0};
    while (::sigtimedwait(&usr1, nullptr, &now) > 0) {
    }
  }
  WatchSignals(const WatchSignals&) = delete;
  WatchSignals& operator=(const WatchSignals&) = delete;

  int Descriptor() const { return fd_.get(); }
  void HoldEnding() {
    if (!ending_) ending_.emplace(HeldSet::Ending);
  }
  void LetEndingThrough() { ending_.reset(); }

  // The next signal that came, 0 for none.
  int Take() {
    signalfd_siginfo info{};
    const ssize_t n = ReadSome(fd_.get(), &info, sizeof info);
    return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
  }

  // Ends the program as the signal ends a load: through the program's handler.
  int EndWith(int sig) {
    EndBySignal(sig);
    return 128 + sig;  // only where the signal was ignored at start, and so never came
  }

 private:
  HeldSignals fullReload_;
  std::optional<HeldSignals> ending_;
  UniqueFd fd_;
};

std::string ClockText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[16] = "--:--:--";
  if (::localtime_r(&now, &local) != nullptr) std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// Every line of a reload: the time, the file name as typed, what happened.
class ReloadReport {
 public:
  ReloadReport(TextScreen& screen, const std::string& fileName)
      : screen_(screen), name_(PrintableText(fileName)) {}
  void Line(const std::string& what) {
    screen_.WriteLn(ClockText() + "  " + name_ + "  " + what);
    screen_.Flush();
  }

 private:
  TextScreen& screen_;
  std::string name_;
};

// The port a watch holds. The simulated emulator's image is a file: another can be renamed over
// it (a copy put back) or it can be deleted, and what the watch then wrote into the one it holds
// open would reach no one, while a second velda took the new one for free. So before each
// reload the claim is held against what the image's path names now, and taken again on that.
class WatchClaim {
 public:
  WatchClaim(const PortTable& ports, int n, std::unique_ptr<ParallelPort> port)
      : ports_(ports), n_(n), port_(std::move(port)), link_(port_.get()) {}

  Link& link() { return link_; }

  // Before a reload. True when the port is held, on the image its path names; a claim taken
  // again holds memory nothing is known of, so the baseline goes and everything is sent. False
  // when the port could not be claimed (said why): the next change tries again.
  bool Renew(ReloadReport& report, MemoryMap& baseline) {
    if (port_) {
      const auto* simulated = dynamic_cast<const SimulatedPort*>(port_.get());
      const ImageStanding standing = simulated ? simulated->Standing() : ImageStanding::Named;
      if (standing == ImageStanding::Named) return true;
      const std::string image =
          "simulated emulator image " + PrintableText(ports_.Entry(n_).device);
      report.Line(standing == ImageStanding::Deleted
                      ? image + " was deleted; claiming a new one"
                      : image + " was replaced; claiming the new one");
      link_.SetPort(nullptr);
      port_.reset();
      baseline.Clear();
    }
    PortOpenResult opened = ports_.Open(n_);
    if (!opened.port) {
      report.Line(PrintableText(opened.refusal.Line()) + "; trying again at the next change");
      return false;
    }
    port_ = std::move(opened.port);
    link_.SetPort(port_.get());
    return true;
  }

 private:
  const PortTable& ports_;
  int n_;
  std::unique_ptr<ParallelPort> port_;  // null while no claim could be taken again
  Link link_;
};

// Each load and reload is one operation: what it sent lasts past the program.
void SyncPort(Link& link) {
  if (ParallelPort* port = link.Port()) port->Sync();
}

void ReloadOnce(const CommandLineChoice& choice, const Settings& settings, Link& link,
                MemoryMap& baseline, ReloadKind kind, FileWatch& watch, ReloadReport& report,
                WatchSignals& signals) {
  const Clock::time_point start = Clock::now();
  StagedFile staged = StageFile(settings, choice.fileName, choice.offset);
  // A change that is not whole yet waits, silently, for the rest of the writing.
  bool withoutEnd = false;
  if (kind == ReloadKind::Changes) {
    if (HoldForEndRecord(watch, staged, Clock::now())) return;
    withoutEnd = staged.EndRecordMissing();
  }
  const ReloadOutcome reload =
      Reload(link, settings, std::move(staged), baseline, kind, [&](bool changed) {
        report.Line(changed ? "emulator memory changed outside velda; sending everything"
                            : "full reload asked for (SIGUSR1); sending everything");
      });
  if (reload.Sent()) SyncPort(link);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  // The reload is over before its lines say so: a Ctrl-C from someone who read them is the
  // way a watch ends, not an interrupted reload.
  signals.HoldEnding();
  if (withoutEnd) {
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(kEndRecordWait);
    report.Line("no end record after " + std::to_string(waited.count()) + " s; sent as it is");
  }
  for (const std::string& line : OutcomeLines(reload.staged.outcome)) report.Line(line);
  if (!reload.Sent()) {
    // What the emulator holds is what the last good file left there; the next change tries again.
    report.Line("nothing sent");
    return;
  }
  if (reload.count.mismatched > 0) {
    char at[8];
    std::snprintf(at, sizeof at, "%05X", static_cast<unsigned>(reload.count.firstMismatch));
    report.Line(std::string(kVerifyErrorText) + " " + std::to_string(reload.count.mismatched) +
                " bytes read back wrong, the first at " + std::string(at) + "; they go again at the next reload");
  }
  report.Line(std::to_string(reload.count.sent) + " bytes sent, " +
              std::to_string(reload.count.unchanged) + " unchanged, " +
              std::to_string(took.count()) + " ms");
}

}  // namespace

int RunWatch(const CommandLineChoice& choice, Settings& settings, TextScreen& screen,
             const PortTable& ports, std::unique_ptr<ParallelPort> port, ProgressClock progress) {
  WatchSignals signals;
  WatchClaim claim(ports, choice.port, std::move(port));
  Link& link = claim.link();
  // Watched before the first load: a build that finishes during it is reloaded after it.
  FileWatch watch(choice.fileName);
  MemoryMap baseline;
  {
    BaselineSink sink(link, settings.Verify, baseline);
    ScreenLoadProgress shown(screen, std::move(progress));
    LoadWorld world{settings, shown, link, &sink};
    // A failed load is reported as a load reports it; the watch waits for a better file.
    ShowRecordFileHint(screen, choice,
                       LoadAndReport(world, screen, choice.fileName, choice.offset));
  }
  SyncPort(link);
  signals.HoldEnding();
  screen.WriteLn(" Watching " + PrintableText(choice.fileName) + "; Ctrl-C ends the watch");
  screen.Flush();

  ReloadReport report(screen, choice.fileName);
  for (;;) {
    signals.HoldEnding();
    ReloadKind kind = ReloadKind::Changes;
    bool due = false;
    while (!due) {
      pollfd waits[2] = {{signals.Descriptor(), POLLIN, 0}, {watch.Descriptor(), POLLIN, 0}};
      const auto timeout = watch.TimeLeft(Clock::now());
      if (::poll(waits, 2, static_cast<int>(timeout.count())) < 0 && errno != EINTR)
        throw RuntimeFailure(5, std::string("poll: ") + std::strerror(errno));
      for (int sig = signals.Take(); sig != 0; sig = signals.Take()) {
        if (sig == SIGUSR1) {
          kind = ReloadKind::Full;
          due = true;
        } else if (sig == SIGINT) {
          screen.WriteLn(" Watch ended");
          screen.Flush();
          return 0;
        } else {
          return signals.EndWith(sig);
        }
      }
      const Clock::time_point now = Clock::now();
      watch.Update(now);
      if (watch.TakeChange(now)) due = true;
    }
    // Still holding the ending signals: a claim refused is a line like a reload's.
    if (!claim.Renew(report, baseline)) continue;
    signals.LetEndingThrough();
    ReloadOnce(choice, settings, link, baseline, kind, watch, report, signals);
  }
}

}  // namespace velda
