#pragma once
#include <csignal>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/parallel_port.h"
#include "device/emulator_device.h"
#include "ports/rom_image.h"

namespace velda {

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
  // have died of SIGBUS. On an image opened for reading the device has nothing to store
  // through: a write sequence stores nothing and throws RuntimeFailure.
  void Run(std::span<const PortStep> steps, std::uint8_t* status) override;
  std::string Describe() const override { return kSimulatedPortName; }
  // Syncs the image; memory that is no image has nothing to sync.
  void Sync() override;
  EmulatorDevice& Device() { return device_; }
  // The image's; memory that is no image is always Named.
  ImageStanding Standing() const { return image_ ? image_->Standing() : ImageStanding::Named; }

 private:
  [[noreturn]] void ImageLost(std::span<const PortStep> steps) const;
  [[noreturn]] void WriteRefused() const;

  std::unique_ptr<RomImage> image_;
  EmulatorDevice device_;
  const volatile std::sig_atomic_t* lost_;
};

}  // namespace velda
