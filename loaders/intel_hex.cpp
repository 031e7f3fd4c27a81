// LoadIntelHex and its record decoder.
#include "loaders/intel_hex.h"

#include <vector>

#include "core/settings.h"
#include "loaders/record_hex.h"

namespace velda {

namespace {

constexpr std::uint8_t kData = 0x00;
constexpr std::uint8_t kEnd = 0x01;
constexpr std::uint8_t kExtendedSegment = 0x02;
constexpr std::uint8_t kStartSegment = 0x03;
constexpr std::uint8_t kExtendedLinear = 0x04;
constexpr std::uint8_t kStartLinear = 0x05;

}  // namespace

DecodedRecord IntelHexDecoder::Decode(std::string_view line, std::uint32_t lineNumber) {
  if (line.empty() || line[0] != ':')
    return DecodedRecord::Refuse(lineNumber, LineFault::WrongStartMark);

  // Everything after the mark is bytes: count, address high, address low, type, data...,
  // checksum. What follows the checksum is not looked at.
  std::vector<std::uint8_t>& bytes = bytes_;
  std::uint8_t count = 0;
  if (!record_hex::ReadByte(line, 1, count) || !record_hex::ReadBytes(line, 1, 5u + count, bytes))
    return DecodedRecord::Refuse(lineNumber, LineFault::InvalidRecord);

  std::uint8_t sum = 0;
  for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  if (sum != 0) return DecodedRecord::Refuse(lineNumber, LineFault::ChecksumError);

  const std::int64_t address = (bytes[1] << 8) | bytes[2];
  const std::uint8_t type = bytes[3];
  // The offset and base move the record; only its start is folded into the 17 address bits.
  const std::int64_t start = (base_ + address + offset_) & MaxAddress;

  switch (type) {
    case kData: {
      const auto data = std::span<const std::uint8_t>(bytes).subspan(4, count);
      DecodedRecord record = DecodedRecord::Place(start, data);
      // In a 02 segment the offset wraps at 64 KB: the bytes past FFFF go on at the segment's
      // start, as the format defines it. A 04 base does not wrap.
      if (segmented_ && address + count > 0x10000) {
        const std::size_t inSegment = static_cast<std::size_t>(0x10000 - address);
        record.data = data.first(inSegment);
        record.wrapped = data.subspan(inSegment);
        record.wrappedAddress = (base_ + offset_) & MaxAddress;
      }
      return record;
    }
    case kEnd: {
      DecodedRecord end = DecodedRecord::Place(start);
      end.endRecord = true;
      return end;
    }
    case kExtendedSegment:
    case kExtendedLinear: {
      if (count != 2) return DecodedRecord::Refuse(lineNumber, LineFault::InvalidRecord);
      const std::int64_t value = (bytes[4] << 8) | bytes[5];
      base_ = type == kExtendedSegment ? value * 16 : value << 16;
      segmented_ = type == kExtendedSegment;
      return DecodedRecord::PassOver();
    }
    case kStartSegment:
    case kStartLinear:
      return DecodedRecord::PassOver();
    default:
      return DecodedRecord::Refuse(lineNumber, LineFault::InvalidRecord);
  }
}

LoadOutcome LoadIntelHex(LoadWorld& world, const std::string& fileName, std::int32_t offset) {
  IntelHexDecoder decoder(offset);
  return RunTextLoad(world, fileName, decoder, RedrawPolicy::AtFirstRecord);
}

}  // namespace velda
