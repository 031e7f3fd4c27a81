#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/settings.h"
#include "ports/port_table.h"
#include "screen/text_screen.h"

namespace velda {

// Exit statuses beyond the file layer's numbers.
constexpr int kExitRefused = 1;      // a refused file or argument
constexpr int kExitBeyond = 254;     // data that would land above 1FFFF was not loaded
constexpr int kExitVerify = 255;     // read-back mismatch

// What the arguments after the file name chose. The last option of each kind wins.
struct CommandLineChoice {
  std::string fileName;
  int port = 1;  // LPT number
  std::int32_t offset = 0;
  std::vector<std::string> badOffsets;  // offset arguments that are not 1 to 5 hex digits
};

// Applies the options of args[1..] to settings (file type, load method, verify) and returns
// the rest of the choice. args[0] is the file name.
CommandLineChoice ParseCommandLine(const std::vector<std::string>& args, Settings& settings);

// An empty line, then the five lines of the double-line box naming the version and the port
// (six when the port has a note).
void ShowVersionBanner(TextScreen& screen, const PortTable& ports, int port);

// One command-line load: options, banner, load, report. Returns the exit status: 0 only when
// the file was loaded completely.
int RunCommandLine(const std::vector<std::string>& args, Settings& settings, TextScreen& screen,
                   const PortTable& ports);

}  // namespace velda
