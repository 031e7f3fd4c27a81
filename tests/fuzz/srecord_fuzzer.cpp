// The S-record decoder, line by line, against the reference reading of decoder_check.h.
//
// Input: a flag byte (bit 0: give each line its right checksum first; bits 1-2: the kind of
// offset, see OffsetOf), a 32-bit offset word (little-endian), then the lines, split at LF.
#include <cstddef>
#include <cstdint>
#include <string>

#include "decoder_check.h"
#include "loaders/srecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velda::fuzz;
  InputReader in({data, size});
  const std::uint8_t flags = in.Byte();
  const std::int32_t offset = OffsetOf(flags >> 1, in.Word32());
  const std::string_view text = AsText(in.Rest());

  velda::SRecordDecoder decoder(offset);
  RefSRecord reference(offset);
  std::uint32_t number = 0;
  for (std::size_t begin = 0; begin <= text.size();) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(begin, end - begin));
    begin = end + 1;
    ++number;
    if (line.empty()) continue;  // the loader hands over non-empty lines only
    if (flags & 1) RepairSRecord(line.data(), line.size());
    const RefRecord want = reference.Line(line, number);
    CheckSame(decoder.Decode(line, number), want);
  }
  return 0;
}
