#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/result_code.h"
#include "link/link.h"
#include "os/save_target.h"

namespace velda {

// A save reads the emulator a block at a time and writes each block whole.
inline constexpr std::size_t kSaveBlockSize = 512;

// The file a save writes, as the file layer gives it: the existence test, the create and the
// block writes. Tests put their faults in here.
class SaveFile {
 public:
  virtual ~SaveFile() = default;
  // Whether a file of that name is there: 0 when it is (and may be written), 2 when it is not,
  // or why it cannot be told. Remembers the name for Create.
  virtual ResultCode Probe(const std::string& typedName) = 0;
  // Starts the file of the last Probe anew, for size bytes in all.
  virtual ResultCode Create(std::uint64_t size) = 0;
  // Writes size bytes; returns how many were written, code the reason when not all of them.
  virtual std::size_t Write(const std::uint8_t* data, std::size_t size, ResultCode& code) = 0;
  // What was written becomes the file.
  virtual ResultCode Close() = 0;
  // A save that failed: what was written is given up where the file allows.
  virtual void Discard() = 0;
};

// SaveFile on the disk, written as a SaveTarget writes it: a file replaced keeps what it held
// until the new one is complete. An existing file is found as FindExistingName finds it, the
// name as typed first; a new file gets the name as typed.
class DiskSaveFile : public SaveFile {
 public:
  ResultCode Probe(const std::string& typedName) override;
  ResultCode Create(std::uint64_t size) override;
  std::size_t Write(const std::uint8_t* data, std::size_t size, ResultCode& code) override;
  ResultCode Close() override;
  void Discard() override;
  // Creates path itself, with no existence test.
  ResultCode CreateAt(const std::string& path, std::uint64_t size);
  // Where Create writes: the existing file Probe found, or the name as typed.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  SaveTarget target_;
};

// The existing file a typed name means: the name itself, as typed or upper-cased, or else the
// one entry of its folder whose name differs only in case. Empty when none is there.
std::string FindExistingName(const std::string& typedName);

struct SaveOutcome {
  std::uint64_t written = 0;  // bytes in the file
  ResultCode code = kResultOk;  // 0, or why a block was not written whole
};

// How many bytes start to end inclusive are: 0 for a start above the end.
std::uint64_t RangeSize(std::int32_t start, std::int32_t end);

// Copies the emulator's bytes from start to end inclusive, one EmuReadByte each in ascending
// order, into file in blocks of kSaveBlockSize. Stops at the first block not written whole:
// what was written stays. A start above the end writes nothing. The file is not closed.
SaveOutcome SaveRange(Link& link, std::int32_t start, std::int32_t end, SaveFile& file);
// The same into the file at path, replaced as DiskSaveFile replaces it; a failed create gives
// its code and nothing written, a failed write leaves what path held.
SaveOutcome SaveRange(Link& link, std::int32_t start, std::int32_t end, const std::string& path);

}  // namespace velda
