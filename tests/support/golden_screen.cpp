#include "support/golden_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>

#include "screen/cp437.h"

namespace velda::test {
namespace {

constexpr const char* kNulGlyph = "\u2400";

// The UTF-8 sequences of text, one per code point; a stray byte counts as one.
std::vector<std::string> Glyphs(const std::string& text) {
  std::vector<std::string> glyphs;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xE2, which starts a box-drawing glyph, is below 0xF0 and so
    // takes 3 bytes.
    std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A sequence cut off by the end of the text yields the bytes that are left.
    n = std::min(n, text.size() - i);
    glyphs.push_back(text.substr(i, n));
    i += n;
  }
  return glyphs;
}

std::string Hex2(std::uint8_t value) {
  char text[5];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// ANSI numbers red 1, green 2, blue 4; the PC blue 1, green 2, red 4.
int BiosColour(int ansi) { return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2); }

// The attribute is ignored, so a space on a coloured background is blank too.
bool Blank(const ScreenCell& cell) { return cell.glyph == " "; }

// The area with its defaults filled in; empty with a message when it does not fit the screen.
std::string Resolve(const ScreenImage& screen, ScreenArea& area, std::size_t given) {
  // From column 11 of an 80-column screen this gives 80 - 11 + 1 = 70 cells.
  if (area.width == 0) area.width = screen.Cols() - area.x + 1;
  // With no rows given the height stays 0, which passes the test below and leaves nothing to
  // compare.
  if (area.height == 0) area.height = static_cast<int>(given);
  if (area.x < 1 || area.y < 1 || area.width < 1 || area.height < 0 ||
      area.x + area.width - 1 > screen.Cols() || area.y + area.height - 1 > screen.Rows())
    return "the area (column " + std::to_string(area.x) + ", row " + std::to_string(area.y) +
           ", " + std::to_string(area.width) + " x " + std::to_string(area.height) +
           ") does not fit the screen";
  // This can only happen with an explicit height, since a height of 0 has just become the number
  // of rows given.
  if (given > static_cast<std::size_t>(area.height))
    return std::to_string(given) + " rows given for an area " + std::to_string(area.height) +
           " rows high";
  return "";
}

std::string Describe(const ScreenArea& area) {
  return "column " + std::to_string(area.x) + ", row " + std::to_string(area.y) + ", " +
         std::to_string(area.width) + " x " + std::to_string(area.height);
}

// ADD_FAILURE_AT is nonfatal and does not leave the function, so callers that must stop return
// right after it.
void Fail(const CallSite& where, const std::string& message) {
  ADD_FAILURE_AT(where.file, where.line) << message;
}

std::string RowLabel(int y) {
  char text[8];
  std::snprintf(text, sizeof text, "%3d", y);
  return text;
}

}  // namespace

// The colours are swapped before packing, so bold brightens whichever colour ends up in front.
// Foreground 14 on background 1 gives 0x1E; the defaults reversed give 0x70. The mask on the
// background keeps a bright colour swapped into it from setting the blink bit.
std::uint8_t SgrState::Attr() const {
  int f = fg, b = bg;
  if (reverse) std::swap(f, b);
  return static_cast<std::uint8_t>((f | (bold ? 8 : 0)) | (b & 7) << 4 | (blink ? 0x80 : 0));
}

// Parameters act from left to right on the state left by earlier sequences, so 0;93;41 resets
// first and then sets both colours. Unlisted ones change nothing.
void SgrState::Apply(const std::vector<int>& params) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int p = params[i];
    if (p == 0) {
      *this = SgrState{};
    } else if (p == 1) {
      bold = true;
    } else if (p == 22) {
      bold = false;
    } else if (p == 5 || p == 6) {
      blink = true;
    } else if (p == 25) {
      blink = false;
    } else if (p == 7) {
      reverse = true;
    } else if (p == 27) {
      reverse = false;
    } else if (p >= 30 && p <= 37) {
      fg = BiosColour(p - 30);
    } else if (p == 39) {
      fg = 7;
    } else if (p >= 40 && p <= 47) {
      bg = BiosColour(p - 40);
    } else if (p == 49) {
      bg = 0;
    } else if (p >= 90 && p <= 97) {
      // The intensity is stored in the colour itself, apart from bold, so a later 22 leaves it
      // bright and 39 or another colour removes it.
      fg = BiosColour(p - 90) | 8;
    } else if (p >= 100 && p <= 107) {
      // The background has three bits, as bit 7 is blink, so a bright background becomes its plain
      // colour.
      bg = BiosColour(p - 100);
    } else if ((p == 38 || p == 48) && i + 1 < params.size()) {
      // 256 colours (5;n): the first sixteen are the PC's; true colour (2;r;g;b) is passed over.
      if (params[i + 1] == 5 && i + 2 < params.size()) {
        const int n = params[i + 2];
        // For 38;5;15, n & 7 is 7 and the added 8 makes 15, bright white. An index of 16 or more
        // leaves the colour in force.
        if (n < 16) (p == 38 ? fg : bg) = BiosColour(n & 7) | (p == 38 && n >= 8 ? 8 : 0);
        // Steps over the mode and the index, or an index of 5 would next be read as blink.
        i += 2;
      } else if (params[i + 1] == 2) {
        i += 4;
      }
    }
  }
}

