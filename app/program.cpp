#include "app/program.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/usage.h"
#include "core/printable_text.h"
#include "core/settings.h"
#include "screen/line_console.h"
#include "ports/port_table.h"
#include "core/runtime_failure.h"
#include "os/self_check.h"
#include "screen/text_screen.h"
#include "terminal/terminal_session.h"

namespace velda {
namespace {

// Every message of the program's own on stderr goes out here, so text from outside in it (a
// file name, a system error text) cannot reach the terminal as a control sequence. It allocates
// nothing and never throws: it also reports failures, out of memory among them.
void Complain(std::initializer_list<std::string_view> parts) noexcept {
  char buffer[256];
  std::size_t used = 0;
  const auto put = [&](char c) {
    buffer[used++] = c;
    if (used == sizeof buffer) {
      std::fwrite(buffer, 1, used, stderr);
      used = 0;
    }
  };
  for (const std::string_view part : parts)
    for (const char c : part) put(PrintableChar(static_cast<unsigned char>(c)));
  put('\n');
  std::fwrite(buffer, 1, used, stderr);
}

// The report of a failure must not fail in turn: stdout may be the very thing that failed (a
// full disk, a file at its size limit), and whatever the restore meets then, the first error
// is the one reported and the exit status.
int ReportRuntimeError(LineConsole& console, int code, const char* what) noexcept {
  try {
    TerminalSession::RestoreActive();
    console.Restore();
  } catch (...) {
    // The output is lost either way; the error that brought us here stands.
  }
  std::fflush(stdout);
  char number[16];
  const auto [end, ec] = std::to_chars(number, number + sizeof number, code);
  Complain({"Runtime error ", std::string_view(number, ec == std::errc() ? end - number : 0),
            ": ", what});
  return code;
}

int NotYet(const char* what) {
  Complain({"velda: ", what, " is not available yet"});
  return 1;
}

// "-?" on a terminal. The usage screen belongs on the full screen: ShowUsage on a
// FullScreenConsole that a terminal session shows on the terminal's normal screen and feeds with
// keys, so that the diagram page stays behind. This is the one place that session is to start;
// until there is one, the terminal is given the usage as text, as a pipe is.
void ShowUsageOnTerminal(TextScreen& lineScreen) { PrintUsage(lineScreen, UsageText::Pages); }

// The console a terminating signal leaves tidy. Set only while the handlers are in place.
std::atomic<const LineConsole*> signalConsole{nullptr};
static_assert(std::atomic<const LineConsole*>::is_always_lock_free,
              "a signal handler may only read a lock-free atomic");

constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnTerminatingSignal(int sig) {
  // A load may be blocked in a read (a FIFO, a slow device): the handler cannot wait for the
  // load to notice, so it restores the terminal itself, then the signal ends the program with
  // its default action, and the parent sees what ended it (a shell shows 128 + its number).
  TerminalSession::RestoreActiveFromSignal();
  if (const LineConsole* console = signalConsole.load()) console->RestoreFromSignal();
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // blocked until the handler returns, then delivered
}

// SIGINT, SIGTERM and SIGHUP restore the terminal before they end the program, for as long as
// this lives. A signal ignored at start (nohup, a background job of a plain shell) stays
// ignored, as the one who started us wanted. SIGPIPE keeps its default.
class RestoreOnSignals {
 public:
  explicit RestoreOnSignals(const LineConsole& console) {
    signalConsole.store(&console);
    struct sigaction action {};
    action.sa_handler = OnTerminatingSignal;
    sigemptyset(&action.sa_mask);
    // One restore at a time: the others wait until the first has ended the program.
    for (const int sig : kTerminatingSignals) sigaddset(&action.sa_mask, sig);
    for (std::size_t i = 0; i < std::size(kTerminatingSignals); ++i) {
      const int sig = kTerminatingSignals[i];
      if (::sigaction(sig, nullptr, &old_[i]) != 0 || old_[i].sa_handler == SIG_IGN) continue;
      installed_[i] = ::sigaction(sig, &action, nullptr) == 0;
    }
  }
  ~RestoreOnSignals() {
    for (std::size_t i = 0; i < std::size(kTerminatingSignals); ++i)
      if (installed_[i]) ::sigaction(kTerminatingSignals[i], &old_[i], nullptr);
    signalConsole.store(nullptr);
  }
  RestoreOnSignals(const RestoreOnSignals&) = delete;
  RestoreOnSignals& operator=(const RestoreOnSignals&) = delete;

 private:
  struct sigaction old_[std::size(kTerminatingSignals)] {};
  bool installed_[std::size(kTerminatingSignals)] = {};
};

}  // namespace

int RunProgram(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

  const bool terminal = isatty(STDOUT_FILENO) == 1;
  LineConsole console(stdout, terminal);
  TextScreen screen(console);
  const RestoreOnSignals restoreOnSignals(console);

  // An altered executable could drive the port wrongly; it does not run at all.
  std::string reason;
  if (!CheckExecutable("/proc/self/exe", reason)) {
    Complain({"velda: ", reason, "; refusing to run"});
    return 1;
  }

  try {
    const PortTable ports = PortTable::Detect();
    Settings settings;
    SetDefaults(settings, ports.Word(1));

    // Only the first argument selects the usage; whatever follows it is not looked at.
    if (!args.empty() && (args[0] == "-?" || args[0] == "--help")) {
      if (args[0] == "--help")
        PrintUsage(screen, UsageText::WithLongOptions);
      else if (terminal)
        ShowUsageOnTerminal(screen);
      else
        PrintUsage(screen, UsageText::Pages);
      console.Restore();
      return 0;
    }
    if (args.empty()) return NotYet("menu mode");
    if (args[0] == "--version") {
      ShowVersionBanner(screen, ports, 1);
      console.Restore();
      return 0;
    }
    const int status = RunCommandLine(args, settings, screen, ports);
    console.Restore();
    return status;
  } catch (const RuntimeFailure& failure) {
    return ReportRuntimeError(console, failure.code(), failure.what());
  } catch (const std::bad_alloc&) {
    return ReportRuntimeError(console, 203, "out of memory");
  } catch (const std::exception& e) {
    return ReportRuntimeError(console, 217, e.what());
  }
}

}  // namespace velda
