/*
 * Walks the bytes once from start upwards and cuts them into records, all written through one
 * lambda that frames and sums them. Empty input yields the end record alone.
 */
#include "loaders/intel_hex_writer.h"

#include <algorithm>
#include <cstddef>

#include "loaders/record_text.h"

namespace velda {

void EncodeIntelHex(std::string& out, std::int32_t start, const std::vector<std::uint8_t>& bytes) {
  RecordText r(out);
  const auto record = [&](std::uint32_t address, unsigned type, const std::uint8_t* data,
                          std::size_t count) {
    r.Start(":");
    r.Byte(static_cast<unsigned>(count));
    r.Address(address & 0xFFFF, 2);
    r.Byte(type);
    for (std::size_t i = 0; i < count; ++i) r.Byte(data[i]);
    // The checksum brings the sum of the record's bytes to 0 modulo 256, which IntelHexDecoder
    // checks: the end record sums to 01 and so gets FF.
    r.End(0x100 - (r.Sum() & 0xFF));
  };
  // Starting at 0 matches a reader's initial base, so data below 10000 needs no 04 record.
  std::uint32_t block = 0;  // the upper 16 address bits the records carry now
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint32_t address = static_cast<std::uint32_t>(start) + static_cast<std::uint32_t>(i);
    if ((address >> 16) != block) {
      block = address >> 16;
      const std::uint8_t upper[2] = {static_cast<std::uint8_t>(block >> 8),
                                     static_cast<std::uint8_t>(block)};
      record(0, 0x04, upper, 2);
    }
    // A record ends at its block's end: its 16-bit address cannot carry past it.
    const std::size_t count = std::min({kRecordDataBytes, bytes.size() - i,
                                        static_cast<std::size_t>(0x10000 - (address & 0xFFFF))});
    // With 32 bytes from FFF0, the first pass writes 16 at FFF0; the next has address 10000, so an
    // 04 record with 0001 goes out before the other 16 at 0000.
    record(address, 0x00, bytes.data() + i, count);
    i += count;
  }
  record(0, 0x01, nullptr, 0);
}

}  // namespace velda
