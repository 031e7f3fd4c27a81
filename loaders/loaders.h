#pragma once
#include <cstdint>
#include <string>

#include "core/settings.h"
#include "link/link.h"
#include "core/result_code.h"
#include "loaders/byte_sink.h"
#include "loaders/load_progress.h"

namespace velda {

// What a load needs, handed in explicitly.
struct LoadWorld {
  Settings& settings;
  LoadProgress& progress;  // how the load shows itself: ScreenLoadProgress, or nowhere
  Link& link;
  // Where the data bytes go; none for the link itself (LinkSink, with verify as settings have it).
  ByteSink* sink = nullptr;
};

// Why a load stopped early: a refused line (text loads, Settings.LoadFailed set), a read-back
// mismatch (all three loaders; LoadBinary's result is then 255), or the wait for a FIFO's
// writer given up (Esc on the full screen) before anything was read: nothing was loaded or shown.
enum class LoadStop { None, Refused, VerifyMismatch, Cancelled };

// What is wrong with a refused line: it does not begin with the format's start mark, it is no
// record of the format (a field short or not hex, an unknown type, a count that does not fit),
// or its checksum does not add up.
enum class LineFault { WrongStartMark, InvalidRecord, ChecksumError };

struct RefusedLine {
  std::uint32_t number = 0;  // counted from 1, blank lines included
  LineFault fault = LineFault::InvalidRecord;
};

// What a load found, as values; outcome_text.h makes the texts of them.
struct LoadOutcome {
  // 0, or the error number of a failed open; LoadBinary also gives 255 for a read-back mismatch.
  ResultCode result = 0;
  LoadStop stop = LoadStop::None;
  // The line that stopped the load, when stop is Refused.
  RefusedLine refused;
  // The address whose byte read back different, when stop is VerifyMismatch.
  std::int32_t mismatchAddress = -1;
  // Data bytes not sent because they would have landed above 1FFFF.
  std::uint32_t bytesBeyond = 0;
  // Data bytes sent to an address this load had written already (text loads only: a binary
  // load's addresses only grow, and those above 1FFFF are not sent).
  std::uint32_t bytesOverwritten = 0;
  // An input of no known size went on past 1FFFF for as long as a load reads one (a binary
  // load of /dev/zero): bytesBeyond counts what was read, not the input's size.
  bool endless = false;
  // A text load read its file to the end and found not one data byte in it.
  bool noData = false;
  // The file was read as records (Intel HEX, S-records), not as an image: its load ends with a
  // closing text of its own, and a whole one has an end record.
  bool records = false;
  // A text load met an end record before it stopped. A file read whole without one is most
  // likely still being written.
  bool endRecord = false;
};

LoadOutcome LoadBinary(LoadWorld& world, const std::string& fileName, std::int32_t offset);
LoadOutcome LoadIntelHex(LoadWorld& world, const std::string& fileName, std::int32_t offset);
LoadOutcome LoadMotorolaHex(LoadWorld& world, const std::string& fileName, std::int32_t offset);

using Loader = LoadOutcome (*)(LoadWorld& world, const std::string& fileName, std::int32_t offset);
// The loader of a file type (a FileType value); LoadBinary for one without a loader of its own.
Loader LoaderOf(char fileType);
// The one load entry: the file loaded by the loader of world.settings.FileType.
LoadOutcome LoadFile(LoadWorld& world, const std::string& fileName, std::int32_t offset);

}  // namespace velda
