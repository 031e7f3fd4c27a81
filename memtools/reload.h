#pragma once
// Reloading a file that changed: the file is read with the same options and loaders without
// sending anything, and only the bytes whose value differs from what this run last wrote go
// out. The emulator gives no acknowledge, so a sample of what it should hold is read back first.
#include <chrono>
#include <cstddef>
#include <span>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "link/link.h"
#include "loaders/byte_sink.h"
#include "loaders/loaders.h"
#include "memtools/memory_map.h"
#include "os/file_watch.h"

namespace velda {

// The sink of a load that sends: every byte goes out through the link (read back when verify
// is on), and what reached the emulator becomes the baseline; a byte that read back wrong
// leaves it, so the next reload sends it again.
class BaselineSink : public ByteSink {
 public:
  BaselineSink(Link& link, bool verify, MemoryMap& baseline)
      : link_(link, verify), baseline_(baseline) {}
  bool Take(std::uint8_t value, std::int32_t address) override;
  Taken TakeRun(std::span<const std::uint8_t> bytes, std::int32_t address) override;

 private:
  LinkSink link_;
  MemoryMap& baseline_;
};

// A file as a load would leave it in the emulator, with nothing sent.
struct StagedFile {
  LoadOutcome outcome;  // what the load would have said (OutcomeLines)
  MemoryMap bytes;      // the last value the file gives each address
  // The file can be sent: it was opened, no line of it was refused, and it holds data (a file
  // caught empty, as a build cuts it short before it writes, changes nothing either).
  bool Usable() const {
    return outcome.result == kResultOk && outcome.stop == LoadStop::None && !outcome.noData;
  }
  // Usable records (a whole file of them has an end record), read to their end without meeting
  // it: most likely a file that its writer has not finished.
  bool EndRecordMissing() const { return outcome.records && Usable() && !outcome.endRecord; }
};

// Reads the file with the loader of settings.FileType, its load method and offset, exactly as
// a load would, and keeps what it would send. settings is not changed.
StagedFile StageFile(const Settings& settings, const std::string& fileName, std::int32_t offset);

// How many of the sample's addresses a reload reads back.
inline constexpr std::size_t kSampleSize = 16;

// The addresses whose read-back tells whether the emulator still holds the baseline: up to
// half of them among the addresses the reload is about to skip (held in the baseline with the
// staged value), spread over them, and the rest spread over the other addresses of the
// baseline, so a memory lost in a power cycle shows wherever the file changed. Fewer only when
// the baseline holds fewer; ascending.
std::vector<std::int32_t> SampleAddresses(const MemoryMap& baseline, const MemoryMap& staged);

// Every sample address reads back as the baseline holds it.
bool SampleMatches(Link& link, const MemoryMap& baseline, const std::vector<std::int32_t>& sample);

struct SendCount {
  std::size_t sent = 0;        // bytes written
  std::size_t unchanged = 0;   // staged bytes the baseline already held
  std::size_t mismatched = 0;  // written bytes that read back wrong (verify)
  std::int32_t firstMismatch = -1;
};

// Sends the staged bytes whose address the baseline does not hold, or holds with another
// value, in ascending order; with verify each is read back. What reached the emulator enters
// the baseline, a byte that read back wrong leaves it.
SendCount SendChanges(Link& link, bool verify, const MemoryMap& staged, MemoryMap& baseline);

enum class ReloadKind {
  Changes,  // only what differs from the baseline
  Full,     // everything: asked for by the user
};

struct ReloadOutcome {
  StagedFile staged;
  bool memoryChanged = false;  // the sample did not read back as the baseline holds it
  SendCount count;
  bool Sent() const { return staged.Usable(); }
};

// Told, before the whole file goes out, whether the sample is the reason (else it was asked for):
// on a real port that takes long enough for the user to want to know why.
using EverythingNotice = std::function<void(bool memoryChanged)>;

// One reload: the file staged; nothing sent when it cannot be used (the baseline stays);
// otherwise the sample is read back (a full reload needs none) and, when the emulator no longer
// holds the baseline, or for a full reload, the baseline is dropped and the whole file sent;
// else only the changes.
ReloadOutcome Reload(Link& link, const Settings& settings, const std::string& fileName,
                     std::int32_t offset, MemoryMap& baseline, ReloadKind kind,
                     const EverythingNotice& notice = {});
// The same for a file staged already.
ReloadOutcome Reload(Link& link, const Settings& settings, StagedFile staged, MemoryMap& baseline,
                     ReloadKind kind, const EverythingNotice& notice = {});

// How long, from the first sign of a change, a watch waits at most for a text file's end record.
inline constexpr std::chrono::milliseconds kEndRecordWait{2000};

// Asked when watch has just given a change and the file has been staged: a file read whole but
// without its end record is held back (true), to be taken again after another quiet time, as
// long as kEndRecordWait has not passed since the change began. Then it goes as it is.
bool HoldForEndRecord(FileWatch& watch, const StagedFile& staged, FileWatch::Clock::time_point now);

}  // namespace velda
