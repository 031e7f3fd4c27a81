#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace velda {

// The two checks firmware developers compare against: the 16-bit sum of the bytes (what EPROM
// programmers show) and the CRC-32 of zip and the crc32 tool.
struct RangeChecksum {
  std::uint16_t sum = 0;
  std::uint32_t crc32 = 0;
};

RangeChecksum ChecksumOf(const std::uint8_t* data, std::size_t size);

// "Sum 3F2A  CRC-32 8D7F13C2"
std::string ChecksumText(const RangeChecksum& checksum);

}  // namespace velda
