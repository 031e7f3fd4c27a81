#pragma once
// Pieces every loader shares: the load session (file, progress text, closing text), sending one
// byte with its read-back, the record of addresses a load has written, and the reports of bytes
// that would have landed above 1FFFF or landed on data of the same load.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "loaders/loaders.h"
#include "os/file_layer.h"
#include "screen/progress_pace.h"

namespace velda::load_support {

constexpr std::uint8_t kBlinkBit = 0x80;
constexpr std::string_view kLoadingText = " Loading...";

// Where the progress text begins, in window coordinates.
struct ProgressPlace {
  int x = 1;
  int y = 1;
};

// Blink on, then LF, CR and " Loading...". The place is taken right after the CR: that is
// where the text starts, and it stays right even in a window too narrow to hold the text.
inline ProgressPlace BeginProgress(TextScreen& screen) {
  screen.SetTextAttr(static_cast<std::uint8_t>(screen.TextAttr() | kBlinkBit));
  screen.Write("\n\r");
  ProgressPlace place{screen.WhereX(), screen.WhereY()};
  screen.Write(kLoadingText);
  // The load holds the program for as long as the port takes; show the text before it starts.
  screen.Flush();
  return place;
}

inline void ClearBlink(TextScreen& screen) {
  screen.SetTextAttr(static_cast<std::uint8_t>(screen.TextAttr() & ~kBlinkBit));
}

// How the closing text ends: LoadBinary leaves the cursor behind it, where its caller adds
// "  Complete" or the error; the text formats end the line themselves.
enum class ClosingLine { LeftOpen, Ended };

// One load from the screen's side: the file is opened, " Loading..." blinks while the driver
// reads and sends, and Finish writes the closing text over it. Given a clock, a load that runs
// longer than a second shows how far it is behind " Loading..." (the share of the file read),
// and the closing text replaces that figure as if it had never been there.
class LoadSession {
 public:
  // clock: none (empty) where no figure may be shown: menu mode's dialogs, a stream.
  explicit LoadSession(TextScreen& screen, ProgressClock clock = {})
      : screen_(screen), clock_(std::move(clock)) {}

  // Opens the file, waiting for a FIFO's writer through the screen (where Esc gives the wait up).
  // False when the load cannot go on, outcome saying why (the open's error number, or
  // LoadStop::Cancelled); nothing is shown then. Otherwise the progress text is up.
  bool Open(const std::string& fileName, LoadOutcome& outcome) {
    const std::optional<ResultCode> opened =
        file_.Open(fileName, [this](int fd) { return screen_.WaitForInput(fd); });
    if (!opened) {
      outcome.stop = LoadStop::Cancelled;
      return false;
    }
    outcome.result = *opened;
    if (outcome.result != kResultOk) return false;
    place_ = BeginProgress(screen_);
    figure_ = ProgressPlace{screen_.WhereX(), screen_.WhereY()};
    // A pipe or a device has no share to show.
    const std::optional<std::uint64_t> size = file_.KnownSize();
    if (clock_ && size && *size > 0) {
      size_ = *size;
      pace_.emplace(clock_);
    }
    return true;
  }
  InputFile& File() { return file_; }

  // The load has read the file up to position: when a figure is due and it has changed, it is
  // shown behind " Loading...", the cursor back where the load's own texts go on.
  void Progress(std::uint64_t position) {
    if (!pace_ || !pace_->Due()) return;
    const int percent =
        static_cast<int>(static_cast<double>(std::min(position, size_)) * 100.0 /
                         static_cast<double>(size_));
    if (percent == shown_) return;
    char text[8];
    std::snprintf(text, sizeof text, " %3d%%", percent);
    const std::uint8_t attr = screen_.TextAttr();
    ClearBlink(screen_);  // a figure that blinks is hard to read
    screen_.GotoXY(figure_.x, figure_.y);
    screen_.Write(text);
    screen_.SetTextAttr(attr);
    screen_.GotoXY(figure_.x, figure_.y);
    screen_.Flush();
    shown_ = percent;
  }

  // Takes the figure away, before anything else is written behind " Loading...".
  void EraseProgress() {
    if (shown_ < 0) return;
    screen_.GotoXY(figure_.x, figure_.y);
    screen_.ClrEol();
    shown_ = -1;
  }

  // Closes the file, writes closing over the progress text without blink, rings the bell.
  void Finish(std::string_view closing, ClosingLine line) {
    file_.Close();
    EraseProgress();
    screen_.GotoXY(place_.x, place_.y);
    ClearBlink(screen_);
    if (line == ClosingLine::Ended)
      screen_.WriteLn(closing);
    else
      screen_.Write(closing);
    screen_.Write('\a');
  }

