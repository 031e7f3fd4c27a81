// The S-record decoder, line by line, against the reference reading of decoder_check.h (the
// input's layout is FuzzDecoderLines').
#include <cstddef>
#include <cstdint>

#include "decoder_check.h"
#include "loaders/srecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velda::fuzz;
  return FuzzDecoderLines<velda::SRecordDecoder, RefSRecord>(data, size, RepairSRecord);
}
