#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "device/emulator_device.h"
#include "core/parallel_port.h"
#include "core/result_code.h"
#include "os/posix.h"

namespace velda {

// The simulated emulator's memory: a 131,072-byte image file, created full of 0xFF (an erased
// EPROM), mapped shared and locked exclusively while open, so a second program is refused with
// "port busy" and never corrupts it.
class RomImage {
 public:
  ~RomImage();
  RomImage(const RomImage&) = delete;
  RomImage& operator=(const RomImage&) = delete;

  // Opens (creating the folders and the file when missing) and locks the image at path.
  // On failure returns nullptr and fills code and message.
  static std::unique_ptr<RomImage> Open(const std::string& path, ResultCode& code,
                                        std::string& message);
  std::uint8_t* Data() const { return data_; }
  const std::string& Path() const { return path_; }

 private:
  RomImage() = default;
  std::string path_;
  UniqueFd fd_;  // holds the lock
  std::uint8_t* data_ = nullptr;
};

// What the banner and the status line call it.
inline constexpr char kSimulatedPortName[] = "simulated emulator";

// A ParallelPort whose far side is an EmulatorDevice.
class SimulatedPort : public ParallelPort {
 public:
  explicit SimulatedPort(std::uint8_t* memory) : device_(memory) {}
  // Owns the image the device stores into.
  explicit SimulatedPort(std::unique_ptr<RomImage> image);

  void Run(std::span<const PortStep> steps, std::uint8_t* status) override;
  std::string Describe() const override { return kSimulatedPortName; }
  EmulatorDevice& Device() { return device_; }

 private:
  std::unique_ptr<RomImage> image_;
  EmulatorDevice device_;
};

// $XDG_STATE_HOME/velda/lpt1.rom, or ~/.local/state/velda/lpt1.rom when XDG_STATE_HOME is unset,
// empty or not absolute.
std::string SimulatedImagePath();

}  // namespace velda
