// LoadMotorolaHex and its record decoder.
#include "loaders/srecord.h"

#include <vector>

#include "core/settings.h"
#include "loaders/record_hex.h"

namespace velda {

DecodedRecord SRecordDecoder::Decode(std::string_view line, std::uint32_t lineNumber) {
  if (line.empty() || line[0] != 'S')
    return DecodedRecord::Refuse(lineNumber, LineFault::WrongStartMark);
  if (line.size() < 2) return DecodedRecord::Refuse(lineNumber, LineFault::InvalidRecord);

  const auto type = static_cast<unsigned char>(line[1]);
  // S4 is reserved and nothing else is a record type: a listing or map file given as
  // S-records stops at its first "S" line instead of loading as a file without data.
  if (type < '0' || type > '9' || type == '4')
    return DecodedRecord::Refuse(lineNumber, LineFault::InvalidRecord);
  // The header and the count, start and termination records carry nothing to load; S7 to S9
  // end the file.
  if (type == '0' || type > '3') {
    DecodedRecord passed = DecodedRecord::PassOver();
    passed.endRecord = type >= '7';
    return passed;
  }

  const std::size_t addressBytes = type - '0' + 1u;  // S1 2, S2 3, S3 4
  std::vector<std::uint8_t>& bytes = bytes_;
  std::uint8_t count = 0;
  if (!record_hex::ReadByte(line, 2, count) || count < addressBytes + 1)
    return DecodedRecord::Refuse(lineNumber, LineFault::InvalidRecord);
  // count covers address, data and checksum.
  if (!record_hex::ReadBytes(line, 4, count, bytes))
    return DecodedRecord::Refuse(lineNumber, LineFault::InvalidRecord);

  std::uint8_t sum = count;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
    sum = static_cast<std::uint8_t>(sum + bytes[i]);
  if (static_cast<std::uint8_t>(~sum) != bytes.back())
    return DecodedRecord::Refuse(lineNumber, LineFault::ChecksumError);

  std::int64_t address = 0;
  for (std::size_t i = 0; i < addressBytes; ++i) address = (address << 8) | bytes[i];
  address += offset_;
  // Only the 16-bit form is folded into the 17 address bits; wider addresses say exactly
  // where they mean, and what lies above 1FFFF is not sent.
  if (type == '1') address &= MaxAddress;

  return DecodedRecord::Place(
      address, std::span<const std::uint8_t>(bytes).subspan(addressBytes, bytes.size() - 1 - addressBytes));
}

LoadOutcome LoadMotorolaHex(LoadWorld& world, const std::string& fileName, std::int32_t offset) {
  SRecordDecoder decoder(offset);
  return RunTextLoad(world, fileName, decoder, RedrawPolicy::AfterEachRecord);
}

}  // namespace velda
