#include "memtools/reload.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace velda {
namespace {

// The bytes a staged load would send, kept instead of sent. A file that writes an address
// twice leaves its later byte there, as in the emulator.
class StagingSink : public ByteSink {
 public:
  explicit StagingSink(MemoryMap& bytes) : bytes_(bytes) {}
  bool Take(std::uint8_t value, std::int32_t address) override {
    bytes_.Set(address, value);
    return true;
  }

 private:
  MemoryMap& bytes_;
};

// Spreads up to count picks evenly over from (ascending), each the middle of its share.
void Spread(const std::vector<std::int32_t>& from, std::size_t count,
            std::vector<std::int32_t>& into) {
  const std::size_t n = from.size();
  count = std::min(count, n);
  for (std::size_t i = 0; i < count; ++i) into.push_back(from[(2 * i + 1) * n / (2 * count)]);
}

}  // namespace

void MemoryMap::Set(std::int32_t address, std::uint8_t value) {
  std::uint64_t& word = bits_[Word(address)];
  if ((word & Bit(address)) == 0) ++count_;
  word |= Bit(address);
  bytes_[static_cast<std::size_t>(address)] = value;
}

void MemoryMap::Forget(std::int32_t address) {
  std::uint64_t& word = bits_[Word(address)];
  if ((word & Bit(address)) != 0) --count_;
  word &= ~Bit(address);
}

void MemoryMap::Clear() {
  std::fill(bits_.begin(), bits_.end(), 0);
  count_ = 0;
}

bool BaselineSink::Take(std::uint8_t value, std::int32_t address) {
  link_.EmuWriteByte(value, address);
  if (verify_) {
    std::uint8_t back = 0;
    link_.EmuReadByte(back, address);
    if (back != value) {
      baseline_.Forget(address);
      return false;
    }
  }
  baseline_.Set(address, value);
  return true;
}

StagedFile StageFile(const Settings& settings, const std::string& fileName, std::int32_t offset) {
  StagedFile staged;
  Settings own = settings;  // the load's hand-over fields are no business of the caller's
  LoadProgress unseen;      // nothing is shown: what the load found is in its outcome
  Link noLink;              // never reached: the sink takes every byte
  StagingSink sink(staged.bytes);
  LoadWorld world{own, unseen, noLink, &sink};
  switch (own.FileType) {
    case IntelHexFile:
      staged.outcome = LoadIntelHex(world, fileName, offset);
      break;
    case MotorolaHexFile:
      staged.outcome = LoadMotorolaHex(world, fileName, offset);
      break;
    default:
      staged.outcome = LoadBinary(world, fileName, offset);
      break;
  }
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
  staged.ForEach([&](std::int32_t address, std::uint8_t value) {
    if (baseline.Has(address) && baseline.At(address) == value) {
      ++count.unchanged;
      return;
    }
    link.EmuWriteByte(value, address);
    ++count.sent;
    if (verify) {
      std::uint8_t back = 0;
      link.EmuReadByte(back, address);
      if (back != value) {
        baseline.Forget(address);
        if (count.mismatched++ == 0) count.firstMismatch = address;
        return;
      }
    }
    baseline.Set(address, value);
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
