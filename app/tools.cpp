#include "app/tools.h"

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "app/command_line.h"
#include "app/long_options.h"
#include "core/hex_text.h"
#include "core/settings.h"
#include "link/link.h"
#include "loaders/image_format.h"
#include "memtools/checksum.h"
#include "memtools/fill_range.h"
#include "memtools/read_range.h"
#include "os/save_target.h"

namespace velda {
namespace {

// What each tool of the long options' table takes; its name and synopsis are the table's.
struct ToolSpec {
  LongOptionId tool;
  std::size_t operands;  // FILE START END, START END, START END BYTE
  bool takesVerify;
  // Save and Checksum only read the emulator: an image its owner may only read serves them.
  PortAccess access;
};

constexpr ToolSpec kTools[] = {
    {LongOptionId::Save, 3, false, PortAccess::ReadOnly},
    {LongOptionId::Checksum, 2, false, PortAccess::ReadOnly},
    {LongOptionId::Fill, 3, true, PortAccess::ReadWrite},
};

const ToolSpec* FindTool(std::string_view name) {
  const LongOption* option = FindLongOption(name);
  if (!option || option->kind != LongOptionKind::Tool) return nullptr;
  for (const ToolSpec& entry : kTools)
    if (entry.tool == option->id) return &entry;
  return nullptr;
}

// "velda --fill START END BYTE [-v] [-1|-2|-3]": how the command is given.
std::string Usage(const ToolSpec& entry) {
  for (const LongOption& option : LongOptions())
    if (option.id == entry.tool)
      return "velda " + std::string(option.synopsis) + (entry.takesVerify ? " [-v]" : "") +
             " [-1|-2|-3]";
  return {};
}

std::string Hex(std::uint32_t value, int digits) {
  // The width is a minimum: 1C with 5 digits gives "0001C", and a longer value is not cut.
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Hex digits only: a typo must not become another address. Leading zeros are allowed; more
// than eight significant digits are outside memory like any other large number.
std::optional<std::uint64_t> HexNumber(const std::string& text) {
  // An empty argument reaches here as an operand; without this test it would read as address 0.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    // A ninth digit after FFFFFFFF gives at least FFFFFFFF0, which is pinned to 100000000. Each
    // further digit starts from there, so 64 bits suffice for text of any length.
    value = value * 16 + static_cast<unsigned>(digit);
    if (value > 0xFFFFFFFFu) value = 0x100000000u;  // stays outside, never wraps back in
  }
  return value;
}

// What Parse makes of the arguments. Fields not yet read hold their defaults, so the operations
// may use them only after Parse has returned true; value is set for Fill alone and format for Save
// alone.
struct ToolRun {
  const ToolSpec* entry = nullptr;
  std::vector<std::string> operands;
  int port = 1;
  bool verify = false;
  std::int32_t start = 0, end = 0;
  std::uint8_t value = 0;
  ImageFormat format = ImageFormat::Binary;
};

bool ReadAddress(const std::string& text, const char* which, std::int32_t& address,
                 const Complaint& complain) {
  const std::optional<std::uint64_t> value = HexNumber(text);
  if (!value) {
    complain(std::string("invalid ") + which + " address " + Quoted(text) +
             ": give hex digits, 0 to 1FFFF");
    return false;
  }
  // Compared in 64 bits, before the cast: 100000000 narrowed to 32 bits would become 0 and pass as
  // an address.
  if (*value > static_cast<std::uint64_t>(MaxAddress)) {
    complain(std::string(which) + " address " + text + " is outside 0 to 1FFFF");
    return false;
  }
  address = static_cast<std::int32_t>(*value);
  return true;
}

// Every refusal of the command line is reported, not only the first.
bool Parse(const std::vector<std::string>& args, ToolRun& run, const Complaint& complain) {
  run.entry = FindTool(args[0]);
  bool ok = true;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() >= 2 && arg[0] == '-') {
      if (RunsOptionsTogether(arg, run.entry->takesVerify ? "V123" : "123")) {
        complain(OneByOneText(arg));
        ok = false;
        continue;
      }
      // As for a load: only the letter after "-" counts, so "-verify" is -v.
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
      if (letter >= '1' && letter <= '3') {
        run.port = letter - '0';
      } else if (letter == 'V' && run.entry->takesVerify) {
        run.verify = true;
      } else {
        complain("unknown option " + arg + " (" + Usage(*run.entry) + ")");
        ok = false;
      }
    } else {
      run.operands.push_back(arg);
    }
  }
  if (run.operands.size() != run.entry->operands) {
    complain("usage: " + Usage(*run.entry));
    return false;
  }
  const std::size_t first = run.entry->tool == LongOptionId::Save ? 1 : 0;
  bool addresses = ReadAddress(run.operands[first], "start", run.start, complain);
  addresses = ReadAddress(run.operands[first + 1], "end", run.end, complain) && addresses;
  if (addresses && run.start > run.end) {
    complain("start address " + Hex(static_cast<std::uint32_t>(run.start), 5) +
             " is above end address " + Hex(static_cast<std::uint32_t>(run.end), 5));
    addresses = false;
  }
  ok = ok && addresses;
  if (run.entry->tool == LongOptionId::Fill) {
    const std::string& text = run.operands[2];
    const std::optional<std::uint64_t> value = HexNumber(text);
    if (!value || text.size() > 2) {
      complain("invalid byte " + Quoted(text) + ": give 1 or 2 hex digits");
      ok = false;
    } else {
      run.value = static_cast<std::uint8_t>(*value);
    }
  }
  if (run.entry->tool == LongOptionId::Save && addresses) {
    std::string refusal;
    if (!ChooseImageFormat(run.operands[0], run.end, run.format, refusal)) {
      complain(run.operands[0] + ": " + refusal);
      ok = false;
    }
  }
  return ok;
}

