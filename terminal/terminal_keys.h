#pragma once
#include "screen/full_screen_console.h"
#include "terminal/key_decoder.h"

namespace velda {

class TerminalSession;

// The keys of the session's terminal: its bytes through the key decoder, one DOS code per
// call. While it waits it also serves the session: a new size is drawn at once, and while the
// terminal is smaller than 80x25 what is typed is dropped, so nothing happens on a screen the
// user cannot see. A terminal whose input ends (hung up) is a run-time error.
class TerminalKeys : public KeySource {
 public:
  explicit TerminalKeys(TerminalSession& session) : session_(session) {}
  int ReadKey() override;

 private:
  TerminalSession& session_;
  KeyDecoder decoder_;
};

}  // namespace velda
