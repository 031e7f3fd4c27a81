#pragma once
// Pieces every loader shares: the load session (file, progress text, closing text), sending one
// byte with its read-back, the record of addresses a load has written, and the reports of bytes
// that would have landed above 1FFFF or landed on data of the same load.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "loaders/loaders.h"
#include "os/file_layer.h"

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
// reads and sends, and Finish writes the closing text over it.
class LoadSession {
 public:
  explicit LoadSession(TextScreen& screen) : screen_(screen) {}

  // A failed open shows nothing and gives its error number; otherwise the progress text is up.
  ResultCode Open(const std::string& fileName) {
    const ResultCode result = file_.Open(fileName);
    if (result == kResultOk) place_ = BeginProgress(screen_);
    return result;
  }
  InputFile& File() { return file_; }

  // Closes the file, writes closing over the progress text without blink, rings the bell.
  void Finish(std::string_view closing, ClosingLine line) {
    file_.Close();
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
  InputFile file_;
  ProgressPlace place_;
};

enum class Sent { Written, Beyond, Mismatch };

// Only 0..1FFFF reaches the link; anything else would wrap onto real data on the wire, so it is
// counted instead. With Verify on, the byte is read back at once from the same address. A
// world with a target hands the byte there instead, and nothing is written or read.
inline Sent SendByte(LoadWorld& world, std::uint8_t value, std::int64_t address,
                     std::uint32_t& bytesBeyond) {
  if (address < 0 || address > MaxAddress) {
    if (bytesBeyond != std::numeric_limits<std::uint32_t>::max()) ++bytesBeyond;
    return Sent::Beyond;
  }
  const auto at = static_cast<std::int32_t>(address);
  if (world.target) {
    world.target->Take(value, at);
    return Sent::Written;
  }
  world.link.EmuWriteByte(value, at);
  if (world.settings.Verify) {
    std::uint8_t back = 0;
    world.link.EmuReadByte(back, at);
    if (back != value) return Sent::Mismatch;
  }
  return Sent::Written;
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
