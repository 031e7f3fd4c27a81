#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "loaders/text_loader.h"

namespace velda {

// One Motorola S-record line at a time. S1 (16-bit address, start folded into 17 bits with
// Offset), S2 (24-bit) and S3 (32-bit, both not folded) are placed; S0 and S5 to S9 are passed
// over unread (S7 to S9 marked as the end record); any other type is refused. The checksum of
// S1..S3 is checked.
class SRecordDecoder : public RecordDecoder {
 public:
  explicit SRecordDecoder(std::int32_t offset) : offset_(offset) {}
  DecodedRecord Decode(std::string_view line, std::uint32_t lineNumber) override;

 private:
  std::int32_t offset_;
  std::vector<std::uint8_t> bytes_;  // the last line's bytes, its room kept for the next
};

}  // namespace velda
