#pragma once
#include <cstdint>
#include <vector>

#include "link/link.h"

namespace velda {

// The emulator's bytes from start to end inclusive, one EmuReadByte each in ascending order.
// A start above the end reads nothing.
std::vector<std::uint8_t> ReadRange(Link& link, std::int32_t start, std::int32_t end);

}  // namespace velda
