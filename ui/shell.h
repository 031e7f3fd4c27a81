#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "widgets/display.h"

namespace velda {

// Runs another program on the terminal menu mode draws on, and waits for it to end.
class ChildRunner {
 public:
  virtual ~ChildRunner() = default;
  // Runs argv (argv[0] the program, looked up on PATH) with the terminal in its normal mode, on
  // a cleared screen with heading on its first line, and takes the terminal back after. The
  // result is waitpid's status, or -1 when no child could be made.
  virtual int RunChild(const std::vector<std::string>& argv, std::string_view heading) = 0;
};

// The first line of the screen the shell runs on.
inline constexpr std::string_view kShellHeading = "Exit Return to VELDA...";

// The user's shell: $SHELL, else /bin/sh.
std::vector<std::string> ShellCommand(const char* shell);

// Runs the user's shell on a cleared screen under kShellHeading, then puts the screen and the
// text attribute back as they were. What the shell ended with is not looked at: one that could
// not start, or was killed, brings the screen back at once all the same.
void ShellToDos(Display& display, ChildRunner& runner, const std::vector<std::string>& command);

}  // namespace velda
