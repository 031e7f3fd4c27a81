/*
 * Copies a range of emulator bytes into a file, block by block. DiskSaveFile drives a SaveTarget:
 * Probe or CreateAt settles path_, Create opens the target there and reserves the size, Write
 * passes blocks on, and Close or Discard ends the save. The SaveRange given a path runs that whole
 * sequence; the one given a SaveFile only copies and leaves the ending to its caller.
 */
#include "memtools/save_range.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "os/file_layer.h"

namespace velda {

namespace fs = std::filesystem;

namespace {

bool Exists(const std::string& path) {
  std::error_code ec;
  // Looks at a symbolic link itself, not its target, so a dangling link counts as existing.
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

std::string FindExistingName(const std::string& typedName) {
  const std::string found = FindFileIgnoringCase(typedName);
  return Exists(found) ? found : std::string();
}

ResultCode DiskSaveFile::Probe(const std::string& typedName) {
  const std::string existing = FindExistingName(typedName);
  if (existing.empty()) {
    path_ = typedName;
    return 2;
  }
  // The spelling found on disk, so Create replaces that file instead of adding one that differs in
  // case.
  path_ = existing;
  return ProbeWritable(path_);
}

ResultCode DiskSaveFile::Create(std::uint64_t size) {
  std::string reason;  // the dialogs show the code's message
  ResultCode code = target_.Open(path_, reason);
  if (code == kResultOk) code = target_.Reserve(size, reason);
  if (code != kResultOk) target_.Discard();
  return code;
}

ResultCode DiskSaveFile::CreateAt(const std::string& path, std::uint64_t size) {
  path_ = path;
  return Create(size);
}

std::size_t DiskSaveFile::Write(const std::uint8_t* data, std::size_t size, ResultCode& code) {
  std::string reason;
  return target_.Write(data, size, code, reason);
}

ResultCode DiskSaveFile::Close() {
  std::string reason;
  return target_.Finish(reason);
}

void DiskSaveFile::Discard() { target_.Discard(); }

SaveOutcome SaveRange(Link& link, std::int32_t start, std::int32_t end, SaveFile& file) {
  SaveOutcome outcome;
  std::array<std::uint8_t, kSaveBlockSize> block{};
  // 64-bit, so an end of INT32_MAX still stops.
  std::int64_t a = start;
  while (a <= end) {
    std::size_t count = 0;
    // The outer test has admitted a, so no block is empty: 0 to 1299 goes out as 512, 512 and 276
    // bytes.
    do {
      link.EmuReadByte(block[count], static_cast<std::int32_t>(a));
      ++count;
      ++a;
    } while (count < kSaveBlockSize && a <= end);
    ResultCode code = kResultOk;
    const std::size_t done = file.Write(block.data(), count, code);
    outcome.written += done;
    if (done < count || code != kResultOk) {
      // A short write without a reason is a full disk.
      outcome.code = code != kResultOk ? code : ResultCode{101};
      return outcome;
    }
  }
  return outcome;
}

std::uint64_t RangeSize(std::int32_t start, std::int32_t end) {
  // Widened before subtracting: INT32_MIN to INT32_MAX is 4294967296 bytes, more than 32 bits
  // hold.
  return start <= end ? static_cast<std::uint64_t>(std::int64_t{end} - start + 1) : 0;
}

SaveOutcome SaveRange(Link& link, std::int32_t start, std::int32_t end, const std::string& path) {
  DiskSaveFile file;
  SaveOutcome outcome;
  outcome.code = file.CreateAt(path, RangeSize(start, end));
  if (outcome.code != kResultOk) return outcome;
  outcome = SaveRange(link, start, end, file);
  // A failing Close still turns a complete copy into a failed save, with written left at the full
  // count.
  if (outcome.code != kResultOk)
    file.Discard();
  else
    outcome.code = file.Close();
  return outcome;
}

}  // namespace velda
