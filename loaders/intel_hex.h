#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "loaders/text_loader.h"

namespace velda {

// One Intel HEX line at a time. Types 00 data, 01 end (placed, nothing written, marked as the
// end record, reading goes on), 02 and 04 set the base added to every later record's address,
// 03 and 05 are passed over. The record start, base and Offset included, is reduced to 17
// bits; the bytes of one record are not reduced again, but under a 02 base a record's offset
// wraps at 64 KB within its segment, its tail starting again at the segment's start. Every
// field must be hex and present; the checksum is checked.
class IntelHexDecoder : public RecordDecoder {
 public:
  explicit IntelHexDecoder(std::int32_t offset) : offset_(offset) {}
  DecodedRecord Decode(std::string_view line, std::uint32_t lineNumber) override;

 private:
  std::int32_t offset_;
  std::int64_t base_ = 0;  // from the last 02 or 04 record
  bool segmented_ = false;  // that record was 02: offsets wrap within the segment
  std::vector<std::uint8_t> bytes_;  // the last line's bytes, its room kept for the next
};

}  // namespace velda
