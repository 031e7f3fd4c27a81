#pragma once
#include <cstdint>

#include "os/posix.h"
#include "screen/colours.h"
#include "screen/renderer.h"
#include "screen/selection.h"

namespace velda {

// Screen coordinates here are 0-based: col 0..79, row 0..24.
struct Rect {
  int left, top, right, bottom;  // inclusive
};

// What TextScreen draws on: the full-screen VideoMemory console or the streaming line console.
// TextScreen does all window, cursor, wrap and scroll logic; a console only stores or shows.
class Console {
 public:
  virtual ~Console() = default;
  virtual void PutCell(int col, int row, std::uint8_t ch, std::uint8_t attr) = 0;
  // Rows top+1..bottom of r move up one row inside r; row bottom becomes blanks in attr.
  virtual void ScrollUp(const Rect& r, std::uint8_t attr) = 0;
  // Every cell of r becomes a blank in attr.
  virtual void Fill(const Rect& r, std::uint8_t attr) = 0;
  virtual void SetCursor(int col, int row) = 0;
  // How the hardware cursor looks; a stream has none to show.
  virtual void SetCursorLook(CursorLook) {}
  // Where the selection is that the attributes do not mark (SelectionSpan); a stream has none.
  virtual void Select(const SelectionSpan&) {}
  virtual void Bell() = 0;
  // The text reached the screen's right edge and wraps: the current row's text goes on at the
  // start of the next row as one line. Called before the cursor moves there.
  virtual void ContinueLine() {}
  // Waits for one key; one character per call, an extended key as 0 then its scan code.
  virtual int ReadKey() = 0;
  // ReadKey where keys are commands and no character above 127 has a use (the hex editor's
  // page). xterm sends Alt with a letter as that letter with the eighth bit set, Alt-A as the
  // bytes of the key "á": here they are Alt-A, to ReadKey they are "á".
  virtual int ReadCommandKey() { return ReadKey(); }
  // Waits until fd is readable or hung up (0). Where the user has keys to press, Esc gives the
  // wait up (ECANCELED) and other keys are dropped. Otherwise the errno of a failed wait.
  virtual int WaitForInput(int fd) { return WaitReadable(fd); }
  // Everything written so far becomes visible. The full screen renders; the line console sends
  // its output, except the unfinished line of a stream, which only goes out with its final text.
  virtual void Flush() {}
  // Whether a figure rewritten in place (how far a load is) may be shown: on a terminal line.
  // A stream shows only the final text of a line; the full screen shows what its Parts draw.
  virtual bool ShowsProgress() const { return false; }
  // The attribute found on the screen at program start.
  virtual std::uint8_t NormalAttr() const { return kNormalAttr; }
};

}  // namespace velda
