#include "os/file_watch.h"

#include <limits.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace velda {
namespace {

// What makes the watched name change: written, created, removed, renamed in or out, its status
// changed; and the folder itself going away.
constexpr std::uint32_t kEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                  IN_ONLYDIR;
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
// A chain of links longer than this is a loop; the kernel gives up at 40, a watch much earlier.
constexpr int kMostLinks = 8;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

FileWatch::FileWatch(std::string path, Clock::time_point now) : path_(std::move(path)) {
  inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify_) error_ = std::strerror(errno);
  AddWatches();
  status_ = StatusNow();
  nextPoll_ = now + kPollInterval;
}

FileWatch::Status FileWatch::StatusNow() const {
  Status status;
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return status;
  status.exists = true;
  status.device = st.st_dev;
  status.inode = st.st_ino;
  status.size = st.st_size;
  status.modifiedNs = Nanoseconds(st.st_mtim);
  status.changedNs = Nanoseconds(st.st_ctim);
  return status;
}

// The folder of the path, and of every link on the way to the file, so that a link replaced
// and a target rewritten are both seen.
void FileWatch::AddWatches() {
  if (!inotify_) return;
  for (const int wd : watches_) ::inotify_rm_watch(inotify_.get(), wd);
  watches_.clear();
  names_.clear();
  watchesLost_ = false;
  std::string at = path_;
  for (int links = 0; links <= kMostLinks; ++links) {
    const int wd = ::inotify_add_watch(inotify_.get(), FolderOf(at).c_str(), kEvents);
    if (wd < 0) {
      // Not there (yet), or no watch left: the poll sees the file meanwhile and tries again.
      error_ = FolderOf(at) + ": " + std::strerror(errno);
      watchesLost_ = true;
    } else {
      watches_.push_back(wd);
      names_.push_back(NameOf(at));
    }
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
    if (n <= 0) break;
    target[n] = '\0';
    at = target[0] == '/' ? std::string(target) : FolderOf(at) + "/" + target;
  }
}

void FileWatch::Seen(Clock::time_point now) {
  if (!pending_) firstSeen_ = now;
  pending_ = true;
  lastSeen_ = now;
  nextPoll_ = std::min(nextPoll_, now + kQuietTime);
}

void FileWatch::ReadEvents(Clock::time_point now) {
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  bool changed = false;
  for (;;) {
    const ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
    if (n <= 0) break;  // EAGAIN: all taken
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        changed = true;  // events were lost: any of them may have been the file's
        continue;
      }
      const auto watch = std::find(watches_.begin(), watches_.end(), event->wd);
      if (watch == watches_.end()) continue;
      if ((event->mask & kFolderGone) != 0) {
        watchesLost_ = true;
        changed = true;
        continue;
      }
      if (event->len > 0 && names_[static_cast<std::size_t>(watch - watches_.begin())] == event->name)
        changed = true;
    }
  }
  if (!changed) return;
  Seen(now);
  // What the poll compares with from now on, so it does not report this change a second time.
  status_ = StatusNow();
}

void FileWatch::Update(Clock::time_point now) {
  if (inotify_) ReadEvents(now);
  if (now < nextPoll_) return;
  if (watchesLost_) {
    AddWatches();
    if (inotify_) ReadEvents(now);
  }
  const Status status = StatusNow();
  if (!(status == status_)) {
    status_ = status;
    Seen(now);
  }
  // While a change settles the status is looked at every quiet time, so a file system without
  // events is not caught in the middle of a write.
  nextPoll_ = now + (pending_ ? kQuietTime : kPollInterval);
}

std::chrono::milliseconds FileWatch::TimeLeft(Clock::time_point now) const {
  Clock::time_point next = nextPoll_;
  if (pending_) next = std::min(next, lastSeen_ + kQuietTime);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now);
  return std::max(left, std::chrono::milliseconds(1));
}

bool FileWatch::TakeChange(Clock::time_point now) {
  if (!pending_ || now - lastSeen_ < kQuietTime) return false;
  pending_ = false;
  nextPoll_ = now + kPollInterval;
  return true;
}

bool FileWatch::Hold(Clock::time_point now, std::chrono::milliseconds limit) {
  const Clock::time_point last = firstSeen_ + limit;
  if (now >= last) return false;
  pending_ = true;
  // Due after another quiet time, or at the limit if that comes first.
  lastSeen_ = std::min(now, last - kQuietTime);
  nextPoll_ = std::min(nextPoll_, lastSeen_ + kQuietTime);
  return true;
}

bool FileWatch::Wait(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    Clock::time_point now = Clock::now();
    Update(now);
    if (TakeChange(now)) return true;
    if (now >= deadline) return false;
    const auto wait = std::min(TimeLeft(now), std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    pollfd p{Descriptor(), POLLIN, 0};
    ::poll(&p, Descriptor() >= 0 ? 1 : 0, static_cast<int>(std::max<std::int64_t>(wait.count(), 1)));
  }
}

}  // namespace velda
