#include "loaders/byte_sink.h"

namespace velda {

Taken ByteSink::TakeRun(std::span<const std::uint8_t> bytes, std::int32_t address) {
  for (std::size_t k = 0; k < bytes.size(); ++k)
    if (!Take(bytes[k], address + static_cast<std::int32_t>(k))) return {k + 1, true};
  return {bytes.size(), false};
}

// With verify: the byte written, then read back from the same address.
inline bool LinkSink::WriteAndCompare(std::uint8_t value, std::int32_t address) {
  link_.EmuWriteByte(value, address);
  std::uint8_t back = 0;
  link_.EmuReadByte(back, address);
  return back == value;
}

bool LinkSink::Take(std::uint8_t value, std::int32_t address) {
  if (verify_) return WriteAndCompare(value, address);
  link_.EmuWriteByte(value, address);
  return true;
}

Taken LinkSink::TakeRun(std::span<const std::uint8_t> bytes, std::int32_t address) {
  if (!verify_) {
    link_.EmuWriteBytes(bytes, address);
    return {bytes.size(), false};
  }
  // As ByteSink's, without a call through the table for every byte.
  for (std::size_t k = 0; k < bytes.size(); ++k)
    if (!WriteAndCompare(bytes[k], address + static_cast<std::int32_t>(k))) return {k + 1, true};
  return {bytes.size(), false};
}

}  // namespace velda
