#include "memtools/compare.h"

namespace velda {

CompareTarget::Result CompareTarget::CompareWith(Link& link) const {
  Result result;
  placed_.ForEach([&](std::int32_t address, std::uint8_t value) {
    std::uint8_t back = 0;
    link.EmuReadByte(back, address);
    if (back == value) return;
    ++result.differ;
    if (result.first.size() < kShown) result.first.push_back({address, value, back});
  });
  return result;
}

}  // namespace velda
