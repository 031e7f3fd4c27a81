#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/link.h"
#include "loaders/byte_sink.h"
#include "memtools/memory_map.h"

namespace velda {

// --compare: a load that reads back instead of writing. The load's sink keeps every byte with
// its address, nothing is written; where the file places an address twice the later byte
// counts, as it would in the emulator after a load.
class CompareTarget {
 public:
  ByteSink& Sink() { return sink_; }

  struct Difference {
    std::int32_t address;
    std::uint8_t file, emulator;
  };
  static constexpr std::size_t kShown = 16;
  struct Result {
    std::uint32_t differ = 0;
    std::vector<Difference> first;  // the first kShown, in address order
  };
  // Reads each address the file placed, once, in ascending order; nothing is written.
  Result CompareWith(Link& link) const;

 private:
  MemoryMap placed_;  // the last byte the file gives each address
  StagingSink sink_{placed_};
};

}  // namespace velda
