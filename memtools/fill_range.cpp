#include "memtools/fill_range.h"

namespace velda {

std::int64_t FillRange(Link& link, std::int32_t start, std::int32_t end, std::uint8_t value,
                       const FillProgress& progress) {
  std::int64_t written = 0;
  // 64-bit, so an end of INT32_MAX still stops.
  for (std::int64_t a = start; a <= end; ++a) {
    link.EmuWriteByte(value, static_cast<std::int32_t>(a));
    ++written;
    if (progress) progress(written);
  }
  return written;
}

}  // namespace velda
