#pragma once
#include "screen/text_screen.h"
#include "screen/video_memory.h"

namespace velda {

// The usage screen of "-?", on the full screen with the whole screen as the text window: the
// usage text, a wait for one key, then the EPROM type diagrams, which stay on the screen when
// the program ends; the cursor ends at column 1, row 20, below them. Drawn in the text colours
// in force. terminalRows: the rows of the terminal it is shown on; where it has no row below
// the usage text's last line (24 rows), that line gets no line end, which would scroll the
// first away there.
void ShowUsage(TextScreen& screen, int terminalRows = VideoMemory::kRows);

// The usage as text, for an output that is no screen to draw on, and for --help: the usage
// text, then (for --help) the long options and the environment, then the diagram page, as
// lines with their trailing blanks dropped and an empty line between the parts. Nothing waits
// for a key. The pages are drawn as the usage screen draws them and read off the cells, so the
// text and the screen cannot drift apart.
enum class UsageText { Pages, WithLongOptions };
void PrintUsage(TextScreen& out, UsageText what);

}  // namespace velda
