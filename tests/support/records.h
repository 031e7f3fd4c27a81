/*
 * Builds one record line as text: the count, address and data go into a byte vector, a checksum
 * over them is appended, and Hex turns the result into digits behind the record's prefix. Lines
 * come back without a line end.
 */
#pragma once
// Well-formed Intel HEX and S-record lines for tests, checksums included.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace velda::test {

inline std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char two[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    text += two;
  }
  return text;
}

inline std::string Intel(std::uint8_t type, std::uint16_t address,
                         const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(data.size()),
                                  static_cast<std::uint8_t>(address >> 8),
                                  static_cast<std::uint8_t>(address), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  std::uint8_t sum = 0;
  for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  // The two's complement makes all the bytes add up to 0 modulo 256: type 1 at address 0 without
  // data sums to 1, giving FF and ":00000001FF".
  bytes.push_back(static_cast<std::uint8_t>(-sum));
  return ":" + Hex(bytes);
}

// addressBytes 2, 3 or 4 for S1, S2, S3.
inline std::string SRec(char type, std::uint64_t address, std::size_t addressBytes,
                        const std::vector<std::uint8_t>& data) {
  // The count covers address, data and checksum, and must fit in one byte.
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(addressBytes + data.size() + 1)};
  for (std::size_t i = addressBytes; i-- > 0;)
    bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
  bytes.insert(bytes.end(), data.begin(), data.end());
  std::uint8_t sum = 0;
  for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  // Here the complement is of ones: S1 at address 0 without data sums to 3, giving "S1030000FC".
  bytes.push_back(static_cast<std::uint8_t>(~sum));
  return std::string("S") + type + Hex(bytes);
}

// The address length that goes with the type: S1 two bytes, S2 three, others four.
inline std::string SRec(char type, std::uint64_t address, const std::vector<std::uint8_t>& data) {
  return SRec(type, address, type == '1' ? 2 : type == '2' ? 3 : 4, data);
}

}  // namespace velda::test
