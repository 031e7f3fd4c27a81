#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace velda {

// Owns one file descriptor: closed when the owner goes, handed on only by moving.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release();
  // Closes the descriptor held, if any, and takes fd. The close is quiet and leaves errno as
  // it was, so an error path may read errno after its owners are gone.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Closes fd now and reports it: 0, or the errno of the failure. Delayed write errors (NFS,
// quota) show only here. close() on Linux frees the descriptor even when it reports EINTR, so
// that counts as closed.
int CloseFd(UniqueFd fd);

// What a full read or write moved. err is 0 or the errno that stopped it; the bytes moved before
// a failure are counted in done all the same.
struct IoResult {
  std::size_t done = 0;
  int err = 0;
};

// Reads until size bytes or the end of the file: a short read (a pipe, a signal) continues, and
// EINTR is retried. done < size with err 0 means the end came first.
IoResult ReadFull(int fd, void* buffer, std::size_t size);
// The same at a position of the file, leaving its offset alone.
IoResult PreadFull(int fd, void* buffer, std::size_t size, off_t offset);
// Writes all size bytes: short writes continue and EINTR is retried. A write that makes no
// progress fails with ENOSPC (the disk is as good as full) rather than looping for ever.
// Async-signal-safe: only write(2) and errno, so signal handlers write through it too.
IoResult WriteFull(int fd, const void* data, std::size_t size);
// One read(), repeated only while a signal interrupts it: whatever is there now (at least one
// byte; 0 at the end of the file), without waiting for more. -1 with errno set on failure.
ssize_t ReadSome(int fd, void* buffer, std::size_t size);
// Waits until fd is readable or hung up (a read then gives data, the end, or its error); a
// signal that interrupts the wait does not end it. 0, or the errno of a failed poll.
int WaitReadable(int fd);

// Gives each of descriptors 0 to 2 that is closed /dev/null, opened for the access its use does
// not have (standard input write-only, output and error read-only), as the C library does for
// set-user-ID programs. Otherwise the first file the program opens takes the free number, and
// its messages go into that file (the emulator's image, a port). Call it before anything else
// opens a file. False when /dev/null cannot be had.
bool OpenMissingStandardDescriptors();

// The kernel's rule for following a symbolic link (fs.protected_symlinks), applied whatever the
// machine sets it to: in a folder that is sticky and world-writable (/tmp, /dev/shm), where
// anyone may plant a link, a link is followed only when it is the follower's own or the folder
// owner's; anywhere else always. follower is the effective user.
bool MayFollowLink(mode_t folderMode, uid_t folderOwner, uid_t linkOwner, uid_t follower);

// Why MayFollowLink refused a link, for the messages that name it.
inline constexpr char kLinkNotFollowed[] =
    "another user's link in a sticky folder anyone may write";

// Follows path, link by link, to the name a chain of symbolic links ends at, existing or not (a
// relative link's text is taken from the link's own folder); each link only as MayFollowLink
// allows it for the effective user. 0 with path that name, or the errno that stopped it with
// path the link it stopped at: EACCES for a link the rule refuses, ELOOP after 40 links, or the
// failure of a look-up.
int FollowLinks(std::string& path);

// A file written as a temporary beside its final name and given that name only when it is
// complete and on disk: nobody ever sees it half written, and a failure on the way leaves the
// file that had the name as it was. Where the file system offers it the temporary has no name
// at all (O_TMPFILE) until that step, so nothing of it is left whatever ends the program, even
// SIGKILL; elsewhere it is named, and removed unless it took the final name, by a signal that
// ends the program too (RemoveTemporariesFromSignal). SIGINT, SIGTERM and SIGHUP wait while the
// name is given, so they end the program after that step, never in it.
//
//   ReplacementFile out;
//   out.Create(folder + "/.name-");  write to out.get();  out.Sync();  out.Rename(target, ...);
class ReplacementFile {
 public:
  // What Rename does when the final name is already taken.
  enum class IfTaken {
    kReplace,  // replace that file, in one step
    kKeep,     // keep it; Rename fails with EEXIST and the temporary goes
  };

  ReplacementFile() = default;
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary, mode 0600, in the folder of prefix; a named one is prefix followed
  // by six random characters. Put it in the folder of the final name, since a rename is atomic
  // only within one file system. Returns 0 or errno.
  int Create(const std::string& prefix);
  int get() const { return fd_.get(); }
  // The temporary's name; empty while it has none.
  const std::string& TempPath() const { return temp_; }
  // fsync (and a named temporary is closed): the bytes are on disk before any rename can
  // publish them. 0 or errno.
  int Sync();
  // Gives the synced temporary the name target. 0 or errno (EBADF before Sync).
  int Rename(const std::string& target, IfTaken ifTaken = IfTaken::kReplace);
  // Gives the temporary up: nothing of it is left, the final name is untouched.
  void Discard();

 private:
  int RenameUnnamed(const std::string& target, IfTaken ifTaken);
  int RenameNamed(const std::string& target, IfTaken ifTaken);
  void Forget();  // the temporary's name is gone: nothing left to remove

  UniqueFd fd_;
  std::string prefix_;
  std::string temp_;    // empty while unnamed, and once nothing is left to remove
  bool unnamed_ = false;
  int place_ = -1;      // where the signal path finds temp_, or -1
  bool synced_ = false;
};

// Removes the named temporaries of every ReplacementFile alive, for a handler of a signal that
// ends the program: async-signal-safe (unlink alone).
void RemoveTemporariesFromSignal() noexcept;

}  // namespace velda
