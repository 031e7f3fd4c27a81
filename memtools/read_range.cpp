#include "memtools/read_range.h"

namespace velda {

std::vector<std::uint8_t> ReadRange(Link& link, std::int32_t start, std::int32_t end) {
  std::vector<std::uint8_t> bytes;
  if (start > end) return bytes;
  bytes.resize(static_cast<std::size_t>(static_cast<std::int64_t>(end) - start + 1));
  // 64-bit, so an end of INT32_MAX still stops.
  std::int64_t a = start;
  for (std::uint8_t& b : bytes) link.EmuReadByte(b, static_cast<std::int32_t>(a++));
  return bytes;
}

}  // namespace velda
