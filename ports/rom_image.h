#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "os/posix.h"
#include "ports/port_refusal.h"

namespace velda {

// Writes a mapping's changed pages to its file and waits for the disk: 0 or the errno.
using ImageSync = std::function<int(void* data, std::size_t size)>;
// The system's: one msync(MS_SYNC) over the whole mapping. Tests layer a count over it.
int SyncMapping(void* data, std::size_t size);

// What a claim of a port may do. A claim for reading opens the simulated emulator's image for
// reading only, so an image its owner made read-only still serves a checksum or a compare, and
// nothing done through the claim can change it. A ppdev port is claimed the same either way.
enum class PortAccess { ReadWrite, ReadOnly };

// Whether an image's path still names the file it holds open. Another can be renamed over it (a
// copy put back) or it can be deleted; the one held open is then no one's emulator any more.
enum class ImageStanding { Named, Replaced, Deleted };

// The simulated emulator's memory: a 131,072-byte image file, created full of 0xFF (an erased
// EPROM), mapped shared and locked while open: exclusively by a claim that writes, shared by one
// that only reads, so a program that writes is refused with "port busy" while any other uses it,
// one that reads while another writes, and the image is never corrupted.
class RomImage {
 public:
  ~RomImage();
  RomImage(const RomImage&) = delete;
  RomImage& operator=(const RomImage&) = delete;

  // Opens (creating the folders and the file when missing) and locks the image at path.
  // The image and its folder must be the user's alone: one that another user (root aside) owns
  // or may write is refused, and so is a link on the way that the kernel's protected_symlinks
  // rule would not follow (FollowLinks), before a byte is touched; the user's own links are
  // followed. On failure returns nullptr and says why in refusal. sync writes the image to the
  // disk.
  static std::unique_ptr<RomImage> Open(const std::string& path, PortRefusal& refusal,
                                        ImageSync sync = SyncMapping,
                                        PortAccess access = PortAccess::ReadWrite);
  bool Writable() const { return writable_; }
  // The mapping, to store into; null for an image opened for reading, which is mapped so.
  std::uint8_t* Data() const { return writable_ ? data_ : nullptr; }
  const std::uint8_t* Bytes() const { return data_; }
  const std::string& Path() const { return path_; }
  // Set once part of the file is gone from under the mapping (someone else cut it short):
  // what the device stored or read since is not the image's. Read on the way of every byte.
  const volatile std::sig_atomic_t& Lost() const;
  // The file's size now, or -1 when it cannot be told.
  std::int64_t SizeOnDisk() const;
  // The open file against what the path names now (device and inode). A path that leads
  // nowhere is Deleted, one that cannot be looked up Replaced.
  ImageStanding Standing() const;
  // The image is a device, not a cache: after each operation its file holds what the device
  // stores, whatever happens to the program or the machine next. One sync covers every byte
  // the operation wrote. A failure throws RuntimeFailure (101 for EIO or a full disk).
  void Sync();

 private:
  RomImage() = default;
  std::string path_;
  ImageSync sync_;
  UniqueFd fd_;  // holds the lock
  std::uint8_t* data_ = nullptr;
  bool writable_ = false;
  int watch_ = -1;  // where the SIGBUS handler watches the mapping
};

// $XDG_STATE_HOME/velda/lpt1.rom, or ~/.local/state/velda/lpt1.rom when XDG_STATE_HOME is unset,
// empty or not absolute; empty when there is no home either (HOME unset or empty, no home in the
// user's passwd entry), which RomImage::Open refuses.
std::string SimulatedImagePath();

}  // namespace velda
