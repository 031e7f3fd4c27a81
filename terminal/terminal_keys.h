#pragma once
#include "screen/full_screen_console.h"
#include "terminal/key_decoder.h"

namespace velda {

class TerminalSession;

// The keys of the session's terminal: its bytes through the key decoder, one DOS code per
// call. While it waits it also serves the session: a new size is drawn at once, and while the
// terminal is smaller than 80x24 what is typed is dropped, so nothing happens on a screen the
// user cannot see. A terminal whose input ends (hung up) is a run-time error.
class TerminalKeys : public KeySource {
 public:
  explicit TerminalKeys(TerminalSession& session) : session_(session) {}
  int ReadKey() override;
  int ReadCommandKey() override;
  // Serves the session the same way while it waits for fd; the keys typed meanwhile are
  // decoded and dropped, but Esc gives the wait up.
  int WaitForInput(int fd) override;

 private:
  // One wait for the terminal, the session's wake-up and fd (none when -1), and what came
  // decoded: true when fd is readable or hung up.
  bool Pump(int fd);
  int Read(bool command);

  TerminalSession& session_;
  KeyDecoder decoder_;
};

}  // namespace velda
