// A whole text load: a file on disk, LoadIntelHex or LoadMotorolaHex, the link and the simulated
// emulator at pin level, the full-screen console. What lands in the emulator's memory, the
// outcome, the settings handed over and the texts on the screen must be what reference.h works
// out for the same file.
//
// Input: a flag byte (bit 0: S-records, else Intel HEX; bit 1: Verify; bit 2: give each line its
// right checksum first; bits 3-4: the kind of offset, see OffsetOf), a 32-bit offset word
// (little-endian), then the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "link/link.h"
#include "loaders/loaders.h"
#include "loaders/screen_progress.h"
#include "ports/simulated_port.h"
#include "reference.h"
#include "screen/full_screen_console.h"
#include "screen/text_screen.h"
#include "screen/video_memory.h"

namespace {

using namespace velda;
using namespace velda::fuzz;

// The file the loader opens: one memory file for the whole run, rewritten per input.
const std::string& FilePath() {
  static const std::string path = [] {
    const int fd = memfd_create("velda-fuzz-load", 0);
    FUZZ_CHECK(fd >= 0);
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void WriteFile(const std::string& contents) {
  const int fd = std::stoi(FilePath().substr(std::strlen("/proc/self/fd/")));
  FUZZ_CHECK(ftruncate(fd, 0) == 0);
  FUZZ_CHECK(pwrite(fd, contents.data(), contents.size(), 0) ==
             static_cast<ssize_t>(contents.size()));
}

std::vector<std::string> ScreenRows(const VideoMemory& video) {
  std::vector<std::string> rows;
  for (int row = 0; row < VideoMemory::kRows; ++row) {
    std::string text;
    for (int col = 0; col < VideoMemory::kCols; ++col)
      text += static_cast<char>(video.Char(col, row));
    rows.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
  }
  return rows;
}

bool OnScreen(const std::vector<std::string>& rows, const std::string& text, bool wholeRow) {
  for (const std::string& row : rows)
    if (wholeRow ? row == text : row.find(text) != std::string::npos) return true;
  return false;
}

constexpr std::int32_t kViewBefore = 0x1234;  // ViewAddress before the load

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in({data, size});
  const std::uint8_t flags = in.Byte();
  const bool sRecords = flags & 1;
  const std::int32_t offset = OffsetOf(flags >> 3, in.Word32());
  std::string file(AsText(in.Rest()));
  if (flags & 4) {
    for (const RefLine& line : RefSplitLines(file))
      (sRecords ? RepairSRecord : RepairIntelHex)(file.data() + line.begin, line.size);
  }
  WriteFile(file);

  // Memory that is not erased, so that a byte put in the wrong place shows whatever its value.
  static const std::vector<std::uint8_t> before = [] {
    std::vector<std::uint8_t> m(kEmulatorSize);
    for (std::size_t a = 0; a < m.size(); ++a) m[a] = static_cast<std::uint8_t>(a * 7 + (a >> 8));
    return m;
  }();
  const RefLoad want = sRecords ? RefRunLoad(file, RefSRecord(offset), before)
                                : RefRunLoad(file, RefIntelHex(offset), before);

  std::vector<std::uint8_t> memory = before;
  SimulatedPort port(memory.data());
  Link link(&port);
  VideoMemory video;
  NoKeys keys;  // a load reads no key: a read fails at once if it tries
  FullScreenConsole console(video, keys);
  TextScreen screen(console);
  Settings settings;
  settings.Verify = (flags & 2) != 0;
  settings.ViewAddress = kViewBefore;
  ScreenLoadProgress shown(screen);
  LoadWorld world{settings, shown, link};
  const LoadOutcome got = sRecords ? LoadMotorolaHex(world, FilePath(), offset)
                                   : LoadIntelHex(world, FilePath(), offset);

  FUZZ_CHECK(got.result == 0);
  FUZZ_CHECK(memory == want.memory);
  FUZZ_CHECK(got.stop == (want.refused ? LoadStop::Refused : LoadStop::None));
  FUZZ_CHECK(got.bytesBeyond == want.beyond);
  FUZZ_CHECK(got.bytesOverwritten == want.overwritten);
  FUZZ_CHECK(got.noData == (!want.anyData && !want.refused));
  FUZZ_CHECK(settings.LoadFailed == want.refused);
  FUZZ_CHECK(settings.RedrawView == want.firstPlaced.has_value());
  if (want.firstPlaced) {
    const std::int64_t view = *want.firstPlaced;
    // ViewAddress is 32 bits wide; a start beyond them is held at its limit.
    if (view >= INT32_MIN && view <= INT32_MAX)
      FUZZ_CHECK(settings.ViewAddress == view);
    else
      FUZZ_CHECK(settings.ViewAddress == (view < 0 ? INT32_MIN : INT32_MAX));
  } else {
    FUZZ_CHECK(settings.ViewAddress == kViewBefore);
  }

  // The closing texts, wherever the progress display has left them.
  const std::vector<std::string> rows = ScreenRows(video);
  const std::vector<std::string> wantRows = RefScreenRows(want);
  FUZZ_CHECK(OnScreen(rows, want.refused ? want.reason : " Loading...  complete", false));
  FUZZ_CHECK(want.refused || !OnScreen(rows, "Invalid", false));
  FUZZ_CHECK(!want.refused || !OnScreen(rows, "complete", false));
  for (std::size_t k = 1; k < wantRows.size(); ++k) FUZZ_CHECK(OnScreen(rows, wantRows[k], true));
  return 0;
}
