#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velda {

// The Motorola S-records of bytes placed at start, with addresses of addressSize bytes (2: S1,
// 3: S2, 4: S3), appended to out, each line ended by LF, 32 data bytes a record: an empty S0
// header, the data records, an S5 count and the terminator of the address size.
void EncodeSRecords(std::string& out, int addressSize, std::int32_t start,
                    const std::vector<std::uint8_t>& bytes);

}  // namespace velda
