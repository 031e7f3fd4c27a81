#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "device/emulator_device.h"
#include "core/parallel_port.h"
#include "core/result_code.h"
#include "os/posix.h"

namespace velda {

// Writes a mapping's changed pages to its file and waits for the disk: 0 or the errno.
using ImageSync = std::function<int(void* data, std::size_t size)>;
// The system's: one msync(MS_SYNC) over the whole mapping. Tests layer a count over it.
int SyncMapping(void* data, std::size_t size);

// The simulated emulator's memory: a 131,072-byte image file, created full of 0xFF (an erased
// EPROM), mapped shared and locked exclusively while open, so a second program is refused with
// "port busy" and never corrupts it.
class RomImage {
 public:
  ~RomImage();
  RomImage(const RomImage&) = delete;
  RomImage& operator=(const RomImage&) = delete;

  // Opens (creating the folders and the file when missing) and locks the image at path.
  // The image and its folder must be the user's alone: one that another user (root aside) owns
  // or may write is refused, and so is a link on the way that the kernel's protected_symlinks
  // rule would not follow (FollowLinks), before a byte is touched; the user's own links are
  // followed. On failure returns nullptr and fills code and message. sync writes the image to
  // the disk.
  static std::unique_ptr<RomImage> Open(const std::string& path, ResultCode& code,
                                        std::string& message, ImageSync sync = SyncMapping);
  std::uint8_t* Data() const { return data_; }
  const std::string& Path() const { return path_; }
  // Set once part of the file is gone from under the mapping (someone else cut it short):
  // what the device stored or read since is not the image's. Read on the way of every byte.
  const volatile std::sig_atomic_t& Lost() const;
  // The file's size now, or -1 when it cannot be told.
  std::int64_t SizeOnDisk() const;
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
  int watch_ = -1;  // where the SIGBUS handler watches the mapping
};

// What the banner and the status line call it.
inline constexpr char kSimulatedPortName[] = "simulated emulator";

// A ParallelPort whose far side is an EmulatorDevice.
class SimulatedPort : public ParallelPort {
 public:
  explicit SimulatedPort(std::uint8_t* memory);
  // Owns the image the device stores into.
  explicit SimulatedPort(std::unique_ptr<RomImage> image);

  // With an image, a sequence that met a page of it gone from under the mapping (the file cut
  // short by someone else) throws RuntimeFailure naming the image, where the access would
  // have died of SIGBUS.
  void Run(std::span<const PortStep> steps, std::uint8_t* status) override;
  std::string Describe() const override { return kSimulatedPortName; }
  // Syncs the image; memory that is no image has nothing to sync.
  void Sync() override;
  EmulatorDevice& Device() { return device_; }

 private:
  [[noreturn]] void ImageLost(std::span<const PortStep> steps) const;

  std::unique_ptr<RomImage> image_;
  EmulatorDevice device_;
  const volatile std::sig_atomic_t* lost_;
};

// $XDG_STATE_HOME/velda/lpt1.rom, or ~/.local/state/velda/lpt1.rom when XDG_STATE_HOME is unset,
// empty or not absolute; empty when there is no home either (HOME unset or empty, no home in the
// user's passwd entry), which RomImage::Open refuses.
std::string SimulatedImagePath();

}  // namespace velda
