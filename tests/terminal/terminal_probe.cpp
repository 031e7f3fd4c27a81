// The terminal layer on its own in a real terminal, for the tests in tmux: a session, the
// renderer and the terminal's keys show the probe screen and echo the code of every key read on
// its last row; q ends it.
//
//   terminal_probe [--normal] [--pid FILE]
//
// --normal draws on the normal screen instead of the alternate one; --pid writes the probe's
// process id to FILE once the screen is shown. A terminal that cannot show the full screen is
// refused with a message and status 1. SIGINT, SIGTERM and SIGHUP restore the terminal and end
// the probe as the program's own handlers do.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "screen/full_screen_console.h"
#include "terminal/curses_renderer.h"
#include "terminal/probe_screen.h"
#include "terminal/terminal_keys.h"
#include "terminal/terminal_session.h"

namespace {

extern "C" void OnTerminatingSignal(int sig) {
  velda::TerminalSession::RestoreActiveFromSignal();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

int main(int argc, char** argv) {
  velda::TerminalOptions options;
  std::string pidFile;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--normal") == 0) {
      options.mode = velda::ScreenMode::Normal;
    } else if (std::strcmp(argv[i], "--pid") == 0 && i + 1 < argc) {
      pidFile = argv[++i];
    } else {
      std::fprintf(stderr, "usage: terminal_probe [--normal] [--pid FILE]\n");
      return 2;
    }
  }
  struct sigaction action {};
  action.sa_handler = OnTerminatingSignal;
  sigemptyset(&action.sa_mask);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, sig);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);

  std::string error;
  const auto session = velda::TerminalSession::Start(options, error);
  if (!session) {
    std::fprintf(stderr, "terminal_probe: %s\n", error.c_str());
    return 1;
  }
  velda::CursesRenderer renderer(*session);
  velda::TerminalKeys keys(*session);
  velda::VideoMemory video = velda::test::ProbeScreen();
  velda::FullScreenConsole console(video, keys);
  console.SetRenderer(&renderer);
  console.SetCursor(6, velda::test::kProbeKeysRow);
  console.Flush();
  if (!pidFile.empty()) std::ofstream(pidFile) << ::getpid() << "\n";

  int col = 6;
  for (;;) {
    const int key = console.ReadKey();
    if (key == 'q') break;
    const std::string code = " " + std::to_string(key);
    if (col + static_cast<int>(code.size()) > velda::VideoMemory::kCols) col = 6;
    for (const char c : code) console.PutCell(col++, velda::test::kProbeKeysRow, c, 0x70);
    console.SetCursor(col, velda::test::kProbeKeysRow);
  }
  return 0;
}
