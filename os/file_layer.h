#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result_code.h"
#include "os/posix.h"

namespace velda {

// errno as the DOS file layer numbers its errors: ENOENT 2, ENOTDIR/ENAMETOOLONG/ELOOP 3,
// EMFILE/ENFILE 4, EACCES/EPERM/EISDIR 5, EBADF 6, EROFS 150, ENOMEDIUM/ENXIO/ENODEV 152, EIO
// 100 on read and 101 on write, ENOSPC/EDQUOT/EFBIG 101; anything else 5.
ResultCode ErrnoToResult(int err, bool writing = false);

// How InputFile::Open waits for a FIFO to have something to read: returns once fd is readable or
// hung up (0), when the wait is given up first (ECANCELED: the user pressed Esc), or with the
// errno of a failed wait. WaitReadable is the wait that never gives up.
using InputWait = std::function<int(int fd)>;

// The name under which a caller hands InputFile standard input (the command line's "-"): it is
// read through descriptor 0 itself, whatever that is (a pipe, a socket, a redirected file read on
// from where the shell left it), and named "-" in messages. It begins with a NUL, which no path
// holds, so no typed name is ever taken for it; a call that opens it by name finds no file.
extern const std::string kStandardInputName;

// An existing file opened for reading as raw bytes. Only the open reports a ResultCode; a read
// or close failure afterwards throws RuntimeFailure (the run-time error report).
class InputFile {
 public:
  InputFile() = default;
  ~InputFile() = default;  // closes quietly if still open
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // A directory is refused at open (5), never read. A FIFO is read once its writer has written
  // or has come and gone, as cat reads it; until then wait waits. Nothing when the wait was
  // given up: then no file is open.
  std::optional<ResultCode> Open(const std::string& path, const InputWait& wait);
  // The same, waiting for a FIFO for as long as it takes.
  ResultCode Open(const std::string& path) { return *Open(path, WaitReadable); }
  // Up to max bytes; 0 only at the end of the file.
  std::size_t ReadBlock(std::uint8_t* buffer, std::size_t max);
  bool Eof();
  // The size of the file now, when the system knows it (a regular file, a block device), from
  // where reading began; nothing for a pipe, a FIFO, a socket or a character device, whose end
  // shows only by reading to it.
  std::optional<std::uint64_t> KnownSize() const;
  // How many bytes ReadBlock has handed out since the open.
  std::uint64_t Position() const { return position_; }
  void Close();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  UniqueFd fd_;
  // look-ahead so that Eof is exact without a seek
  std::vector<std::uint8_t> pending_;
  std::size_t pendingPos_ = 0;
  bool atEnd_ = false;
  std::uint64_t position_ = 0;
  std::uint64_t start_ = 0;  // where in the file reading began: standard input may be anywhere
  bool Fill();
};

// The file on disk that a name typed in a dialog stands for. The dialogs show what is typed
// upper-cased, as DOS did, so a name may have been typed in either case: the name itself when
// something of that name exists, else, folder by folder down to the file, the entry of each
// name as typed, else as upper-cased, else the one entry whose name differs from it only in the
// case of ASCII letters. Where several such entries are there and neither spelling, the name
// does not say which is meant: that is as if none were. What cannot be found stays as typed
// (an open then reports it missing, a create makes it under the name as typed).
std::string FindFileIgnoringCase(const std::string& typed);

// What Tab adds to a file name being typed, as a shell completes it: the longest common part
// of the names in its folder (found as FindFileIgnoringCase finds one) that start with its last
// part, exactly; "/" after the one name that fits when it is a folder. Hidden names, "." and
// ".." among them, only when the last part starts with ".".
struct FileNameCompletion {
  std::string added;
  std::size_t fits = 0;  // how many names start with what is typed
};
FileNameCompletion CompleteFileName(const std::string& typed);

// Whether path names an existing file that may be written: opened for reading and writing and
// closed again. 0, or the open's code (2 when there is none).
ResultCode ProbeWritable(const std::string& path);

// A file created (or cut to length 0) for writing.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() = default;  // closes quietly if still open
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  ResultCode Create(const std::string& path);
  // Returns how many bytes were written; a failure throws RuntimeFailure (101 and friends).
  std::size_t WriteBlock(const std::uint8_t* data, std::size_t size);
  // The same for a caller that reports a failure itself: code says why not all were written.
  std::size_t WriteBlock(const std::uint8_t* data, std::size_t size, ResultCode& code);
  void Close();
  // Close that gives a delayed write error as its code instead of throwing.
  ResultCode CloseReporting();

 private:
  std::string path_;
  UniqueFd fd_;
};

}  // namespace velda
