#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "loaders/loaders.h"
#include "ports/port_table.h"
#include "screen/progress_pace.h"
#include "screen/text_screen.h"

namespace velda {

// Exit statuses beyond the file layer's numbers.
constexpr int kExitRefused = 1;         // a refused file or argument
constexpr int kExitNoData = 1;          // a text file without one data byte
constexpr int kExitOverwritten = 253;   // data of the file landed on data of the same file
constexpr int kExitBeyond = 254;        // data that would land above 1FFFF was not loaded
constexpr int kExitVerify = 255;        // read-back mismatch

// What the arguments after the file name chose. The last option of each kind wins.
struct CommandLineChoice {
  std::string fileName;
  int port = 1;  // LPT number
  std::int32_t offset = 0;
  std::vector<std::string> badOffsets;  // offset arguments that are not 1 to 5 hex digits
  std::vector<std::string> unknownOptions;  // as typed
  std::vector<std::string> combinedOptions;  // several option letters in one ("-hv"), as typed
  bool fileTypeGiven = false;    // -b, -h or -s: a binary load of a record file is meant
  bool loadMethodGiven = false;  // -e or -o, which only a binary file can follow
  bool versionAsked = false;     // --version: the version is the answer, nothing is loaded
  bool helpAsked = false;        // --help, which selects the usage only as the first argument
  bool watch = false;            // --watch: load, then reload what changes until Ctrl-C
  bool compareAsked = false;     // --compare: read back and compare instead of writing
};

// "velda 1.1": what --version prints.
std::string VersionLine();

// Whether args ask for the version alone: --version anywhere on a load's command line, as GNU
// tools take it. Not when the usage or a tool comes first.
bool AsksVersion(const std::vector<std::string>& args);

// An argument of several letters after "-" that are all option letters of letters ("-hv",
// "-v2" for the load's), case aside: options run together, of which only the first would count.
// The letters after "-" that are options of a load (the bash completion offers them too).
inline constexpr std::string_view kOptionLetters = "BHSEOV123";

bool RunsOptionsTogether(const std::string& arg, std::string_view letters);
// "-hv: give the options one by one: -h -v"
std::string OneByOneText(const std::string& arg);

// Applies the options of args[1..] to settings (file type, load method, verify) and returns
// the rest of the choice. args[0] is the file name.
CommandLineChoice ParseCommandLine(const std::vector<std::string>& args, Settings& settings);

// The exit status of one load. Several outcomes can meet in one load; the first of this order
// wins (each has printed its message already): the open's error number, 255 read-back
// mismatch, 1 refused line, 254 data beyond 1FFFF, 253 data overwritten, 1 no data, 0.
int LoadExitStatus(const LoadOutcome& outcome);

// An empty line, then the five lines of the double-line box naming the version and the port
// (six when the port has a note).
void ShowVersionBanner(TextScreen& screen, const PortTable& ports, int port);

// The load of the file by settings.FileType, with the command line's report of its result on
// screen (the one world.progress shows the load on).
LoadOutcome LoadAndReport(LoadWorld& world, TextScreen& screen, const std::string& fileName,
                          std::int32_t offset);

// After a binary load by default of a file whose name and first line say it holds records: one
// line naming the option that loads it so. Nothing otherwise.
void ShowRecordFileHint(TextScreen& screen, const CommandLineChoice& choice,
                        const LoadOutcome& outcome);

// One command-line load: options, banner, load, report. Returns the exit status: 0 only when
// the file was loaded completely. On a terminal, a long load shows how far it is, paced by clock.
int RunCommandLine(const std::vector<std::string>& args, Settings& settings, TextScreen& screen,
                   const PortTable& ports, ProgressClock clock = SteadyProgressClock());

}  // namespace velda
