#pragma once
// A second, independent reading of the two record formats, written from the formats and the
// loader's documented rules, not from the decoders: the fuzz targets hold the decoders to it.
// Kept deliberately plain (the whole line as byte pairs first, then the fields) so that it
// shares no shape, and no fault, with the decoders.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "loaders/outcome_text.h"
#include "loaders/text_loader.h"
#include "fuzz_check.h"

namespace velda::fuzz {

// What one non-empty line means.
struct RefRecord {
  enum Kind { Place, PassOver, Refuse };
  Kind kind = PassOver;
  std::int64_t address = 0;  // of the first data byte, Offset and any folding included
  std::vector<std::uint8_t> data;
  // A 02 segment's tail: the bytes whose offset wrapped past FFFF, from the segment's start.
  std::int64_t wrappedAddress = 0;
  std::vector<std::uint8_t> wrapped;
  std::string reason;
};

inline constexpr std::int64_t kRefMemory = 0x20000;  // 17 address bits

inline int RefHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes spelt by the characters from the front of text, two digits each, up to the first
// pair that is not two hex digits.
inline std::vector<std::uint8_t> RefBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int high = RefHexDigit(text[i]), low = RefHexDigit(text[i + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

// An address reduced to its low 17 bits, as a modulus (negative sums included).
inline std::int64_t RefFold(std::int64_t address) {
  return ((address % kRefMemory) + kRefMemory) % kRefMemory;
}

inline RefRecord RefRefuse(std::string why) {
  RefRecord r;
  r.kind = RefRecord::Refuse;
  r.reason = std::move(why);
  return r;
}
inline std::string RefInvalid(std::uint32_t line) {
  return "Invalid record in line " + std::to_string(line);
}
inline std::string RefChecksum(std::uint32_t line) {
  return "Checksum error in line " + std::to_string(line);
}

// Intel HEX: ":" count address(2) type data(count) checksum; the sum of all of them is 0.
// 00 data, 01 end (placed without data), 02/04 (exactly 2 data bytes) set the segment or linear
// base added to later records, 03/05 start addresses passed over, anything else refused.
class RefIntelHex {
 public:
  explicit RefIntelHex(std::int32_t offset) : offset_(offset) {}

  RefRecord Line(std::string_view line, std::uint32_t number) {
    if (line.empty() || line.front() != ':') return RefRefuse("Invalid file type");
    std::vector<std::uint8_t> b = RefBytes(line.substr(1));
    if (b.empty() || b.size() < b[0] + 5u) return RefRefuse(RefInvalid(number));
    const unsigned count = b[0];
    b.resize(count + 5u);
    unsigned sum = 0;
    for (std::uint8_t x : b) sum += x;
    if (sum % 256 != 0) return RefRefuse(RefChecksum(number));
    const std::int64_t address = b[1] * 256 + b[2];
    RefRecord r;
    switch (b[3]) {
      case 0x00:
      case 0x01:
        r.kind = RefRecord::Place;
        r.address = RefFold(base_ + address + offset_);
        if (b[3] == 0x00) r.data.assign(b.begin() + 4, b.begin() + 4 + count);
        // An end record's count places nothing, so nothing of it wraps.
        if (b[3] == 0x00 && segment_ && address + count > 0x10000) {
          const auto inSegment = static_cast<std::ptrdiff_t>(0x10000 - address);
          r.wrapped.assign(r.data.begin() + inSegment, r.data.end());
          r.data.resize(static_cast<std::size_t>(inSegment));
          r.wrappedAddress = RefFold(base_ + offset_);
        }
        return r;
      case 0x02:
      case 0x04:
        if (count != 2) return RefRefuse(RefInvalid(number));
        base_ = std::int64_t{b[4] * 256 + b[5]} * (b[3] == 0x02 ? 16 : 65536);
        segment_ = b[3] == 0x02;
        return r;
      case 0x03:
      case 0x05:
        return r;
      default:
        return RefRefuse(RefInvalid(number));
    }
  }

 private:
  std::int32_t offset_;
  std::int64_t base_ = 0;
  bool segment_ = false;
};

// S-records: "S" type count address data checksum; count covers address, data and checksum;
// the checksum is the ones' complement of the low byte of the sum of count, address and data.
// S1 (2 address bytes, folded), S2 (3), S3 (4) placed; S0 and S5..S9 passed over; anything else
// refused.
class RefSRecord {
 public:
  explicit RefSRecord(std::int32_t offset) : offset_(offset) {}

  RefRecord Line(std::string_view line, std::uint32_t number) const {
    if (line.empty() || line.front() != 'S') return RefRefuse("Invalid file type");
    if (line.size() < 2) return RefRefuse(RefInvalid(number));
    const char type = line[1];
    if (type == '0' || (type >= '5' && type <= '9')) return RefRecord{};
    if (type < '1' || type > '3') return RefRefuse(RefInvalid(number));
    const unsigned addressBytes = static_cast<unsigned>(type - '0') + 1;
    const std::vector<std::uint8_t> b = RefBytes(line.substr(2));
    if (b.empty() || b[0] < addressBytes + 1 || b.size() < b[0] + 1u)
      return RefRefuse(RefInvalid(number));
    const unsigned count = b[0];
    unsigned sum = 0;
    for (unsigned i = 0; i < count; ++i) sum += b[i];
    if ((sum + b[count]) % 256 != 0xFF) return RefRefuse(RefChecksum(number));
    std::int64_t address = 0;
    for (unsigned i = 1; i <= addressBytes; ++i) address = address * 256 + b[i];
    address += offset_;
    RefRecord r;
    r.kind = RefRecord::Place;
    r.address = type == '1' ? RefFold(address) : address;
    r.data.assign(b.begin() + 1 + addressBytes, b.begin() + count);
    return r;
  }

 private:
  std::int32_t offset_;
};

// Gives a line the right checksum where it has one to give (the mark, the count and all its
// digits present), so that the fuzzer reaches past the checksum test: two hex digits are
// rewritten in place, nothing else moves.
inline void PutHexByte(char* at, unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  at[0] = kDigits[(value >> 4) & 15];
  at[1] = kDigits[value & 15];
}

inline void RepairIntelHex(char* line, std::size_t size) {
  if (size < 1 || line[0] != ':') return;
  const std::vector<std::uint8_t> b = RefBytes(std::string_view(line + 1, size - 1));
  if (b.empty() || b.size() < b[0] + 5u) return;
  unsigned sum = 0;
  for (unsigned i = 0; i < b[0] + 4u; ++i) sum += b[i];
  PutHexByte(line + 1 + 2 * (b[0] + 4u), (256 - sum % 256) % 256);
}

inline void RepairSRecord(char* line, std::size_t size) {
  if (size < 2 || line[0] != 'S' || line[1] < '1' || line[1] > '3') return;
  const std::vector<std::uint8_t> b = RefBytes(std::string_view(line + 2, size - 2));
  if (b.empty() || b.size() < b[0] + 1u) return;
  unsigned sum = 0;
  for (unsigned i = 0; i < b[0]; ++i) sum += b[i];
  PutHexByte(line + 2 + 2 * b[0], 0xFF - sum % 256);
}

// The decoder's answer against the reference's.
inline void CheckSame(const DecodedRecord& got, const RefRecord& want) {
  switch (want.kind) {
    case RefRecord::Place:
      FUZZ_CHECK(got.kind == DecodedRecord::Kind::Load);
      FUZZ_CHECK(got.address == want.address);
      FUZZ_CHECK(std::ranges::equal(got.data, want.data));
      FUZZ_CHECK(std::ranges::equal(got.wrapped, want.wrapped));
      if (!want.wrapped.empty()) FUZZ_CHECK(got.wrappedAddress == want.wrappedAddress);
      break;
    case RefRecord::PassOver:
      FUZZ_CHECK(got.kind == DecodedRecord::Kind::PassedOver);
      break;
    case RefRecord::Refuse:
      FUZZ_CHECK(got.kind == DecodedRecord::Kind::Refused);
      FUZZ_CHECK(RefusalText(got.refused) == want.reason);
      break;
  }
}

// The offset a target runs with, from a flag's two bits and a 32-bit word: none, what a user
// can type (5 hex digits), 16 bits, or any 32-bit value the interface takes.
inline std::int32_t OffsetOf(unsigned kind, std::uint32_t word) {
  switch (kind & 3) {
    case 0: return 0;
    case 1: return static_cast<std::int32_t>(word & 0xFFFFF);
    case 2: return static_cast<std::int32_t>(word & 0xFFFF);
    default: return static_cast<std::int32_t>(word);
  }
}

// One decoder fuzz input: a flag byte (bit 0: give each line its right checksum first; bits 1-2:
// the kind of offset, see OffsetOf), a 32-bit offset word (little-endian), then the lines,
// split at LF, each decoded by Decoder and read by Reference, which must agree.
template <typename Decoder, typename Reference>
int FuzzDecoderLines(const std::uint8_t* data, std::size_t size,
                     void (*repair)(char* line, std::size_t size)) {
  InputReader in({data, size});
  const std::uint8_t flags = in.Byte();
  const std::int32_t offset = OffsetOf(flags >> 1, in.Word32());
  const std::string_view text = AsText(in.Rest());

  Decoder decoder(offset);
  Reference reference(offset);
  std::uint32_t number = 0;
  for (std::size_t begin = 0; begin <= text.size();) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(begin, end - begin));
    begin = end + 1;
    ++number;
    if (line.empty()) continue;  // the loader hands over non-empty lines only
    if (flags & 1) repair(line.data(), line.size());
    const RefRecord want = reference.Line(line, number);
    CheckSame(decoder.Decode(line, number), want);
  }
  return 0;
}

}  // namespace velda::fuzz
