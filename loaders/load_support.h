#pragma once
// Pieces every loader shares: the load session (the file and the load's progress), sending one
// byte with its read-back, the record of addresses a load has written.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/settings.h"
#include "loaders/loaders.h"
#include "loaders/load_progress.h"
#include "os/file_layer.h"

namespace velda::load_support {

// One load from the file's side: the file is opened, and what the driver reads and finds goes
// to the load's progress (" Loading..." and the closing text on a screen).
class LoadSession {
 public:
  explicit LoadSession(LoadProgress& progress) : progress_(progress) {}

  // Opens the file, waiting for a FIFO's writer through the progress (where Esc may give the
  // wait up). False when the load cannot go on, outcome saying why (the open's error number, or
  // LoadStop::Cancelled); nothing is shown then. Otherwise the load has begun.
  bool Open(const std::string& fileName, LoadOutcome& outcome) {
    const std::optional<ResultCode> opened =
        file_.Open(fileName, [this](int fd) { return progress_.WaitForInput(fd); });
    if (!opened) {
      outcome.stop = LoadStop::Cancelled;
      return false;
    }
    outcome.result = *opened;
    if (outcome.result != kResultOk) return false;
    progress_.Begin(file_.KnownSize());
    return true;
  }
  InputFile& File() { return file_; }

  // The load has read the file up to position.
  void Progress(std::uint64_t position) { progress_.Read(position); }

  // Closes the file; the progress shows how the load ended.
  void Finish(const LoadOutcome& outcome) {
    file_.Close();
    progress_.End(outcome);
  }

 private:
  LoadProgress& progress_;
  InputFile file_;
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

// Addresses are worked out in 64 bits; ViewAddress holds 32.
inline std::int32_t ToViewAddress(std::int64_t address) {
  if (address > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (address < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(address);
}

}  // namespace velda::load_support