 private:
  TextScreen& screen_;
  ProgressClock clock_;
  InputFile file_;
  ProgressPlace place_;
  ProgressPlace figure_;  // right behind " Loading..."
  std::optional<ProgressPace> pace_;
  std::uint64_t size_ = 0;
  int shown_ = -1;  // the percent on the screen, -1 for none
};

enum class Sent { Written, Beyond, Mismatch };

// Only 0..1FFFF reaches the link; anything else would wrap onto real data on the wire, so it is
// counted instead. With Verify on, the byte is read back at once from the same address. A
// world with a sink hands the byte to it instead.
inline Sent SendByte(LoadWorld& world, std::uint8_t value, std::int64_t address,
                     std::uint32_t& bytesBeyond) {
  if (address < 0 || address > MaxAddress) {
    if (bytesBeyond != std::numeric_limits<std::uint32_t>::max()) ++bytesBeyond;
    return Sent::Beyond;
  }
  const auto at = static_cast<std::int32_t>(address);
  if (world.sink != nullptr) return world.sink->Take(value, at) ? Sent::Written : Sent::Mismatch;
  world.link.EmuWriteByte(value, at);
  if (world.settings.Verify) {
    std::uint8_t back = 0;
    world.link.EmuReadByte(back, at);
    if (back != value) return Sent::Mismatch;
  }
  return Sent::Written;
}

// Whether a load's bytes go to the link itself, no sink wanting to see them: then SendRun does
// what SendByte does for each byte of a run, in one go.
inline bool SendsToLink(const LoadWorld& world) { return world.sink == nullptr; }

// Counts more into a count that stops at its largest value, as SendByte's counts do.
inline void AddCount(std::uint32_t& count, std::uint64_t more) {
  const std::uint64_t sum = count + more;
  count = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

// What SendRun did with a run of bytes: the addresses written (a byte that read back different
// among them, as it was written too) and whether one did.
struct Landed {
  std::int32_t first = 0;
  std::int32_t count = 0;
  bool mismatch = false;
};

// bytes for address upwards, when SendsToLink: those that land in 0..1FFFF go to the link, the
// others are counted in bytesBeyond. Since the address grows by one a byte, what lands is one
// run, between those below 0 and those above 1FFFF. With Verify on, each byte is read back right
// after its write, and the first that differs ends the run there, as SendByte would: what came
// after it is neither sent nor counted.
inline Landed SendRun(LoadWorld& world, std::span<const std::uint8_t> bytes, std::int64_t address,
                      std::uint32_t& bytesBeyond) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  const std::int64_t first = std::clamp<std::int64_t>(address, 0, kEmulatorSize);
  const std::int64_t end = std::clamp<std::int64_t>(address + size, 0, kEmulatorSize);
  const std::int64_t count = std::max<std::int64_t>(end - first, 0);
  const std::int64_t below = std::clamp<std::int64_t>(first - address, 0, size);
  const std::span<const std::uint8_t> run = bytes.subspan(static_cast<std::size_t>(below), static_cast<std::size_t>(count));
  const auto at = static_cast<std::int32_t>(first);
  if (!world.settings.Verify) {
    world.link.EmuWriteBytes(run, at);
  } else {
    AddCount(bytesBeyond, static_cast<std::uint64_t>(below));
    for (std::size_t k = 0; k < run.size(); ++k) {
      const auto a = static_cast<std::int32_t>(at + static_cast<std::int32_t>(k));
      std::uint8_t back = 0;
      world.link.EmuWriteByte(run[k], a);
      world.link.EmuReadByte(back, a);
      if (back != run[k]) return {at, static_cast<std::int32_t>(k + 1), true};
    }
    AddCount(bytesBeyond, static_cast<std::uint64_t>(size - below - count));
    return {at, static_cast<std::int32_t>(count), false};
  }
  if (count < size) AddCount(bytesBeyond, static_cast<std::uint64_t>(size - count));
  return {at, static_cast<std::int32_t>(count), false};
}

// One bit per emulator address: which addresses this load has written. A text file may place
// two records on the same address (overlapping records, or a file bigger than memory whose
// record starts are folded into 17 bits); the later byte wins, but not silently.
class WrittenAddresses {
 public:
  // Marks an address of 0..1FFFF; true when this load had written it already.
  bool Mark(std::int32_t address) {
    std::uint64_t& word = bits_[static_cast<std::size_t>(address) >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (address & 63);
    const bool before = (word & bit) != 0;
    word |= bit;
    return before;
  }

  // Marks count addresses from first on (all within 0..1FFFF), a word at a time; how many of
  // them this load had written already.
  std::uint32_t MarkRange(std::int32_t first, std::int32_t count) {
    std::uint32_t again = 0;
    auto at = static_cast<std::size_t>(first);
    const std::size_t end = at + static_cast<std::size_t>(count);
    while (at < end) {
      const std::size_t bit = at & 63, n = std::min<std::size_t>(64 - bit, end - at);
      const std::uint64_t mask = (n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1) << bit;
      std::uint64_t& word = bits_[at >> 6];
      // Overwrites are rare: count them only where there are some.
      if (const std::uint64_t both = word & mask; both != 0) again += static_cast<std::uint32_t>(std::popcount(both));
      word |= mask;
      at += n;
    }
    return again;
  }

 private:
  std::vector<std::uint64_t> bits_ = std::vector<std::uint64_t>(kEmulatorSize / 64);
};

// A count as the reports write it: upper-case hex, at least five digits, after one space.
inline std::string CountText(std::uint32_t count, std::string_view what) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05X", static_cast<unsigned>(count));
  return std::string(" ") + digits + std::string(what);
}

// " NNNNN bytes beyond 1FFFF not loaded"
inline std::string BeyondText(std::uint32_t count) {
  return CountText(count, " bytes beyond 1FFFF not loaded");
}

// " NNNNN bytes overwrote earlier data of this file"
inline std::string OverwroteText(std::uint32_t count) {
  return CountText(count, " bytes overwrote earlier data of this file");
}

// Addresses are worked out in 64 bits; ViewAddress holds 32.
inline std::int32_t ToViewAddress(std::int64_t address) {
  if (address > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (address < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(address);
}

}  // namespace velda::load_support