ScreenImage::ScreenImage(int cols, int rows)
    : cols_(cols), rows_(rows), cells_(static_cast<std::size_t>(cols) * rows) {}

ScreenImage ScreenImage::Of(const VideoMemory& video) {
  ScreenImage image(VideoMemory::kCols, VideoMemory::kRows);
  for (int y = 1; y <= VideoMemory::kRows; ++y)
    for (int x = 1; x <= VideoMemory::kCols; ++x) {
      ScreenCell& cell = image.At(x, y);
      const std::uint8_t ch = video.Char(x - 1, y - 1);
      // The converter appends, and a new cell already holds a space.
      cell.glyph.clear();
      if (ch == 0)
        cell.glyph = kNulGlyph;
      else
        AppendCp437AsUtf8(ch, cell.glyph);
      cell.attr = video.Attr(x - 1, y - 1);
    }
  return image;
}

ScreenImage WithoutRow(const ScreenImage& screen, int y) {
  ScreenImage image(screen.Cols(), screen.Rows() - 1);
  for (int row = 1; row <= image.Rows(); ++row)
    for (int x = 1; x <= image.Cols(); ++x)
      image.At(x, row) = screen.At(x, row < y ? row : row + 1);
  return image;
}

ScreenImage ScreenImage::OfPane(const std::string& capture, int cols, int rows) {
  ScreenImage image(cols, rows);
  // Kept outside the loop because attributes carry on from line to line until a sequence changes
  // them.
  SgrState sgr;
  int x = 1, y = 1;
  for (std::size_t i = 0; i < capture.size();) {
    const char c = capture[i];
    if (c == '\n') {
      ++y;
      x = 1;
      ++i;
      continue;
    }
    if (c == '\x1b') {
      if (i + 1 < capture.size() && capture[i + 1] == '[') {
        // A CSI sequence runs up to its first byte in 0x40 to 0x7E. If none comes, end reaches the
        // capture's size and the rest is not drawn.
        std::size_t end = i + 2;
        while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7E)) ++end;
        if (end < capture.size() && capture[end] == 'm') {
          std::vector<int> params;
          std::string number;
          // The loop includes the final m, which closes the last number: 1;44m gives 1 and 44, and
          // a bare m gives a single 0, a reset.
          for (std::size_t k = i + 2; k <= end; ++k) {
            if (capture[k] == ';' || capture[k] == ':' || k == end) {
              params.push_back(number.empty() ? 0 : std::stoi(number));
              number.clear();
            } else {
              number += capture[k];
            }
          }
          sgr.Apply(params);
        }
        i = end + 1;
      } else {
        i += 2;  // no other escape is drawn
      }
      continue;
    }
    const auto lead = static_cast<unsigned char>(c);
    std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    n = std::min(n, capture.size() - i);
    // Glyphs beyond the image are dropped, and cells never reached keep the normal blank they were
    // built with.
    if (x <= cols && y <= rows) image.At(x, y) = ScreenCell{capture.substr(i, n), sgr.Attr()};
    ++x;
    i += n;
  }
  return image;
}

std::string ScreenImage::Text(int y) const {
  // Falls to 0 on a blank row, which then gives an empty string.
  int end = cols_;
  while (end > 0 && Blank(At(end, y))) --end;
  std::string text;
  for (int x = 1; x <= end; ++x) text += At(x, y).glyph;
  return text;
}

void ExpectScreen(const ScreenImage& screen, const Rows& rows, CallSite where) {
  // The height is spelled out because 0 would shrink the area to the rows given and leave the rest
  // of the screen unchecked.
  ExpectScreen(screen, ScreenArea{.height = screen.Rows()}, rows, where);
}

