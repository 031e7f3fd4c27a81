/*
 * Passes register accesses on to the decoding code: a single write builds a Decoder that loads the
 * state and flushes it back when destroyed, while a span is tried as a whole frame first.
 */
#include "device/emulator_device.h"

#include "device/bulk_apply.h"
#include "device/step_decoder.h"

namespace velda {

EmulatorDevice EmulatorDevice::ReadOnly(const std::uint8_t* memory, FrameMatcher matcher) {
  return EmulatorDevice(DeviceMemory{memory, nullptr}, matcher);
}

void EmulatorDevice::WriteData(std::uint8_t value) { device::Decoder(state_, memory_).Data(value); }

void EmulatorDevice::WriteControl(std::uint8_t value) { device::Decoder(state_, memory_).Control(value); }

std::uint8_t EmulatorDevice::ReadStatus() const { return device::BusyStatus(state_); }

void EmulatorDevice::Execute(std::span<const PortStep> steps, std::uint8_t* status) {
  // A false return has decoded nothing, so the step decoder can start from the same state.
  if (device::FrameInBulk(state_, memory_, steps, status, matcher_)) {
    ++framesInBulk_;
    return;
  }
  device::DecodeSteps(state_, memory_, steps, status);
}

}  // namespace velda
