#include "memtools/reload.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace velda {
namespace {

// Spreads up to count picks evenly over from (ascending), each the middle of its share.
void Spread(const std::vector<std::int32_t>& from, std::size_t count,
            std::vector<std::int32_t>& into) {
  const std::size_t n = from.size();
  count = std::min(count, n);
  for (std::size_t i = 0; i < count; ++i) into.push_back(from[(2 * i + 1) * n / (2 * count)]);
}

}  // namespace

bool BaselineSink::Take(std::uint8_t value, std::int32_t address) {
  if (!link_.Take(value, address)) {
    baseline_.Forget(address);
    return false;
  }
  baseline_.Set(address, value);
  return true;
}

Taken BaselineSink::TakeRun(std::span<const std::uint8_t> bytes, std::int32_t address) {
  const Taken taken = link_.TakeRun(bytes, address);
  baseline_.SetRun(address, bytes.first(taken.count));
  if (taken.mismatch) baseline_.Forget(address + static_cast<std::int32_t>(taken.count) - 1);
  return taken;
}

StagedFile StageFile(const Settings& settings, const std::string& fileName, std::int32_t offset) {
  StagedFile staged;
  Settings own = settings;  // the load's hand-over fields are no business of the caller's
  LoadProgress unseen;      // nothing is shown: what the load found is in its outcome
  Link noLink;              // never reached: the sink takes every byte
  StagingSink sink(staged.bytes);
  LoadWorld world{own, unseen, noLink, &sink};
  staged.outcome = LoadFile(world, fileName, offset);
  return staged;
}

std::vector<std::int32_t> SampleAddresses(const MemoryMap& baseline, const MemoryMap& staged) {
  std::vector<std::int32_t> held, skipped;
  held.reserve(baseline.Count());
  baseline.ForEach([&](std::int32_t address, std::uint8_t value) {
    held.push_back(address);
    if (staged.Has(address) && staged.At(address) == value) skipped.push_back(address);
  });
  std::vector<std::int32_t> sample;
  Spread(skipped, kSampleSize / 2, sample);
  // The rest among the addresses the first half did not take, so the sample is always full.
  std::vector<std::int32_t> others;
  others.reserve(held.size() - sample.size());
  std::set_difference(held.begin(), held.end(), sample.begin(), sample.end(),
                      std::back_inserter(others));
  Spread(others, kSampleSize - sample.size(), sample);
  std::sort(sample.begin(), sample.end());
  return sample;
}

bool SampleMatches(Link& link, const MemoryMap& baseline, const std::vector<std::int32_t>& sample) {
  bool matches = true;
  // All of them are read, whatever the first says: a reload always costs the same reads.
  for (const std::int32_t address : sample) {
    std::uint8_t value = 0;
    link.EmuReadByte(value, address);
    if (!baseline.Has(address) || value != baseline.At(address)) matches = false;
  }
  return matches;
}

SendCount SendChanges(Link& link, bool verify, const MemoryMap& staged, MemoryMap& baseline) {
  SendCount count;
  BaselineSink sink(link, verify, baseline);
  staged.ForEach([&](std::int32_t address, std::uint8_t value) {
    if (baseline.Has(address) && baseline.At(address) == value) {
      ++count.unchanged;
      return;
    }
    ++count.sent;
    if (!sink.Take(value, address) && count.mismatched++ == 0) count.firstMismatch = address;
  });
  return count;
}

ReloadOutcome Reload(Link& link, const Settings& settings, const std::string& fileName,
                     std::int32_t offset, MemoryMap& baseline, ReloadKind kind,
                     const EverythingNotice& notice) {
  return Reload(link, settings, StageFile(settings, fileName, offset), baseline, kind, notice);
}

ReloadOutcome Reload(Link& link, const Settings& settings, StagedFile staged, MemoryMap& baseline,
                     ReloadKind kind, const EverythingNotice& notice) {
  ReloadOutcome reload;
  reload.staged = std::move(staged);
  if (!reload.staged.Usable()) return reload;
  bool everything = kind == ReloadKind::Full;
  if (!everything &&
      !SampleMatches(link, baseline, SampleAddresses(baseline, reload.staged.bytes))) {
    reload.memoryChanged = true;
    everything = true;
  }
  // What the emulator holds is not known any more: the file goes out whole.
  if (everything) {
    if (notice) notice(reload.memoryChanged);
    baseline.Clear();
  }
  reload.count = SendChanges(link, settings.Verify, reload.staged.bytes, baseline);
  return reload;
}

bool HoldForEndRecord(FileWatch& watch, const StagedFile& staged, FileWatch::Clock::time_point now) {
  return staged.EndRecordMissing() && watch.Hold(now, kEndRecordWait);
}

}  // namespace velda
