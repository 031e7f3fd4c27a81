#pragma once
#include <cstdint>
#include <optional>

#include "os/posix.h"

namespace velda {

struct LoadOutcome;

// How a load shows itself while it runs, in the loaders' own terms. A screen shows it through
// ScreenLoadProgress; as it is, it shows nothing (a reload staging a file), and a FIFO's writer
// is waited for with no way to give the wait up.
class LoadProgress {
 public:
  virtual ~LoadProgress() = default;
  // Waits until fd (a FIFO whose writer has not come yet) is readable or hung up: 0, or the
  // errno of a failed wait, ECANCELED where the user gave it up.
  virtual int WaitForInput(int fd) { return WaitReadable(fd); }
  // The file is open and the load begins; size is the file's, when it is known.
  virtual void Begin(std::optional<std::uint64_t> /*size*/) {}
  // The load has read the file up to position.
  virtual void Read(std::uint64_t /*position*/) {}
  // The load is over; outcome holds what it found. Only a load that began ends.
  virtual void End(const LoadOutcome& /*outcome*/) {}
};

}  // namespace velda
