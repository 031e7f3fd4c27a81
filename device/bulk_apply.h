#pragma once
// The bulk apply: one of the link's whole frames taken in one go. Private to the device.
#include <cstdint>
#include <span>

#include "core/parallel_port.h"
#include "device/emulator_device.h"

namespace velda::device {

// The span as one whole write or read frame, its effect on state and memory what the step
// decoder would make of it, and the read's eight Busy samples into status (when not null); false,
// nothing decoded, when the span is no such frame. memory by reference: by value its two pointers
// would push the matcher out of the registers.
bool FrameInBulk(EmulatorDevice::State& state, const DeviceMemory& memory,
                 std::span<const PortStep> steps, std::uint8_t* status, FrameMatcher matcher);

}  // namespace velda::device
