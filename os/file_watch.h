#pragma once
// Watching one file for changes: inotify on its folder, so a file written in place, deleted
// and written again, or renamed into place (as linkers and editors save) is seen, and a poll of
// its status once a second beside it, for file systems that report nothing (NFS, 9p, sshfs).
// A change is reported once the file has been quiet for a while, so a build that writes it in
// several steps is taken whole; a caller that finds it unfinished all the same holds it longer.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "os/posix.h"

namespace velda {

class FileWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kQuietTime{100};
  static constexpr std::chrono::milliseconds kPollInterval{1000};

  // Watches path (it need not exist yet) from now on: the first poll is kPollInterval after
  // now. Without inotify (no more watches, a folder that is not there) the poll alone sees
  // changes. error says why inotify could not be had, for information; the watch works all the
  // same.
  explicit FileWatch(std::string path, Clock::time_point now = Clock::now());
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Readable when the system has something to report; -1 without inotify.
  int Descriptor() const { return inotify_.get(); }
  // Takes what the system reported and polls the file's status when that is due. Call it
  // whenever Descriptor is readable or the time TimeLeft gave has passed.
  void Update(Clock::time_point now);
  // How long the caller may wait before it must call Update again (never less than 1 ms, so a
  // waiting loop cannot spin).
  std::chrono::milliseconds TimeLeft(Clock::time_point now) const;
  // True once when a change has been seen and the file has been quiet for kQuietTime since.
  bool TakeChange(Clock::time_point now);
  // Right after TakeChange gave true, for a file that was not whole yet: the change is taken
  // again after another quiet time (a further change, as ever, starts that time again), and at
  // limit after its first sign at the latest. False, and nothing held, once limit has passed.
  bool Hold(Clock::time_point now, std::chrono::milliseconds limit);
  // Waits until a change is due or timeout has passed; true for a change. For callers with no
  // other descriptor to wait on.
  bool Wait(std::chrono::milliseconds timeout);

  const std::string& InotifyError() const { return error_; }

 private:
  // What the poll compares: a file replaced, rewritten or deleted shows in one of these.
  struct Status {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    friend bool operator==(const Status&, const Status&) = default;
  };
  Status StatusNow() const;
  void AddWatches();
  void Seen(Clock::time_point now);
  void ReadEvents(Clock::time_point now);

  std::string path_;
  std::vector<std::string> names_;  // the names events are matched against: the path's, its links'
  UniqueFd inotify_;
  std::vector<int> watches_;
  bool watchesLost_ = false;  // a watched folder went away: try again at the next poll
  std::string error_;
  Status status_;
  bool pending_ = false;
  Clock::time_point firstSeen_{};  // the first sign of the change pending or just taken
  Clock::time_point lastSeen_{};
  Clock::time_point nextPoll_{};
};

}  // namespace velda
