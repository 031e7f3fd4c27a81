#pragma once
// Pieces every loader shares: the load session (the file and the load's progress), and sending
// a run of bytes to the load's sink, what lands beyond 0..1FFFF counted.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "core/settings.h"
#include "loaders/byte_sink.h"
#include "loaders/load_progress.h"
#include "loaders/loaders.h"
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

// Counts more into a count that stops at its largest value.
inline void AddCount(std::uint32_t& count, std::uint64_t more) {
  const std::uint64_t sum = count + more;
  count = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

// What SendRun did with a run of bytes: the addresses written (a byte that read back different
// among them, as it was written too) and whether one did.
struct Landed {
  std::int32_t first = 0;
  std::int32_t count = 0;
  bool mismatch = false;
};

// bytes for address upwards: those that land in 0..1FFFF go to the sink, the others are counted
// in bytesBeyond (anything outside would wrap onto real data on the wire). Since the address
// grows by one a byte, what lands is one run, between those below 0 and those above 1FFFF, and
// goes to the sink in one call. A byte that read back different ends the run there: what came
// after it is neither sent nor counted.
inline Landed SendRun(ByteSink& sink, std::span<const std::uint8_t> bytes, std::int64_t address,
                      std::uint32_t& bytesBeyond) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  const std::int64_t first = std::clamp<std::int64_t>(address, 0, kEmulatorSize);
  const std::int64_t end = std::clamp<std::int64_t>(address + size, 0, kEmulatorSize);
  const std::int64_t count = std::max<std::int64_t>(end - first, 0);
  const std::int64_t below = std::clamp<std::int64_t>(first - address, 0, size);
  const auto at = static_cast<std::int32_t>(first);
  AddCount(bytesBeyond, static_cast<std::uint64_t>(below));
  if (count > 0) {
    const Taken taken = sink.TakeRun(
        bytes.subspan(static_cast<std::size_t>(below), static_cast<std::size_t>(count)), at);
    if (taken.mismatch) return {at, static_cast<std::int32_t>(taken.count), true};
  }
  AddCount(bytesBeyond, static_cast<std::uint64_t>(size - below - count));
  return {at, static_cast<std::int32_t>(count), false};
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
