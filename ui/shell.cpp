#include "ui/shell.h"

#include <cstring>
#include <string>

#include "core/printable_text.h"
#include "screen/colours.h"
#include "widgets/cursor.h"
#include "widgets/line_input.h"
#include "widgets/whole_screen.h"

namespace velda {

std::vector<std::string> ShellCommand(const char* shell) {
  return {shell != nullptr && *shell != '\0' ? shell : "/bin/sh"};
}

void ShellToDos(Display& display, ChildRunner& runner, const std::vector<std::string>& command) {
  TextScreen& text = display.text;
  WholeScreenBuffer saved{};
  SaveWholeScreen(display.video, saved);
  text.Window(1, 1, 80, 25);
  const std::uint8_t attr = text.TextAttr();
  text.SetTextAttr(kNormalAttr);
  text.ClrScr();
  text.WriteLn(std::string(kShellHeading));
  // The shell types where the cursor is; the pull-down hides it again when it is drawn.
  ShowCursor(display);
  const ChildEnd end = runner.RunChild(command, kShellHeading);
  if (end.startError != 0) {
    // Said until a key, or the screen would only flash.
    text.WriteLn(" Cannot run " + PrintableText(command[0]) + ": " +
                 PrintableText(std::strerror(end.startError)));
    text.Write(" Strike any key...");
    std::uint8_t ch = 0;
    ReadKeyCode(text, ch);
  }
  RestoreWholeScreen(display.video, saved);
  text.SetTextAttr(attr);
}

}  // namespace velda
