#pragma once
#include <cstdint>
#include <functional>

#include "link/link.h"

namespace velda {

// Called after each byte a fill writes, with the count written so far (from 1).
using FillProgress = std::function<void(std::int64_t written)>;

// Writes value to every emulator address from start to end inclusive, in ascending order, one
// EmuWriteByte each. A start above the end writes nothing. Returns the count written.
std::int64_t FillRange(Link& link, std::int32_t start, std::int32_t end, std::uint8_t value,
                       const FillProgress& progress = {});

}  // namespace velda