void ExpectScreen(const ScreenImage& screen, const ScreenArea& asked, const Rows& rows,
                  CallSite where) {
  // A copy, because Resolve writes the defaults into it.
  ScreenArea area = asked;
  if (const std::string misuse = Resolve(screen, area, rows.size()); !misuse.empty())
    return Fail(where, misuse);

  std::ostringstream differences, actual;
  bool differ = false;
  for (int r = 0; r < area.height; ++r) {
    const int y = area.y + r;
    std::vector<std::string> expected =
        Glyphs(r < static_cast<int>(rows.size()) ? rows[r] : std::string());
    // A missing row has no glyphs and the width is at least 1, so rows[r] exists whenever this
    // message uses it.
    if (static_cast<int>(expected.size()) > area.width)
      return Fail(where, "row " + std::to_string(y) + " is given " +
                             std::to_string(expected.size()) + " cells for an area " +
                             std::to_string(area.width) + " wide: \"" + rows[r] + "\"");
    // Longer rows have already been refused, so this only ever pads.
    expected.resize(area.width, " ");
    std::string want, got;
    bool same = true;
    for (int c = 0; c < area.width; ++c) {
      const std::string& glyph = screen.At(area.x + c, y).glyph;
      // Goes on after a mismatch so that want and got hold the whole row for the message.
      same = same && glyph == expected[c];
      want += expected[c];
      got += glyph;
    }
    actual << RowLabel(y) << " |" << got << "|\n";
    if (!same) {
      differ = true;
      differences << "row " << RowLabel(y) << " expected |" << want << "|\n"
                  << "            actual |" << got << "|\n";
    }
  }
  if (differ)
    Fail(where, "the screen differs (area " + Describe(area) + "):\n" + differences.str() +
                    "the area as it is:\n" + actual.str());
}

void ExpectScreen(const VideoMemory& video, const Rows& rows, CallSite where) {
  ExpectScreen(ScreenImage::Of(video), rows, where);
}

void ExpectScreen(const VideoMemory& video, const ScreenArea& area, const Rows& rows,
                  CallSite where) {
  ExpectScreen(ScreenImage::Of(video), area, rows, where);
}

void ExpectAttrs(const ScreenImage& screen, const ScreenArea& asked, const AttrLegend& legend,
                 const Rows& rows, CallSite where) {
  ScreenArea area = asked;
  if (const std::string misuse = Resolve(screen, area, rows.size()); !misuse.empty())
    return Fail(where, misuse);
  // Unlike text, a missing row has no default here. Equal counts also keep rows[r] below in range.
  if (static_cast<std::size_t>(area.height) != rows.size())
    return Fail(where, "attributes are given for " + std::to_string(rows.size()) +
                           " rows of an area " + std::to_string(area.height) + " rows high");

  std::ostringstream differences, actual;
  bool differ = false;
  for (int r = 0; r < area.height; ++r) {
    const int y = area.y + r;
    const std::string& want = rows[r];
    if (static_cast<int>(want.size()) != area.width)
      return Fail(where, "the attributes of row " + std::to_string(y) + " cover " +
                             std::to_string(want.size()) + " cells of an area " +
                             std::to_string(area.width) + " wide");
    std::string got, unnamed;
    bool same = true;
    for (int c = 0; c < area.width; ++c) {
      const auto letter = legend.find(want[c]);
      if (letter == legend.end())
        return Fail(where, std::string("the legend has no letter '") + want[c] + "'");
      const std::uint8_t attr = screen.At(area.x + c, y).attr;
      // Compares values, not letters, so two letters for the same attribute are interchangeable.
      same = same && attr == letter->second;
      char shown = '?';
      // Looks the attribute up backwards for display; if several letters share it, the last in map
      // order is shown.
      for (const auto& [name, value] : legend)
        if (value == attr) shown = name;
      got += shown;
      if (shown == '?')
        unnamed += " column " + std::to_string(area.x + c) + " " + Hex2(attr) + ";";
    }
    actual << RowLabel(y) << " |" << got << "|\n";
    if (!same) {
      differ = true;
      differences << "row " << RowLabel(y) << " expected |" << want << "|\n"
                  << "            actual |" << got << "|" << unnamed << "\n";
    }
  }
  if (differ) {
    std::string names;
    for (const auto& [name, value] : legend) names += std::string(" ") + name + "=" + Hex2(value);
    Fail(where, "the attributes differ (area " + Describe(area) + ";" + names +
                    ", ? for any other):\n" + differences.str() + "the area as it is:\n" +
                    actual.str());
  }
}

void ExpectAttrs(const VideoMemory& video, const ScreenArea& area, const AttrLegend& legend,
                 const Rows& rows, CallSite where) {
  ExpectAttrs(ScreenImage::Of(video), area, legend, rows, where);
}

}  // namespace velda::test
