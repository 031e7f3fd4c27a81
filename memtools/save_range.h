#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/result_code.h"
#include "link/link.h"
#include "os/file_layer.h"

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
  // Creates the file of the last Probe, or cuts it to length 0.
  virtual ResultCode Create() = 0;
  // Writes size bytes; returns how many were written, code the reason when not all of them.
  virtual std::size_t Write(const std::uint8_t* data, std::size_t size, ResultCode& code) = 0;
  virtual ResultCode Close() = 0;
};

// SaveFile on the disk. The dialogs upper-case what is typed, so an existing file is found by
// its name case-insensitively (the exact name first); a new file gets the name as typed.
class DiskSaveFile : public SaveFile {
 public:
  ResultCode Probe(const std::string& typedName) override;
  ResultCode Create() override;
  std::size_t Write(const std::uint8_t* data, std::size_t size, ResultCode& code) override;
  ResultCode Close() override;
  // Creates path itself, with no existence test.
  ResultCode CreateAt(const std::string& path);
  // Where Create writes: the existing file Probe found, or the name as typed.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  OutputFile file_;
};

// The existing file a typed name means: the name itself, as typed or upper-cased, or else the
// one entry of its folder whose name differs only in case. Empty when none is there.
std::string FindExistingName(const std::string& typedName);

struct SaveOutcome {
  std::uint64_t written = 0;  // bytes in the file
  ResultCode code = kResultOk;  // 0, or why a block was not written whole
};

// Copies the emulator's bytes from start to end inclusive, one EmuReadByte each in ascending
// order, into file in blocks of kSaveBlockSize. Stops at the first block not written whole:
// what was written stays. A start above the end writes nothing. The file is not closed.
SaveOutcome SaveRange(Link& link, std::int32_t start, std::int32_t end, SaveFile& file);
// The same into a file created (or cut to length 0) at path and closed after; a failed create
// gives its code and nothing written.
SaveOutcome SaveRange(Link& link, std::int32_t start, std::int32_t end, const std::string& path);

}  // namespace velda
