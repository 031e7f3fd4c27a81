#pragma once
#include <cstdint>
#include <vector>

#include "link/link.h"
#include "loaders/loaders.h"
#include "memtools/reload.h"
#include "screen/text_screen.h"

namespace velda {

// --compare: a load that reads back instead of writing. The loaders hand it every byte with
// its address; where the file places an address twice the later byte counts, as it would in
// the emulator after a load.
class CompareTarget : public ByteSink {
 public:
  bool Take(std::uint8_t value, std::int32_t address) override;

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
};

// " NNNNN bytes differ" (hex) and the first differences, "1C3F0  file A5  emulator FF", or
// " Identical".
void ShowCompareResult(TextScreen& screen, const CompareTarget::Result& result);

// The end of a compare run: after a load whose file opened, the read-back and its report.
// The exit status is the load's, except that differences give 255, which only an open error
// comes before.
int FinishCompare(const CompareTarget& target, Link& link, TextScreen& screen,
                  const LoadOutcome& outcome);

}  // namespace velda
