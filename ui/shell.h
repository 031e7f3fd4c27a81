#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "widgets/display.h"

namespace velda {

// How a child program ended.
struct ChildEnd {
  int status = -1;     // waitpid's status; -1 when it did not start
  int startError = 0;  // why it did not start (an errno: no such program, no process to be had)
};

// Runs another program on the terminal menu mode draws on, and waits for it to end.
class ChildRunner {
 public:
  virtual ~ChildRunner() = default;
  // Runs argv (argv[0] the program, looked up on PATH) with the terminal in its normal mode, on
  // a cleared screen with heading on its first line, and takes the terminal back after.
  virtual ChildEnd RunChild(const std::vector<std::string>& argv, std::string_view heading) = 0;
};

// The first line of the screen the shell runs on.
inline constexpr std::string_view kShellHeading = "Exit Return to VELDA...";

// The user's shell: $SHELL, else /bin/sh.
std::vector<std::string> ShellCommand(const char* shell);

// Runs the user's shell on a cleared screen under kShellHeading, then puts the screen and the
// text attribute back as they were. A shell that could not start says which and why, and the
// screen comes back at a key; one that ended however it did (killed too) brings it back at once.
void ShellToDos(Display& display, ChildRunner& runner, const std::vector<std::string>& command);

}  // namespace velda
