#include "app/usage.h"

#include <string>
#include <string_view>
#include <vector>

#include "app/long_options.h"
#include "screen/full_screen_console.h"
#include "screen/video_memory.h"
#include "ui/usage_pages.h"

namespace velda {
namespace {

// What follows the long options: standard input and output and the environment variables velda
// knows, in the usage text's layout.
constexpr std::string_view kMoreLines[] = {
    "  Standard input and output :",
    "        velda - [options]        ; Load (or --compare) what comes on stdin",
    "        --save - START END       ; Save range as binary to stdout",
    "  Environment :",
    "        VELDA_SIMULATE=1         ; LPT1 is the simulated emulator",
    "        NO_COLOR=1               ; No colours: the selection in reverse video",
    "        TERM=dumb                ; Plain text, no escape sequences, no menus",
};

// lastLineEnd: whether the last line is followed by a line end too.
void DrawUsagePage(TextScreen& screen, bool lastLineEnd) {
  screen.ClrScr();
  const std::vector<std::string_view> lines = UsageScreenLines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    screen.Write(lines[i]);
    if (i + 1 < lines.size() || lastLineEnd) screen.WriteLn();
  }
}

void DrawUsagePage(TextScreen& screen) { DrawUsagePage(screen, true); }

void DrawDiagramPage(TextScreen& screen) {
  screen.ClrScr();
  DrawTypeDiagrams(screen);
}

void DrawLongOptions(TextScreen& screen) {
  screen.ClrScr();
  screen.WriteLn("  Long option :");
  for (const LongOption& option : LongOptions()) screen.WriteLn(HelpLine(option));
  for (const std::string_view line : kMoreLines) screen.WriteLn(line);
}

// The rows a page leaves on a screen of its own, code page 437, trailing blanks and trailing
// empty rows dropped.
std::vector<std::string> RowsOf(void (*draw)(TextScreen&)) {
  VideoMemory video;
  NoKeys noKeys;  // a page that asked for a key would end the program with an error
  FullScreenConsole console(video, noKeys);
  TextScreen page(console);
  draw(page);

  std::vector<std::string> rows;
  for (int row = 0; row < VideoMemory::kRows; ++row) {
    std::string text;
    for (int col = 0; col < VideoMemory::kCols; ++col) text += static_cast<char>(video.Char(col, row));
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(std::move(text));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

void PrintRows(TextScreen& out, void (*draw)(TextScreen&)) {
  for (const std::string& row : RowsOf(draw)) out.WriteLn(row);
}

}  // namespace

void ShowUsage(TextScreen& screen, int terminalRows) {
  DrawUsagePage(screen, terminalRows > static_cast<int>(UsageScreenLines().size()));
  screen.ReadKey();
  DrawDiagramPage(screen);
  screen.GotoXY(1, 20);
  // The program ends next: the diagram page is what the terminal keeps.
  screen.Flush();
}

void PrintUsage(TextScreen& out, UsageText what) {
  PrintRows(out, DrawUsagePage);
  if (what == UsageText::WithLongOptions) {
    out.WriteLn();
    PrintRows(out, DrawLongOptions);
  }
  out.WriteLn();
  PrintRows(out, DrawDiagramPage);
}

}  // namespace velda
