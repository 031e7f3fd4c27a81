#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace velda {

class TerminalSession;

// Runs argv (argv[0] looked up on PATH) as a child on the session's terminal and waits for it:
// the terminal in the modes it was found in, its screen cleared with heading on the first line,
// then taken back and drawn anew. The child stays in this program's process group, which holds
// the terminal, as system(3) does: an interactive shell makes its own foreground group and gives
// the terminal back when it ends (killed, it cannot: then it is taken back), and a simple
// program gets Ctrl-C and Ctrl-Z with us. This program ignores SIGINT and SIGQUIT while it
// waits, so a Ctrl-C meant for the child does not end it; a stop stops both and a continue goes
// on waiting. SIGTERM and SIGHUP, unless ignored, wait until the child and what it runs on the
// terminal are ended (SIGHUP, then SIGKILL after a second); then the session gives the terminal
// back and the signal is delivered again, to end this program as it would have. Returns
// waitpid's status, or -1 when the program did not start, with the errno of why in startError
// (0 when it started).
int RunChildProgram(TerminalSession& session, const std::vector<std::string>& argv,
                    std::string_view heading, int& startError);

}  // namespace velda
