#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velda {

// The Intel HEX records of bytes placed at start, appended to out, each line ended by LF, 32 data
// bytes a record: an 04 record before the first data record of each 64 KB block above the first,
// no record across a block's end, and the end record.
void EncodeIntelHex(std::string& out, std::int32_t start, const std::vector<std::uint8_t>& bytes);

}  // namespace velda
