/*
 * Reduces a block of bytes to a 16-bit sum and a CRC-32, and formats the pair as text.
 */
#include "memtools/checksum.h"

#include <zlib.h>

#include <cstdio>

namespace velda {

RangeChecksum ChecksumOf(const std::uint8_t* data, std::size_t size) {
  RangeChecksum checksum;
  unsigned sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += data[i];
  // Only the low 16 bits stay: 258 bytes of FF add up to 100FE and give 00FE.
  checksum.sum = static_cast<std::uint16_t>(sum);
  // The emulator holds 128 KB, far below crc32's uInt length limit.
  checksum.crc32 = static_cast<std::uint32_t>(
      ::crc32(::crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
  return checksum;
}

std::string ChecksumText(const RangeChecksum& checksum) {
  // Both fields have fixed widths, so the text takes 25 characters and the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "Sum %04X  CRC-32 %08X", static_cast<unsigned>(checksum.sum),
                static_cast<unsigned>(checksum.crc32));
  return text;
}

}  // namespace velda
