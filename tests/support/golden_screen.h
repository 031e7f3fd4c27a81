#pragma once
// Golden screens: what a screen shows, compared with rows of text written as the user reads
// them, and, where they matter, with its attributes, one letter per cell.
//
//   ExpectScreen(video, {"", " Loading...  complete"});               // the whole screen
//   ExpectScreen(video, {.x = 11, .y = 6, .width = 5}, {"ABCDE", "FGxxx"});
//   ExpectAttrs(video, {.y = 2, .width = 11}, {{'n', 0x07}, {'b', 0x87}}, {"bbbbbbbbbbb"});
//
// Coordinates count from 1, as GotoXY does. Text is UTF-8 and each cell is its CP437 glyph, so a
// frame reads "╔══╗"; a NUL cell reads "␀", never a blank. The same checks read a tmux pane
// (ScreenImage::OfPane). A failure is reported at the caller's line with both versions of the
// rows that differ and the whole area as it is.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "screen/colours.h"
#include "screen/selection.h"
#include "screen/video_memory.h"

namespace velda {

// A selection span in a failure message, as its row, first column and width from 0.
inline void PrintTo(const SelectionSpan& span, std::ostream* out) {
  if (span.row < 0)
    *out << "no span";
  else
    *out << "(row " << span.row << ", column " << span.col << ", width " << span.width << ")";
}

}  // namespace velda

namespace velda::test {

struct ScreenCell {
  std::string glyph = " ";  // UTF-8
  std::uint8_t attr = kNormalAttr;
};

// The attribute that SGR sequences (CSI ... m) leave in force, as the PC would show it: the
// terminal's own colours count as light grey on black, bold or a bright colour as the intensity
// bit, blink as bit 7.
struct SgrState {
  int fg = 7, bg = 0;  // PC colours
  bool bold = false, blink = false, reverse = false;

  std::uint8_t Attr() const;
  // One CSI ... m, its parameters as given ("" is 0).
  void Apply(const std::vector<int>& params);
};

// What a screen shows: rows of cells.
class ScreenImage {
 public:
  ScreenImage(int cols, int rows);
  static ScreenImage Of(const VideoMemory& video);
  // A tmux pane as `capture-pane -p -e` prints it. The SGR sequences map back to PC attributes:
  // the terminal's own colours are the normal attribute, bold or a bright colour the intensity
  // bit, blink bit 7. Cells past the end of a line are normal blanks.
  static ScreenImage OfPane(const std::string& capture, int cols = 80, int rows = 25);

  int Cols() const { return cols_; }
  int Rows() const { return rows_; }
  const ScreenCell& At(int x, int y) const { return cells_[(y - 1) * cols_ + (x - 1)]; }
  ScreenCell& At(int x, int y) { return cells_[(y - 1) * cols_ + (x - 1)]; }
  // Row y as text, trailing blanks dropped.
  std::string Text(int y) const;

 private:
  int cols_, rows_;
  std::vector<ScreenCell> cells_;
};

// A rectangle of the screen from column x, row y. Width 0 reaches the right edge; height 0
// spans as many rows as are given.
struct ScreenArea {
  int x = 1;
  int y = 1;
  int width = 0;
  int height = 0;
};

using Rows = std::vector<std::string>;

// The 80x25 screen as a terminal of 24 rows shows it: row y (from 1) left out, the rows below
// it one higher.
ScreenImage WithoutRow(const ScreenImage& screen, int y);
inline Rows WithoutRow(Rows rows, int y) {
  if (y >= 1 && static_cast<std::size_t>(y) <= rows.size()) rows.erase(rows.begin() + (y - 1));
  return rows;
}

// A glyph (UTF-8) n times: the runs of a golden row.
inline std::string Repeat(const std::string& glyph, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += glyph;
  return out;
}

// The caller's file and line, taken where a check is called. (std::source_location would do,
// but clang 14 over libstdc++ 12, the sanitizer build, lacks it.)
struct CallSite {
  // Explicit, so that a braced list of rows never reads as a call site.
  constexpr explicit CallSite(const char* f, int l) : file(f), line(l) {}
  static constexpr CallSite Here(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return CallSite(file, line);
  }
  const char* file;
  int line;
};

// Each given row is the text of the area's row, padded with blanks to the area's width; the
// area's rows that the list leaves out are blank. Without an area: the whole screen.
void ExpectScreen(const ScreenImage& screen, const Rows& rows,
                  CallSite where = CallSite::Here());
void ExpectScreen(const ScreenImage& screen, const ScreenArea& area, const Rows& rows,
                  CallSite where = CallSite::Here());
void ExpectScreen(const VideoMemory& video, const Rows& rows,
                  CallSite where = CallSite::Here());
void ExpectScreen(const VideoMemory& video, const ScreenArea& area, const Rows& rows,
                  CallSite where = CallSite::Here());

// Letter -> attribute.
using AttrLegend = std::map<char, std::uint8_t>;

// Each letter of a row stands for the attribute the legend gives it; a row covers the area's
// width exactly, and the area has as many rows as are given unless its height says otherwise.
void ExpectAttrs(const ScreenImage& screen, const ScreenArea& area, const AttrLegend& legend,
                 const Rows& rows, CallSite where = CallSite::Here());
void ExpectAttrs(const VideoMemory& video, const ScreenArea& area, const AttrLegend& legend,
                 const Rows& rows, CallSite where = CallSite::Here());

}  // namespace velda::test
