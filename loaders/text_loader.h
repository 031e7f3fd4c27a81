#pragma once
// The load driver shared by the two text formats, and the interface of their record decoders.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "loaders/loaders.h"

namespace velda {

// What a decoder makes of one non-empty line. Decoders are pure: no link, no screen, no file.
struct DecodedRecord {
  enum class Kind {
    Load,        // placed at address: takes the first-record flag, then its data is sent
    PassedOver,  // nothing is written and the load goes on
    Refused,     // the load stops; refused says why, and is shown behind " Loading..."
  };
  Kind kind = Kind::PassedOver;
  // Where data[0] goes, Offset (and any reduction the format makes) included. Bytes that fall
  // outside 0..1FFFF are not sent but counted.
  std::int64_t address = 0;
  // The decoder's own bytes: valid until its next Decode, so no record allocates.
  std::span<const std::uint8_t> data;
  // Bytes that follow data in the record but land elsewhere: an Intel HEX 02 segment's offset
  // wraps at 64 KB, so a record's tail goes on at the segment's start. Usually empty.
  std::int64_t wrappedAddress = 0;
  std::span<const std::uint8_t> wrapped;
  RefusedLine refused;
  // The format's end record (Intel HEX 01, S7 to S9): whoever wrote the file got this far.
  bool endRecord = false;

  static DecodedRecord PassOver() { return {}; }
  static DecodedRecord Refuse(std::uint32_t lineNumber, LineFault fault) {
    DecodedRecord r;
    r.kind = Kind::Refused;
    r.refused = {lineNumber, fault};
    return r;
  }
  static DecodedRecord Place(std::int64_t at, std::span<const std::uint8_t> bytes = {}) {
    DecodedRecord r;
    r.kind = Kind::Load;
    r.address = at;
    r.data = bytes;
    return r;
  }
};

class RecordDecoder {
 public:
  virtual ~RecordDecoder() = default;
  // lineNumber counts every line of the file from 1, blank lines included. What the record
  // points to stays valid until the next Decode.
  virtual DecodedRecord Decode(std::string_view line, std::uint32_t lineNumber) = 0;
};

// When a format sets RedrawView: Intel HEX with its first record, before the data; S-records
// after every record that has been written completely.
enum class RedrawPolicy { AtFirstRecord, AfterEachRecord };

// No record is longer: Intel HEX takes at most 521 characters (255 data bytes), an S-record
// 514; the rest leaves room for blanks after it. A longer line is refused as soon as it is read
// that far, so an input without line ends stops at once.
inline constexpr std::size_t kLongestRecordLine = 600;

// Open, the progress begun, every line through the decoder, its data to the sink, the end shown.
LoadOutcome RunTextLoad(LoadWorld& world, const std::string& fileName, RecordDecoder& decoder,
                        RedrawPolicy policy);

}  // namespace velda
