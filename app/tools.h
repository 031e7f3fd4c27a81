#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/port_table.h"
#include "screen/text_screen.h"

namespace velda {

// The memory tools of the command line, for scripts: --save, --checksum and --fill. Each is the
// first argument; no banner is shown, results go to out and every message to complain (one
// line each, without a line end).
bool IsToolCommand(std::string_view arg);

// "velda --save FILE START END [-1|-2|-3]" and the like: how the command is given.
std::string ToolUsage(std::string_view command);

using Complaint = std::function<void(const std::string& line)>;

// Runs the tool args[0] names on the rest of args. START and END are hex addresses of 0 to
// 1FFFF, START not above END; a refused argument is reported and gives 1 with the port never
// claimed. The port is claimed for the whole run as a load claims it, for reading only by
// --save and --checksum. Returns the exit status:
// 0, 1 for a refusal, the error number of a port or file that could not be opened or written,
// 255 for a fill that does not read back (-v).
int RunTool(const std::vector<std::string>& args, const PortTable& ports, TextScreen& out,
            const Complaint& complain);

}  // namespace velda
