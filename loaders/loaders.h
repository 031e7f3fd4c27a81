#pragma once
#include <cstdint>
#include <string>

#include "core/settings.h"
#include "link/link.h"
#include "core/result_code.h"
#include "screen/text_screen.h"

namespace velda {

// Takes the bytes of a load in place of the emulator: a compare collects what the file holds
// and where, with everything else of the load (parsing, addresses, reports) unchanged.
class LoadTarget {
 public:
  virtual ~LoadTarget() = default;
  // One byte for an address of 0..1FFFF, in the order the load would write it.
  virtual void Take(std::uint8_t value, std::int32_t address) = 0;
};

// What a load needs, handed in explicitly.
struct LoadWorld {
  Settings& settings;
  TextScreen& screen;
  Link& link;
  LoadTarget* target = nullptr;  // when set, the bytes go there and not to the link
};

// Why a load stopped early: a refused line (text loads, Settings.LoadFailed set) or a read-back
// mismatch (all three loaders; LoadBinary's result is then 255).
enum class LoadStop { None, Refused, VerifyMismatch };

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
};

LoadOutcome LoadBinary(LoadWorld& world, const std::string& fileName, std::int32_t offset);
LoadOutcome LoadIntelHex(LoadWorld& world, const std::string& fileName, std::int32_t offset);
LoadOutcome LoadMotorolaHex(LoadWorld& world, const std::string& fileName, std::int32_t offset);

}  // namespace velda
