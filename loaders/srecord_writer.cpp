#include "loaders/srecord_writer.h"

#include <algorithm>
#include <cstddef>

#include "loaders/record_text.h"

namespace velda {

void EncodeSRecords(std::string& out, int addressSize, std::int32_t start,
                    const std::vector<std::uint8_t>& bytes) {
  RecordText r(out);
  const auto record = [&](char type, std::uint32_t address, int size, const std::uint8_t* data,
                          std::size_t count) {
    r.Start(std::string{'S', type});
    r.Byte(static_cast<unsigned>(size + count + 1));
    r.Address(address, size);
    for (std::size_t i = 0; i < count; ++i) r.Byte(data[i]);
    r.End(~r.Sum() & 0xFF);
  };
  const char dataType = static_cast<char>('0' + addressSize - 1);  // S1 S2 S3
  const char endType = static_cast<char>('0' + 11 - addressSize);  // S9 S8 S7
  record('0', 0, 2, nullptr, 0);
  std::uint32_t records = 0;
  for (std::size_t i = 0; i < bytes.size(); i += kRecordDataBytes) {
    const std::size_t count = std::min(kRecordDataBytes, bytes.size() - i);
    record(dataType, static_cast<std::uint32_t>(start) + static_cast<std::uint32_t>(i),
           addressSize, bytes.data() + i, count);
    ++records;
  }
  // 128 KB make 4096 records: S5's 16-bit count always holds them; S6 is for more.
  if (records <= 0xFFFF)
    record('5', records, 2, nullptr, 0);
  else
    record('6', records, 3, nullptr, 0);
  record(endType, 0, addressSize, nullptr, 0);
}

}  // namespace velda
