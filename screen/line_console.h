#pragma once
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

#include "screen/console.h"

namespace velda {

// The console of command-line mode: a stream, one line at a time. CP437 goes out as UTF-8.
// On a terminal: text at the cursor, attributes as ANSI SGR (blink included), the bell as BEL,
// moves within the current line as CR plus cursor-forward. On a plain terminal (TERM=dumb, or
// the user's NO_COLOR): the same without any escape sequence: no attributes, and a move goes
// back with CR and forward by writing again what the line holds. Otherwise: plain text and line
// ends only, the final text of each line, no escape sequences, no bell, no rewrites; and a line
// the screen wraps at its right edge stays one line, since a stream has no edge.
//
// A stream cannot go back: the console follows the row it is told, and a row above the
// current one counts as the current one. The current line is finished by a move to a later
// row, by a scroll whose bottom is the current row, by Restore and by destruction.
// An output failure throws RuntimeFailure once; the console writes nothing after it.
class LineConsole : public Console {
 public:
  static constexpr int kCols = 80;

  enum class Output {
    Stream,         // not a terminal
    Terminal,       // a terminal that takes ANSI sequences
    PlainTerminal,  // a terminal that is to get text, CR, LF and BEL only
  };

  // out: where text goes, and what it is; in: where keys come from.
  LineConsole(std::FILE* out, Output output, std::FILE* in = stdin);
  // terminal: Terminal, else Stream.
  LineConsole(std::FILE* out, bool terminal, std::FILE* in = stdin)
      : LineConsole(out, terminal ? Output::Terminal : Output::Stream, in) {}
  ~LineConsole() override;
  LineConsole(const LineConsole&) = delete;
  LineConsole& operator=(const LineConsole&) = delete;

  void PutCell(int col, int row, std::uint8_t ch, std::uint8_t attr) override;
  void ScrollUp(const Rect& r, std::uint8_t attr) override;
  void Fill(const Rect& r, std::uint8_t attr) override;
  void SetCursor(int col, int row) override;
  void Bell() override;
  void ContinueLine() override;
  int ReadKey() override;  // one byte of input; end of input reads as Esc (27)
  // Terminal: sends everything written so far. Stream: sends the finished lines; the current
  // line stays open, because it may still be rewritten and only its final text goes out.
  void Flush() override;
  bool ShowsProgress() const override { return terminal_; }
  // Leaves the terminal as found (attributes reset); the current line is ended if it has text.
  // Idempotent.
  void Restore();
  // Restore for a signal handler that ends the program: on a terminal, writes the attribute
  // reset (where escapes go out) and, when the line has text, its end, with write(2) straight to the descriptor (what
  // the stream still buffers is never shown). Async-signal-safe; a stream gets nothing.
  void RestoreFromSignal() const noexcept;

 private:
  void EnterRow(int row);      // finishes lines up to row when it lies below the current one
  void NewLines(int count);    // ends the current line, then count - 1 empty ones
  void ClearCells(int left, int right, std::uint8_t attr);
  void MoveTo(int col);        // terminal: CR, then forward to col
  void RetypeUpTo(int col);    // plain terminal: the line's text from the cursor up to col
  void ShowAttr(std::uint8_t attr);  // terminal: SGR when the attribute shown changes
  bool LineHasText() const;
  void NoteLine();             // terminal: keeps lineOpen_ in step with the current line
  void Emit();                 // writes buf_ out
  void FlushOut();
  [[noreturn]] void Fail(int code, const char* what);

  std::FILE* out_;
  std::FILE* in_;
  bool terminal_;
  bool escapes_;  // a terminal that takes escape sequences
  int fd_;  // out_'s descriptor, for RestoreFromSignal (fileno is not async-signal-safe)
  bool failed_ = false;
  volatile std::sig_atomic_t lineOpen_ = 0;  // terminal: the current line has text
  bool continues_ = false;  // stream: the current row goes on in the next one (a wrap)
  std::string carried_;     // stream: the rows of the current line before the current row
  int row_ = 0;
  int termCol_ = 0;  // terminal: where the terminal's cursor stands on the current line
  int shownEnd_ = 0;  // terminal: the current line shows text before this column only
  std::uint8_t shownAttr_ = kNormalAttr;  // terminal: the attribute the terminal draws in now
  std::array<std::uint16_t, kCols> cells_{};  // the current line: attribute << 8 | character
  std::array<bool, kCols> written_{};
  std::string buf_;
};

}  // namespace velda
