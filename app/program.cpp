#include "app/program.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/tools.h"
#include "app/usage.h"
#include "core/printable_text.h"
#include "core/settings.h"
#include "screen/line_console.h"
#include "ports/port_table.h"
#include "core/runtime_failure.h"
#include "os/posix.h"
#include "os/self_check.h"
#include "os/signals.h"
#include "screen/text_screen.h"
#include "screen/full_screen_console.h"
#include "screen/video_memory.h"
#include "terminal/child_program.h"
#include "terminal/curses_renderer.h"
#include "terminal/terminal_keys.h"
#include "terminal/terminal_session.h"
#include "ui/menu_mode.h"
#include "ui/shell.h"
#include "widgets/display.h"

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

// Children run on the session's terminal, which is given back to them while they run.
class SessionChildren : public ChildRunner {
 public:
  explicit SessionChildren(TerminalSession& session) : session_(session) {}
  ChildEnd RunChild(const std::vector<std::string>& argv, std::string_view heading) override {
    ChildEnd end;
    end.status = RunChildProgram(session_, argv, heading, end.startError);
    return end;
  }

 private:
  TerminalSession& session_;
};

// NO_COLOR (no-color.org): set to any text but the empty one, the user wants no colours.
bool ColoursDeclined() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

// What the console of command-line mode writes to: a terminal gets escape sequences (colours,
// blink, moves) unless it is a dumb one or the user wants no colours.
LineConsole::Output ConsoleOutput(bool terminal) {
  if (!terminal) return LineConsole::Output::Stream;
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::string_view(term) == "dumb";
  return dumb || ColoursDeclined() ? LineConsole::Output::PlainTerminal
                                   : LineConsole::Output::Terminal;
}

// Runs `show` on the full screen of the terminal: video memory drawn by curses, keys from the
// terminal. A terminal that cannot show it is refused with the reason and status 1. The
// session gives the terminal back when this returns, and on every other way out.
template <typename Show>
int OnFullScreen(TerminalOptions options, Show show) {
  // The full screen is drawn on the terminal the user started us on, never on one found behind
  // a redirection: a script's `velda < x > y` must not take the terminal.
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) {
    Complain({"velda: menu mode needs a terminal on standard input and output; "
              "give a file name to load from the command line (velda --help)"});
    return 1;
  }
  options.in = STDIN_FILENO;
  options.out = STDOUT_FILENO;
  options.colours = !ColoursDeclined();
  std::string error;
  const std::unique_ptr<TerminalSession> session = TerminalSession::Start(options, error);
  if (!session) {
    Complain({"velda: ", error});
    return 1;
  }
  CursesRenderer renderer(*session);
  TerminalKeys keys(*session);
  VideoMemory video;
  FullScreenConsole console(video, keys);
  console.SetRenderer(&renderer);
  TextScreen screen(console);
  Display display{video, screen};
  DetectVideo(display);
  SessionChildren children(*session);
  const int status = show(display, children, *session);
  console.SetRenderer(nullptr);
  session->Restore();
  return status;
}

// The restore steps of an ending signal, in their order: a save's temporary that has a name
// goes first, so nothing of an unfinished save is left; then the terminal, full screen or line.
void RemoveTemporaries(void*) noexcept { RemoveTemporariesFromSignal(); }
void RestoreFullScreen(void*) noexcept { TerminalSession::RestoreActiveFromSignal(); }
void RestoreLineConsole(void* console) noexcept {
  static_cast<const LineConsole*>(console)->RestoreFromSignal();
}

}  // namespace

int RunProgram(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

  const bool terminal = isatty(STDOUT_FILENO) == 1;
  LineConsole console(stdout, ConsoleOutput(terminal));
  TextScreen screen(console);
  const RestoreStep temporaries(RemoveTemporaries, nullptr);
  const RestoreStep fullScreen(RestoreFullScreen, nullptr);
  const RestoreStep lineConsole(RestoreLineConsole, &console);
  const EndOnSignals endOnSignals;

  // An altered executable could drive the port wrongly; it does not run at all.
  std::string reason;
  if (!CheckExecutable("/proc/self/exe", reason)) {
    Complain({"velda: ", reason, "; refusing to run"});
    return 1;
  }

  try {
    // The version alone, as GNU tools give it: no port looked for, no image opened.
    if (AsksVersion(args)) {
      screen.WriteLn(VersionLine());
      console.Restore();
      return 0;
    }
    const PortTable ports = PortTable::Detect();
    Settings settings;
    SetDefaults(settings, ports.Word(1));

    // Only the first argument selects the usage; whatever follows it is not looked at.
    if (!args.empty() && (args[0] == "-?" || args[0] == "--help")) {
      if (args[0] == "--help")
        PrintUsage(screen, UsageText::WithLongOptions);
      else if (terminal && isatty(STDIN_FILENO) == 1)
        // The normal screen: the diagram page stays on the terminal after the program. The
        // usage page fills rows 1 to 24, so 24 rows leave out the empty 25th.
        return OnFullScreen(
            {.mode = ScreenMode::Normal, .rowLeftOutOn24 = VideoMemory::kRows},
            [](Display& display, ChildRunner&, const TerminalSession& session) {
              ShowUsage(display.text, session.Rows());
              return 0;
            });
      else
        PrintUsage(screen, UsageText::Pages);
      console.Restore();
      return 0;
    }
    if (args.empty())
      return OnFullScreen({.mode = ScreenMode::Alternate},
                          [&](Display& display, ChildRunner& children, const TerminalSession&) {
                            return RunMenuMode(settings, display, ports, children);
                          });
    if (IsToolCommand(args[0])) {
      // For scripts: no banner, results on stdout, messages on stderr.
      const int status = RunTool(args, ports, screen, [](const std::string& line) {
        Complain({"velda: ", line});
      });
      console.Restore();
      return status;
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
