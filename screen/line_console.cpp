#include "screen/line_console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "screen/colours.h"
#include "screen/cp437.h"
#include "screen/keys.h"
#include "core/runtime_failure.h"
#include "os/posix.h"

namespace velda {
namespace {

constexpr int kLastRow = 24;
constexpr int kOutputError = 101;
constexpr int kInputError = 100;

// The normal attribute is drawn in the terminal's own colours, whatever they are; blink is
// kept apart because it does not change colours.
std::uint8_t ShownKey(std::uint8_t attr) {
  return (attr & 0x7F) == kNormalAttr ? static_cast<std::uint8_t>(kNormalAttr | (attr & 0x80))
                                      : attr;
}

void AppendSgr(std::uint8_t attr, std::string& out) {
  out += "\x1b[0";
  if ((attr & 0x7F) != kNormalAttr) {
    const int fg = attr & 0x0F;
    out += ';';
    out += std::to_string(((fg & 8) ? 90 : 30) + AnsiColour(fg & 7));
    out += ';';
    out += std::to_string(40 + AnsiColour((attr >> 4) & 7));
  }
  if (attr & 0x80) out += ";5";
  out += 'm';
}

}  // namespace

LineConsole::LineConsole(std::FILE* out, Output output, std::FILE* in)
    : out_(out),
      in_(in),
      terminal_(output != Output::Stream),
      escapes_(output == Output::Terminal),
      fd_(::fileno(out)) {}

LineConsole::~LineConsole() {
  try {
    Restore();
  } catch (...) {
    // Nothing can be reported from here; the failure ends the output either way.
  }
}

void LineConsole::PutCell(int col, int row, std::uint8_t ch, std::uint8_t attr) {
  if (failed_ || col < 0 || col >= kCols) return;
  EnterRow(row);
  cells_[col] = static_cast<std::uint16_t>(attr << 8 | ch);
  written_[col] = true;
  if (!terminal_) return;
  lineOpen_ = 1;
  MoveTo(col);
  ShowAttr(attr);
  AppendCp437AsUtf8(ch, buf_);
  termCol_ = col + 1;
  shownEnd_ = std::max(shownEnd_, termCol_);
  Emit();
}

void LineConsole::ScrollUp(const Rect& r, std::uint8_t attr) {
  if (failed_ || r.top > r.bottom || row_ < r.top || row_ > r.bottom) return;
  if (row_ == r.bottom && r.top < r.bottom) {
    // The current line moves up and a fresh one enters below: on a stream, a line end.
    NewLines(1);
    FlushOut();
    return;
  }
  // The current line is replaced by one the stream never showed: a blank one.
  ClearCells(r.left, r.right, attr);
}

void LineConsole::Fill(const Rect& r, std::uint8_t attr) {
  if (failed_ || row_ < r.top || row_ > r.bottom) return;
  ClearCells(r.left, r.right, attr);
}

void LineConsole::SetCursor(int col, int row) {
  if (failed_) return;
  EnterRow(row);
  if (!terminal_) return;
  MoveTo(std::clamp(col, 0, kCols - 1));
  Emit();
}

void LineConsole::Bell() {
  if (failed_ || !terminal_) return;
  buf_ += '\a';
  Emit();
  FlushOut();
}

void LineConsole::ContinueLine() {
  // A terminal wraps by itself; only a stream joins the rows.
  if (!terminal_) continues_ = true;
}

int LineConsole::ReadKey() {
  Flush();
  for (;;) {
    const int c = std::fgetc(in_);
    if (c != EOF) return c;
    if (!std::ferror(in_)) return kEsc;
    if (errno != EINTR) Fail(kInputError, "console input");
    std::clearerr(in_);
  }
}

void LineConsole::Flush() {
  if (failed_) return;
  FlushOut();
}

void LineConsole::Restore() {
  if (failed_) return;
  if (escapes_ && shownAttr_ != kNormalAttr) {
    AppendSgr(kNormalAttr, buf_);
    shownAttr_ = kNormalAttr;
  }
  continues_ = false;  // the line ends here, whatever the screen would do next
  if (LineHasText() || !carried_.empty()) {
    NewLines(1);
    ++row_;
  }
  Emit();
  FlushOut();
}

void LineConsole::RestoreFromSignal() const noexcept {
  if (!terminal_) return;
  // The attribute reset where escapes go out, then the end of an open line: one write.
  static constexpr char kReset[] = "\x1b[0m\r\n";
  constexpr std::size_t kAttrLength = 4;
  const char* from = escapes_ ? kReset : kReset + kAttrLength;
  const char* to = lineOpen_ ? kReset + sizeof kReset - 1 : kReset + kAttrLength;
  if (from == to) return;
  const int savedErrno = errno;
  WriteFull(fd_, from, static_cast<std::size_t>(to - from));
  errno = savedErrno;
}

void LineConsole::EnterRow(int row) {
  row = std::min(row, kLastRow);
  if (row <= row_) return;
  NewLines(row - row_);
  row_ = row;
  FlushOut();
}

void LineConsole::NewLines(int count) {
  if (terminal_) {
    // A colour left on would paint the new line on terminals that erase in the background.
    if (escapes_ && shownAttr_ != kNormalAttr) {
      AppendSgr(kNormalAttr, buf_);
      shownAttr_ = kNormalAttr;
    }
    for (int i = 0; i < count; ++i) buf_ += "\r\n";
    termCol_ = 0;
    shownEnd_ = 0;
  } else {
    // A row the screen wrapped is carried: its line ends at the next row change after it.
    int end = kCols;
    while (end > 0 && !written_[end - 1]) --end;
    for (int col = 0; col < end; ++col) {
      if (written_[col])
        AppendCp437AsUtf8(static_cast<std::uint8_t>(cells_[col] & 0xFF), carried_);
      else
        carried_ += ' ';
    }
    if (continues_) {
      continues_ = false;
      --count;
    }
    if (count > 0) {
      buf_ += carried_;
      carried_.clear();
      buf_.append(count, '\n');
    }
  }
  cells_.fill(0);
  written_.fill(false);
  NoteLine();
  Emit();
}

void LineConsole::ClearCells(int left, int right, std::uint8_t attr) {
  left = std::max(left, 0);
  right = std::min(right, kCols - 1);
  if (left > right) return;
  for (int col = left; col <= right; ++col) {
    cells_[col] = 0;
    written_[col] = false;
  }
  // The row a wrap was to continue has changed: it ends as a row of its own.
  continues_ = false;
  NoteLine();
  if (!terminal_) return;
  const int cursor = termCol_;
  // Without escapes a cleared cell is a plain blank: only where the line shows text does one go
  // out.
  const int end = escapes_ ? right + 1 : std::min(right + 1, shownEnd_);
  if (end <= left) return;
  MoveTo(left);
  ShowAttr(attr);
  if (!escapes_ || right < kCols - 1) {
    buf_.append(end - left, ' ');
    termCol_ = end;
  } else {
    buf_ += "\x1b[K";
  }
  MoveTo(std::min(cursor, kCols - 1));  // a clear does not move the cursor
  Emit();
}

void LineConsole::MoveTo(int col) {
  if (col == termCol_) return;
  if (!escapes_) {
    if (col < termCol_) {
      buf_ += '\r';
      termCol_ = 0;
    }
    RetypeUpTo(col);
    return;
  }
  buf_ += '\r';
  if (col > 0) {
    buf_ += "\x1b[";
    buf_ += std::to_string(col);
    buf_ += 'C';
  }
  termCol_ = col;
}

void LineConsole::RetypeUpTo(int col) {
  // What the terminal shows there already, so writing it again changes nothing on the screen.
  for (; termCol_ < col; ++termCol_) {
    if (written_[termCol_])
      AppendCp437AsUtf8(static_cast<std::uint8_t>(cells_[termCol_] & 0xFF), buf_);
    else
      buf_ += ' ';
  }
  shownEnd_ = std::max(shownEnd_, termCol_);
}

void LineConsole::ShowAttr(std::uint8_t attr) {
  if (!escapes_) return;
  const std::uint8_t key = ShownKey(attr);
  if (key == shownAttr_) return;
  AppendSgr(key, buf_);
  shownAttr_ = key;
}

bool LineConsole::LineHasText() const {
  return std::find(written_.begin(), written_.end(), true) != written_.end();
}

void LineConsole::NoteLine() {
  if (terminal_) lineOpen_ = LineHasText() ? 1 : 0;
}

void LineConsole::Emit() {
  if (buf_.empty() || failed_) return;
  const std::size_t n = std::fwrite(buf_.data(), 1, buf_.size(), out_);
  const bool ok = n == buf_.size();
  buf_.clear();
  if (!ok) Fail(kOutputError, "console output");
}

void LineConsole::FlushOut() {
  if (failed_) return;
  if (std::fflush(out_) != 0) Fail(kOutputError, "console output");
}

void LineConsole::Fail(int code, const char* what) {
  const int err = errno;
  failed_ = true;
  buf_.clear();
  throw RuntimeFailure(code, std::string(what) + ": " + std::strerror(err));
}

}  // namespace velda
