#include "app/command_line.h"

#include <cctype>
#include <utility>

#include "app/compare.h"
#include "app/tools.h"
#include "app/watch.h"
#include "core/hex_text.h"
#include "core/printable_text.h"
#include "link/link.h"
#include "loaders/loaders.h"
#include "loaders/screen_progress.h"

namespace velda {
namespace {

constexpr int kBoxInside = 42;

bool IsHexOffset(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (HexDigitValue(c) < 0) return false;
  return true;
}

std::string BoxLine(std::string inside) {
  inside.resize(kBoxInside, ' ');
  return "\xBA" + inside + "\xBA";
}

// An argument that begins with "--" is a long option, matched whole.
void ApplyLongOption(const std::string& arg, CommandLineChoice& choice) {
  if (arg == "--version") {
    choice.versionAsked = true;
  } else if (arg == "--help") {
    choice.helpAsked = true;
  } else if (arg == "--compare") {
    choice.compareAsked = true;
  } else if (arg == "--watch") {
    choice.watch = true;
  } else {
    choice.unknownOptions.push_back(arg);
  }
}

bool IsLongOption(const std::string& arg) { return arg.rfind("--", 0) == 0; }

}  // namespace

CommandLineChoice ParseCommandLine(const std::vector<std::string>& args, Settings& settings) {
  CommandLineChoice choice;
  if (!args.empty()) {
    choice.fileName = args[0];
    // A first argument such as "-h" is a file name; one such as "--frob" is a mistyped option.
    if (IsLongOption(args[0])) ApplyLongOption(args[0], choice);
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (IsLongOption(arg)) {
      ApplyLongOption(arg, choice);
    } else if (!arg.empty() && arg[0] == '-') {
      if (arg.size() < 2) continue;  // "-" alone changes nothing
      // Only the letter after "-" counts, so "-verify" is -v and "-hex" is -h.
      switch (std::toupper(static_cast<unsigned char>(arg[1]))) {
        case 'B': settings.FileType = BinaryFile; break;
        case 'H': settings.FileType = IntelHexFile; break;
        case 'S': settings.FileType = MotorolaHexFile; break;
        case 'E': settings.LoadMethod = Even; choice.loadMethodGiven = true; break;
        case 'O': settings.LoadMethod = Odd; choice.loadMethodGiven = true; break;
        case 'V': settings.Verify = true; break;
        case '1': choice.port = 1; break;
        case '2': choice.port = 2; break;
        case '3': choice.port = 3; break;
        default: choice.unknownOptions.push_back(arg); break;
      }
    } else if (IsHexOffset(arg)) {
      HexToLong(arg, choice.offset);
    } else {
      choice.badOffsets.push_back(arg);
    }
  }
  return choice;
}

int LoadExitStatus(const LoadOutcome& outcome) {
  // A binary load's read-back mismatch comes as its result; it is no open error.
  if (outcome.result != kResultOk && outcome.result != kResultVerifyError) return outcome.result;
  if (outcome.result == kResultVerifyError || outcome.stop == LoadStop::VerifyMismatch)
    return kExitVerify;
  if (outcome.stop == LoadStop::Refused) return kExitRefused;
  if (outcome.bytesBeyond > 0) return kExitBeyond;
  if (outcome.bytesOverwritten > 0) return kExitOverwritten;
  if (outcome.noData) return kExitNoData;
  return 0;
}

void ShowVersionBanner(TextScreen& screen, const PortTable& ports, int port) {
  const std::string rule(kBoxInside, '\xCD');
  screen.WriteLn();
  screen.WriteLn("\xC9" + rule + "\xBB");
  screen.WriteLn(BoxLine(" QZ-VELDA                    Version 1.1  "));
  screen.WriteLn(BoxLine(""));
  screen.WriteLn(BoxLine(" Printer Port  LPT" + std::to_string(port) + "  " + ports.Describe(port)));
  if (const std::string note = ports.Note(port); !note.empty())
    screen.WriteLn(BoxLine(" (" + note + ")"));
  screen.WriteLn("\xC8" + rule + "\xBC");
}

LoadOutcome LoadAndReport(LoadWorld& world, TextScreen& screen, const std::string& fileName,
                          std::int32_t offset) {
  const LoadOutcome outcome = LoadFile(world, fileName, offset);
  ShowLoadResult(screen, outcome);
  return outcome;
}

int RunCommandLine(const std::vector<std::string>& args, Settings& settings, TextScreen& screen,
                   const PortTable& ports, ProgressClock clock) {
  settings.FileType = BinaryFile;
  const CommandLineChoice choice = ParseCommandLine(args, settings);
  SetDataPort(settings, ports.Word(choice.port));

  ShowVersionBanner(screen, ports, choice.port);

  // Nothing is loaded on a doubtful command line: a mistyped offset would put the image at a
  // wrong address, a mistyped option could have meant another port or another file type, an
  // absent port would drive I/O addresses that are not a printer port.
  bool refused = false;
  for (const std::string& bad : choice.badOffsets) {
    screen.WriteLn(" Invalid offset \"" + PrintableText(bad) + "\": give 1 to 5 hex digits");
    refused = true;
  }
  for (const std::string& unknown : choice.unknownOptions) {
    if (IsToolCommand(unknown))
      screen.WriteLn(" " + unknown + " must come first: " + std::string(ToolUsage(unknown)));
    else
      screen.WriteLn(" Unknown option " + PrintableText(unknown));
    refused = true;
  }
  if (choice.compareAsked && IsLongOption(choice.fileName)) {
    screen.WriteLn(" --compare follows the file name: velda FILE [options] [offset] --compare");
    refused = true;
  }
  if (choice.helpAsked) {
    screen.WriteLn(" --help must come first: velda --help");
    refused = true;
  }
  if (choice.watch && args.front() == "--watch") {
    screen.WriteLn(" --watch follows the file name: velda FILE [options] [offset] --watch");
    refused = true;
  }
  if (choice.compareAsked && choice.watch) {
    // A watch sends; a compare never writes. Either is clear alone, both at once is not.
    screen.WriteLn(" --compare and --watch do not go together");
    refused = true;
  }
  if (choice.loadMethodGiven && settings.FileType != BinaryFile) {
    // A text file's records say where each byte goes; there are no file positions to pick.
    screen.WriteLn(" -e and -o apply to binary files only");
    refused = true;
  }
  if (refused) return kExitRefused;
  if (choice.versionAsked) return 0;
  if (settings.LinkPort.DataPort == 0) {
    screen.WriteLn(" Printer port " + ports.WhyAbsent(choice.port));
    return kExitRefused;
  }

  // A compare only reads: an image its owner may only read serves it.
  PortOpenResult opened =
      ports.Open(choice.port, choice.compareAsked ? PortAccess::ReadOnly : PortAccess::ReadWrite);
  if (!opened.port) {
    screen.WriteLn(" " + PrintableText(opened.refusal.Line()));
    return opened.refusal.Code();
  }
  if (choice.watch)
    return RunWatch(choice, settings, screen, ports, std::move(opened.port),
                    screen.ShowsProgress() ? std::move(clock) : ProgressClock{});
  Link link(opened.port.get());
  // A stream keeps the final text of each line only: nothing to rewrite there.
  ScreenLoadProgress progress(screen, screen.ShowsProgress() ? std::move(clock) : ProgressClock{});
  LoadWorld world{settings, progress, link};
  CompareTarget compare;
  if (choice.compareAsked) world.sink = &compare.Sink();
  const LoadOutcome outcome = LoadAndReport(world, screen, choice.fileName, choice.offset);
  if (choice.compareAsked) return FinishCompare(compare, link, screen, outcome);
  // The whole load at once: what it sent lasts past the program.
  opened.port->Sync();
  return LoadExitStatus(outcome);
}

}  // namespace velda
