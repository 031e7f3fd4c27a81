#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result_code.h"
#include "os/posix.h"

namespace velda {

// The file a save writes, so that what its name held stays whole until the new content is
// complete: written to a temporary beside it, put on disk, then renamed over it. An existing
// file keeps its mode, owner and group, and must be writable (a read-only one is refused as an
// open refuses it). Where the folder takes no new file, an existing file that may be written is
// written in place, over room taken on the disk first, so a full disk shows before any of the
// old content goes. A symbolic link's target is written, the link stays, but a link is followed
// only as the kernel's protected_symlinks rule allows (FollowLinks), so another user's link in
// /tmp is refused with EACCES. A file that is no regular file (a device, a FIFO) takes the bytes
// itself. Given up before Finish, it leaves what the name held and no temporary.
//
// Every step returns 0, or the code of the failure as the file layer numbers it, with reason
// naming what failed (the file asked for, not the temporary).
class SaveTarget {
 public:
  SaveTarget() = default;
  SaveTarget(const SaveTarget&) = delete;
  SaveTarget& operator=(const SaveTarget&) = delete;

  // Finds out how path is to be written and opens it; nothing of an existing file changes. A
  // FIFO that has no reader yet is opened by the first Write, which waits for one.
  ResultCode Open(const std::string& path, std::string& reason);
  // Standard output itself, as a stream from where it stands, named "-" in the messages.
  ResultCode OpenStandardOutput(std::string& reason);
  // Room for size bytes in all, taken now where the file is written in place.
  ResultCode Reserve(std::uint64_t size, std::string& reason);
  // Appends size bytes; returns how many were written, code the reason when not all.
  std::size_t Write(const void* data, std::size_t size, ResultCode& code, std::string& reason);
  // What was written becomes the file, which is closed.
  ResultCode Finish(std::string& reason);
  // Reserve, Write and Finish for the whole content at once.
  ResultCode Put(std::string_view content, std::string& reason);
  // Gives up what was written, where that is still possible.
  void Discard();

 private:
  enum class Way {
    kNone,
    kBeside,   // a temporary beside the file, renamed over it
    kInPlace,  // the existing file itself, over reserved room
    kStream,   // a device or a FIFO
  };
  ResultCode OpenStream(std::string& reason);
  // Waits for a FIFO's reader.
  ResultCode OpenForReader(std::string& reason);

  Way way_ = Way::kNone;
  std::string path_;    // as asked for, for the messages
  std::string target_;  // the file it stands for
  bool existed_ = false;
  struct Old {
    unsigned mode = 0, uid = 0, gid = 0;
    std::uint64_t size = 0;
  } old_;
  ReplacementFile beside_;
  UniqueFd fd_;                  // in place, or the stream
  bool waitForReader_ = false;   // a FIFO opened by the first write
  std::uint64_t written_ = 0;
};

// Puts content into the file at path as a SaveTarget does. Returns 0, or the code of the
// failure with reason naming what failed.
ResultCode ReplaceFileWith(const std::string& path, std::string_view content,
                           std::string& reason);

}  // namespace velda
