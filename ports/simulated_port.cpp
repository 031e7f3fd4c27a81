/*
 * Runs port step sequences against an emulated device whose memory is either a plain array or a
 * mapped image file. Run executes the whole sequence first and only then checks for a lost mapping
 * or a refused store, turning either into a RuntimeFailure. The disk write is a separate step,
 * left to Sync.
 */
#include "ports/simulated_port.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "core/runtime_failure.h"
#include "core/settings.h"
#include "os/file_layer.h"

namespace velda {
namespace {

constexpr const char* kWho = kSimulatedWho;

const volatile std::sig_atomic_t kPlainMemory = 0;  // a plain array is never lost

// Over an image opened for reading, a device with nothing to store through.
EmulatorDevice DeviceOver(const RomImage* image) {
  if (image == nullptr || image->Writable()) return EmulatorDevice(image ? image->Data() : nullptr);
  return EmulatorDevice::ReadOnly(image->Bytes());
}

}  // namespace

SimulatedPort::SimulatedPort(std::uint8_t* memory) : device_(memory), lost_(&kPlainMemory) {}

// image_ is declared before device_, so it already owns the image when DeviceOver reads it.
SimulatedPort::SimulatedPort(std::unique_ptr<RomImage> image)
    : image_(std::move(image)), device_(DeviceOver(image_.get())), lost_(&kPlainMemory) {
  // DeviceOver lets null through, so the check can wait until here.
  if (!image_) throw RuntimeFailure(kResultAccessDenied, "simulated emulator without an image");
  lost_ = &image_->Lost();
}

void SimulatedPort::Sync() {
  if (image_) image_->Sync();
}

void SimulatedPort::Run(std::span<const PortStep> steps, std::uint8_t* status) {
  device_.Execute(steps, status);
  // The flag stays set while the image is open, so later runs throw too.
  if (*lost_ != 0) ImageLost(steps);
  if (device_.StoreRefused()) WriteRefused();
}

void SimulatedPort::WriteRefused() const {
  throw RuntimeFailure(kResultAccessDenied,
                       std::string(kWho) + "image " + image_->Path() +
                           " is claimed for reading only; a write to it was refused");
}

void SimulatedPort::ImageLost(std::span<const PortStep> steps) const {
  // Only a read sequence takes the status register; its access to the image is the read.
  const bool reading = std::any_of(steps.begin(), steps.end(),
                                   [](const PortStep& s) { return s.op == PortOp::ReadStatus; });
  std::string what = std::string(kWho) + "image " + image_->Path();
  const std::int64_t size = image_->SizeOnDisk();
  // A size of -1 (fstat failed) or a file back at full length takes the general wording; 65536
  // bytes left of 131072 reports the cut.
  if (size >= 0 && static_cast<std::uint64_t>(size) < kEmulatorSize) {
    what += " was cut to " + std::to_string(size) + " bytes by another program while in use";
  } else {
    what += std::string(" could not be ") + (reading ? "read" : "written") + " through its mapping";
  }
  throw RuntimeFailure(ErrnoToResult(EIO, !reading), what);
}

}  // namespace velda
