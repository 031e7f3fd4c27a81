#pragma once
#include <array>
#include <chrono>
#include <cstdint>

#include "screen/renderer.h"
#include "screen/selection.h"
#include "screen/video_memory.h"

namespace velda {

class TerminalSession;

// Shows VideoMemory on the session's terminal at its top left: each CP437 character as its
// Unicode glyph (in a locale that is not UTF-8, frames and arrows from the terminal's
// line-drawing set and '?' for what the locale cannot show), each attribute as 16 foreground
// and 8 background colours (the bright ones as bold where the terminal has only 8), bit 7 as
// blink, and the hardware cursor at the text cursor with its look. Without colours (none in the
// terminal's entry, or declined by the session) the selection is reverse video and nothing else
// is: the cells of the selection attributes and those of the cursor's selection span; the bright
// foregrounds are bold. With colours the span is not looked at. Only the cells that changed
// since the last render go out, and those that came into the span or left it. On a terminal of exactly 24 rows it leaves out the row the session names, the
// rows below it and the cursor one row higher. On a terminal smaller than 80x24 it shows a
// one-line message instead and keeps the frames it is handed for when the terminal is large
// enough again.
class CursesRenderer : public Renderer {
 public:
  static constexpr std::chrono::milliseconds kFlushInterval{100};

  explicit CursesRenderer(TerminalSession& session);
  ~CursesRenderer() override;
  CursesRenderer(const CursesRenderer&) = delete;
  CursesRenderer& operator=(const CursesRenderer&) = delete;

  void Render(const VideoMemory& video, const CursorState& cursor) override;
  void Bell() override;
  std::chrono::milliseconds FlushInterval() const override { return kFlushInterval; }

  // The last frame again, every cell of it, on a terminal whose content is not known (after a
  // resize, a stop, a child program); or the size message.
  void Redraw();

  // How colours are shown on this terminal.
  enum class Colours { None, Eight, Sixteen };
  Colours ColourMode() const { return colours_; }

 private:
  // What one CP437 character is drawn with.
  struct Glyph {
    enum Kind : std::uint8_t { Wide, LineDrawing } kind = Wide;
    wchar_t wide = L'?';      // Wide: the character
    char lineDrawing = 0;     // LineDrawing: its letter in the terminal's line-drawing set
  };

  // selected: the cell lies in the selection span of a terminal without colours.
  void DrawCell(int col, int row, std::uint16_t cell, bool selected);
  // The cursor's selection span as this terminal shows it: none where there are colours.
  SelectionSpan SpanShown(const CursorState& cursor) const;
  void PlaceCursor(const CursorState& cursor, bool force);
  void ShowSizeMessage();

  TerminalSession& session_;
  Colours colours_ = Colours::None;
  std::array<Glyph, 256> glyphs_{};
  VideoMemory last_;            // the frame last handed over
  CursorState lastCursor_;
  bool haveFrame_ = false;
  VideoMemory shown_;           // what the curses screen holds
  SelectionSpan shownSpan_;     // the span it shows in reverse video, without colours
  int shownLook_ = -1;          // the curs_set value last applied
  bool showingSizeMessage_ = false;
};

}  // namespace velda
