#pragma once
// What a text load must do with a file, worked out without the loader: the file's lines as the
// text layer reads them, each read by the reference formats of decoder_check.h, and every data
// byte put where it lands. The text-load target compares the emulator's memory, the load's
// outcome, the settings it hands over and its screen with this.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decoder_check.h"

namespace velda::fuzz {

// A line as it stands in the file: where it begins and how long it is (line end not counted).
struct RefLine {
  std::size_t begin = 0;
  std::size_t size = 0;
};

// Lines end at CR, LF or CR LF; CRs right before an LF belong to its line end, and so does one
// CR right after a lone LF; every other CR ends a line of its own. Ctrl-Z ends the file, and
// the end of the file ends a last line that has anything in it.
inline std::vector<RefLine> RefSplitLines(std::string_view file) {
  file = file.substr(0, file.find('\x1A'));
  std::vector<RefLine> lines;
  RefLine line;
  std::size_t i = 0;
  const auto end = [&](std::size_t next) {
    line.size = i - line.begin;
    lines.push_back(line);
    i = next;
    line.begin = i;
  };
  while (i < file.size()) {
    const char c = file[i];
    if (c == '\n') {
      end(i + 1 < file.size() && file[i + 1] == '\r' ? i + 2 : i + 1);
    } else if (c == '\r') {
      std::size_t run = i;
      while (run < file.size() && file[run] == '\r') ++run;
      if (run < file.size() && file[run] == '\n') {
        end(run + 1);
      } else {
        // The first CR ends this line, each further one an empty line.
        const std::size_t crs = run - i;
        end(i + 1);
        for (std::size_t k = 1; k < crs; ++k) end(i + 1);
      }
    } else {
      ++i;
    }
  }
  if (i > line.begin) end(i);
  return lines;
}

// The longest line the loader reads whole; of a longer one it reads one character more and
// then refuses it, unless the format has refused what it read already.
inline constexpr std::size_t kRefLongestLine = 600;

struct RefLoad {
  std::vector<std::uint8_t> memory;  // the emulator's memory after the load
  std::uint32_t beyond = 0;          // data bytes that would land outside 0..1FFFF
  std::uint32_t overwritten = 0;     // data bytes on an address this load wrote before
  bool refused = false;
  std::string reason;
  bool anyData = false;              // some placed record carried data
  std::optional<std::int64_t> firstPlaced;  // where the first placed record starts
};

// Runs the lines of file through a reference format (RefIntelHex or RefSRecord) over memory.
template <typename Format>
RefLoad RefRunLoad(std::string_view file, Format format, std::vector<std::uint8_t> memory) {
  RefLoad load;
  load.memory = std::move(memory);
  std::vector<bool> written(static_cast<std::size_t>(kRefMemory), false);
  std::uint32_t number = 0;
  for (const RefLine& at : RefSplitLines(file)) {
    ++number;
    if (at.size == 0) continue;
    const bool tooLong = at.size > kRefLongestLine;
    RefRecord r = format.Line(file.substr(at.begin, tooLong ? kRefLongestLine + 1 : at.size),
                              number);
    if (tooLong && r.kind != RefRecord::Refuse) r = RefRefuse(RefInvalid(number));
    if (r.kind == RefRecord::PassOver) continue;
    if (r.kind == RefRecord::Refuse) {
      load.refused = true;
      load.reason = r.reason;
      break;
    }
    if (!load.firstPlaced) load.firstPlaced = r.address;
    if (!r.data.empty()) load.anyData = true;
    for (std::size_t k = 0; k < r.data.size(); ++k) {
      const std::int64_t a = r.address + static_cast<std::int64_t>(k);
      if (a < 0 || a >= kRefMemory) {
        ++load.beyond;
        continue;
      }
      const auto index = static_cast<std::size_t>(a);
      if (written[index]) ++load.overwritten;
      written[index] = true;
      load.memory[index] = r.data[k];
    }
  }
  return load;
}

// The rows with text on them that a load leaves on a blank screen, trailing blanks cut.
inline std::vector<std::string> RefScreenRows(const RefLoad& load) {
  std::vector<std::string> rows;
  rows.push_back(" Loading..." + (load.refused ? load.reason : std::string("  complete")));
  char text[80];
  if (load.beyond > 0) {
    std::snprintf(text, sizeof text, " %05X bytes beyond 1FFFF not loaded", load.beyond);
    rows.push_back(text);
  }
  if (load.overwritten > 0) {
    std::snprintf(text, sizeof text, " %05X bytes overwrote earlier data of this file",
                  load.overwritten);
    rows.push_back(text);
  }
  if (!load.anyData && !load.refused) rows.push_back(" No data records in file");
  return rows;
}

}  // namespace velda::fuzz