// The range read, put in the file opened for it; the port is released by then, so a FIFO
// that waits for its reader holds no claim.
int Save(const ToolRun& run, const std::vector<std::uint8_t>& bytes, SaveTarget& file,
         const Complaint& complain) {
  std::string reason;
  const ResultCode code = file.Put(EncodeImage(run.format, run.start, bytes), reason);
  if (code != kResultOk) complain(reason);
  return code;
}

int Checksum(const ToolRun& run, Link& link, TextScreen& out) {
  const std::vector<std::uint8_t> bytes = ReadRange(link, run.start, run.end);
  out.WriteLn(ChecksumText(ChecksumOf(bytes.data(), bytes.size())));
  return 0;
}

int Fill(const ToolRun& run, Link& link, const Complaint& complain) {
  FillRange(link, run.start, run.end, run.value);
  if (!run.verify) return 0;
  // Read back after the whole fill, so a write that lands on another address of the range
  // shows too.
  const std::vector<std::uint8_t> back = ReadRange(link, run.start, run.end);
  std::uint32_t differ = 0;
  std::size_t first = 0;
  // Walking from the back leaves first at the lowest mismatch. With start 1C3F0 and mismatches at
  // indexes 5 and 2, differ ends as 2, first as 2, and the address reported is 1C3F2.
  for (std::size_t i = back.size(); i-- > 0;)
    if (back[i] != run.value) {
      ++differ;
      first = i;
    }
  if (differ == 0) return 0;
  const auto firstAddress =
      static_cast<std::uint32_t>(run.start + static_cast<std::int64_t>(first));
  complain("read back: " + Hex(differ, 5) + " bytes differ from " + Hex(run.value, 2) +
           ", the first at " + Hex(firstAddress, 5) + " (" + Hex(back[first], 2) + ")");
  return kExitVerify;
}

}  // namespace

bool IsToolCommand(std::string_view arg) { return FindTool(arg) != nullptr; }

std::string ToolUsage(std::string_view command) {
  const ToolSpec* entry = FindTool(command);
  return entry ? Usage(*entry) : std::string();
}

int RunTool(const std::vector<std::string>& args, const PortTable& ports, TextScreen& out,
            const Complaint& complain) {
  ToolRun run;
  if (args.empty() || !FindTool(args[0])) return kExitRefused;
  if (!Parse(args, run, complain)) return kExitRefused;
  if (ports.Word(run.port) == 0) {
    complain("printer port " + ports.WhyAbsent(run.port));
    return kExitRefused;
  }
  // The file is opened first: one that cannot be written costs no claim of the port.
  SaveTarget file;
  if (run.entry->tool == LongOptionId::Save) {
    // "-" is standard output, where the image goes as it is; raw bytes would garble a terminal.
    const bool toStandardOutput = run.operands[0] == "-";
    if (toStandardOutput && ::isatty(STDOUT_FILENO) == 1) {
      complain("--save -: standard output is a terminal; redirect it to a file or a pipe");
      return kExitRefused;
    }
    std::string reason;
    const ResultCode code = toStandardOutput ? file.OpenStandardOutput(reason)
                                             : file.Open(run.operands[0], reason);
    if (code != kResultOk) {
      complain(reason);
      return code;
    }
  }
  std::vector<std::uint8_t> saved;
  int status = kExitRefused;
  {
    PortOpenResult opened = ports.Open(run.port, run.entry->access);
    if (!opened.port) {
      complain(opened.refusal.Line());
      return opened.refusal.Code();
    }
    Link link(opened.port.get());
    switch (run.entry->tool) {
      case LongOptionId::Save: saved = ReadRange(link, run.start, run.end); break;
      case LongOptionId::Checksum: status = Checksum(run, link, out); break;
      case LongOptionId::Fill: status = Fill(run, link, complain); break;
      default: break;  // kTools holds the tools alone
    }
    // One operation, one sync: a fill's bytes last past the program.
    opened.port->Sync();
  }
  if (run.entry->tool == LongOptionId::Save) status = Save(run, saved, file, complain);
  return status;
}

}  // namespace velda
