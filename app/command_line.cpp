#include "app/command_line.h"

#include <cctype>

#include "core/hex_text.h"
#include "screen/show_result.h"
#include "link/link.h"
#include "loaders/loaders.h"

namespace velda {
namespace {

constexpr int kBoxInside = 42;

bool IsHexOffset(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (HexDigitValue(c) < 0) return false;
  return true;
}

// Arguments are shown in messages; keep bytes the console cannot show faithfully out.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
  return out;
}

std::string BoxLine(std::string inside) {
  inside.resize(kBoxInside, ' ');
  return "\xBA" + inside + "\xBA";
}

int ExitStatus(const LoadOutcome& outcome) {
  if (outcome.result != kResultOk) return outcome.result;
  if (outcome.stop == LoadStop::VerifyMismatch) return kExitVerify;
  if (outcome.stop == LoadStop::Refused) return kExitRefused;
  if (outcome.bytesBeyond > 0) return kExitBeyond;
  return 0;
}

}  // namespace

CommandLineChoice ParseCommandLine(const std::vector<std::string>& args, Settings& settings) {
  CommandLineChoice choice;
  if (!args.empty()) choice.fileName = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.empty() && arg[0] == '-') {
      if (arg.size() < 2) continue;
      switch (std::toupper(static_cast<unsigned char>(arg[1]))) {
        case 'B': settings.FileType = BinaryFile; break;
        case 'H': settings.FileType = IntelHexFile; break;
        case 'S': settings.FileType = MotorolaHexFile; break;
        case 'E': settings.LoadMethod = Even; break;
        case 'O': settings.LoadMethod = Odd; break;
        case 'V': settings.Verify = true; break;
        case '1': choice.port = 1; break;
        case '2': choice.port = 2; break;
        case '3': choice.port = 3; break;
        default: break;  // unknown letters are ignored without a message
      }
    } else if (IsHexOffset(arg)) {
      HexToLong(arg, choice.offset);
    } else {
      choice.badOffsets.push_back(arg);
    }
  }
  return choice;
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

int RunCommandLine(const std::vector<std::string>& args, Settings& settings, TextScreen& screen,
                   const PortTable& ports) {
  settings.FileType = BinaryFile;
  const CommandLineChoice choice = ParseCommandLine(args, settings);
  SetDataPort(settings, ports.Word(choice.port));

  ShowVersionBanner(screen, ports, choice.port);

  // Nothing is loaded on a doubtful command line: a mistyped offset would put the image at a
  // wrong address, an absent port would drive I/O addresses that are not a printer port.
  if (!choice.badOffsets.empty()) {
    for (const std::string& bad : choice.badOffsets)
      screen.WriteLn(" Invalid offset \"" + Printable(bad) + "\": give 1 to 5 hex digits");
    return kExitRefused;
  }
  if (settings.LinkPort.DataPort == 0) {
    screen.WriteLn(" Printer port " + ports.WhyAbsent(choice.port));
    return kExitRefused;
  }

  PortOpenResult opened = ports.Open(choice.port);
  if (!opened.port) {
    screen.WriteLn(" " + Printable(opened.message));
    return opened.code != kResultOk ? opened.code : kExitRefused;
  }
  Link link(opened.port.get());
  LoadWorld world{settings, screen, link};

  LoadOutcome outcome;
  switch (settings.FileType) {
    case IntelHexFile:
      outcome = LoadIntelHex(world, choice.fileName, choice.offset);
      ShowResult(screen, outcome.result);
      break;
    case MotorolaHexFile:
      outcome = LoadMotorolaHex(world, choice.fileName, choice.offset);
      ShowResult(screen, outcome.result);
      break;
    default:
      outcome = LoadBinary(world, choice.fileName, choice.offset);
      if (outcome.result == kResultVerifyError) {
        screen.Write(std::string(kVerifyErrorText) + '\a');
      } else if (outcome.result == kResultOk) {
        if (outcome.bytesBeyond == 0) screen.Write("  Complete");
        screen.WriteLn();
      } else {
        ShowResult(screen, outcome.result);
      }
      screen.WriteLn();
      break;
  }
  return ExitStatus(outcome);
}

}  // namespace velda
