#include "app/command_line.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "app/compare.h"
#include "app/long_options.h"
#include "app/tools.h"
#include "app/watch.h"
#include "core/hex_text.h"
#include "core/printable_text.h"
#include "link/link.h"
#include "loaders/loaders.h"
#include "loaders/record_guess.h"
#include "loaders/screen_progress.h"
#include "os/file_layer.h"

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
// A tool is a command of its own, never an option of a load: it is refused here like a name
// velda does not know, and the refusal says where it belongs.
void ApplyLongOption(const std::string& arg, CommandLineChoice& choice) {
  const LongOption* option = FindLongOption(arg);
  if (!option || option->kind == LongOptionKind::Tool) {
    choice.unknownOptions.push_back(arg);
    return;
  }
  switch (option->id) {
    case LongOptionId::Version: choice.versionAsked = true; break;
    case LongOptionId::Help: choice.helpAsked = true; break;
    case LongOptionId::Compare: choice.compareAsked = true; break;
    case LongOptionId::Watch: choice.watch = true; break;
    default: break;  // the tools, refused above
  }
}

bool IsLongOption(const std::string& arg) { return arg.rfind("--", 0) == 0; }

// The name the loaders open for the file as given: "-" is standard input.
const std::string& InputName(const std::string& fileName) {
  return fileName == "-" ? kStandardInputName : fileName;
}

}  // namespace

std::string VersionLine() { return "velda " VELDA_VERSION; }

bool AsksVersion(const std::vector<std::string>& args) {
  if (args.empty() || args[0] == "-?") return false;
  // The usage or a tool first: the rest of the line is theirs.
  if (const LongOption* first = FindLongOption(args[0]);
      first && first->id != LongOptionId::Version && first->kind != LongOptionKind::LoadModifier)
    return false;
  return std::find(args.begin(), args.end(), "--version") != args.end();
}

bool RunsOptionsTogether(const std::string& arg, std::string_view letters) {
  if (arg.size() < 3 || arg[0] != '-') return false;
  return std::all_of(arg.begin() + 1, arg.end(), [&](char c) {
    return letters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(c)))) !=
           std::string_view::npos;
  });
}

std::string OneByOneText(const std::string& arg) {
  std::string text = arg + ": give the options one by one:";
  for (std::size_t i = 1; i < arg.size(); ++i) text += std::string(" -") + arg[i];
  return text;
}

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
      // "-hv" could mean -h and -v, or -h alone as "-hex" does: neither is taken.
      if (RunsOptionsTogether(arg, kOptionLetters)) {
        choice.combinedOptions.push_back(arg);
        continue;
      }
      // Only the letter after "-" counts, so "-verify" is -v and "-hex" is -h.
      switch (std::toupper(static_cast<unsigned char>(arg[1]))) {
        case 'B': settings.FileType = BinaryFile; choice.fileTypeGiven = true; break;
        case 'H': settings.FileType = IntelHexFile; choice.fileTypeGiven = true; break;
        case 'S': settings.FileType = MotorolaHexFile; choice.fileTypeGiven = true; break;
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
  // The name on the left, the version on the right, as the box has always shown them.
  static_assert(sizeof(" QZ-VELDA  Version " VELDA_VERSION "  ") - 1 <= kBoxInside,
                "the version fits in the box");
  const std::string name = " QZ-VELDA", version = "Version " VELDA_VERSION "  ";
  const std::size_t gap = static_cast<std::size_t>(kBoxInside) - name.size() - version.size();
  screen.WriteLn(BoxLine(name + std::string(gap, ' ') + version));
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

void ShowRecordFileHint(TextScreen& screen, const CommandLineChoice& choice,
                        const LoadOutcome& outcome) {
  // Only after the file was read, and only where nobody chose binary.
  if (choice.fileTypeGiven || (outcome.result != kResultOk && outcome.result != kResultVerifyError))
    return;
  const std::string name = PrintableText(choice.fileName);
  switch (RecordFormatOf(choice.fileName)) {
    case IntelHexFile:
      screen.WriteLn(" " + name + " looks like Intel HEX: load it with -h");
      break;
    case MotorolaHexFile:
      screen.WriteLn(" " + name + " looks like Motorola S-records: load it with -s");
      break;
    default:
      break;
  }
}

int RunCommandLine(const std::vector<std::string>& args, Settings& settings, TextScreen& screen,
                   const PortTable& ports, ProgressClock clock) {
  settings.FileType = BinaryFile;
  const CommandLineChoice choice = ParseCommandLine(args, settings);
  if (choice.versionAsked) {
    screen.WriteLn(VersionLine());
    return 0;
  }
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
      screen.WriteLn(" " + unknown + " must come first: " + ToolUsage(unknown));
    else
      screen.WriteLn(" Unknown option " + PrintableText(unknown));
    refused = true;
  }
  for (const std::string& combined : choice.combinedOptions) {
    screen.WriteLn(" " + OneByOneText(combined));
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
  if (choice.watch && choice.fileName == "-") {
    // What was read is gone: there is nothing to read again when it changes.
    screen.WriteLn(" --watch needs a file: standard input (-) cannot be watched");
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
  const LoadOutcome outcome =
      LoadAndReport(world, screen, InputName(choice.fileName), choice.offset);
  ShowRecordFileHint(screen, choice, outcome);
  if (choice.compareAsked) return FinishCompare(compare, link, screen, outcome);
  // The whole load at once: what it sent lasts past the program.
  opened.port->Sync();
  return LoadExitStatus(outcome);
}

}  // namespace velda
