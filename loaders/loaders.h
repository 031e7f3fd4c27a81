#pragma once
#include <cstdint>
#include <string>

#include "core/settings.h"
#include "link/link.h"
#include "core/result_code.h"
#include "screen/progress_pace.h"
#include "screen/text_screen.h"

namespace velda {

// Where a load's data bytes go in place of the link, for a caller that wants to see them on
// their way: a watch records what reached the emulator, a reload stages a file without sending.
// The sink does the read-back itself when it sends (or nothing at all when it does not).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // One data byte for an address of 0..1FFFF; false when it did not read back equal.
  virtual bool Take(std::uint8_t value, std::int32_t address) = 0;
};

// What a load needs, handed in explicitly.
struct LoadWorld {
  Settings& settings;
  TextScreen& screen;
  Link& link;
  // Set where a long load shows how far it is (command-line mode on a terminal), and paces
  // that figure; empty where the screen shows only what it always has.
  ProgressClock progress{};
  ByteSink* sink = nullptr;  // when set, the data bytes go here instead of to the link
};

// Why a load stopped early: a refused line (text loads, Settings.LoadFailed set), a read-back
// mismatch (all three loaders; LoadBinary's result is then 255), or the wait for a FIFO's
// writer given up (Esc on the full screen) before anything was read: nothing was loaded or shown.
enum class LoadStop { None, Refused, VerifyMismatch, Cancelled };

struct LoadOutcome {
  // 0, or the error number of a failed open; LoadBinary also gives 255 for a read-back mismatch.
  ResultCode result = 0;
  LoadStop stop = LoadStop::None;
  // Data bytes not sent because they would have landed above 1FFFF.
  std::uint32_t bytesBeyond = 0;
  // Data bytes sent to an address this load had written already (text loads only: a binary
  // load's addresses only grow, and those above 1FFFF are not sent).
  std::uint32_t bytesOverwritten = 0;
  // A text load read its file to the end and found not one data byte in it.
  bool noData = false;
  // A text load met an end record before it stopped. A file read whole without one is most
  // likely still being written.
  bool endRecord = false;
};

LoadOutcome LoadBinary(LoadWorld& world, const std::string& fileName, std::int32_t offset);
LoadOutcome LoadIntelHex(LoadWorld& world, const std::string& fileName, std::int32_t offset);
LoadOutcome LoadMotorolaHex(LoadWorld& world, const std::string& fileName, std::int32_t offset);

}  // namespace velda
