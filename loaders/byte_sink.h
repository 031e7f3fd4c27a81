#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "link/link.h"

namespace velda {

// What a sink did with a run of bytes: how many it took, from the first on, and whether the
// last of them read back different; then the rest was not taken, and the load stops there.
struct Taken {
  std::size_t count = 0;
  bool mismatch = false;
};

// Where a load's data bytes go, each at an address of 0..1FFFF: to the link (LinkSink, what a
// load takes unless told otherwise), or to a caller that wants to see them on their way (a
// watch records what reached the emulator) or to keep them instead (a reload stages a file, a
// compare reads back what the file places).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // One data byte; false when it read back different (it was written all the same).
  virtual bool Take(std::uint8_t value, std::int32_t address) = 0;
  // bytes for address upwards, all within 0..1FFFF: Take of each in turn up to the first that
  // reads back different. A sink with a faster way for a whole run has its own.
  virtual Taken TakeRun(std::span<const std::uint8_t> bytes, std::int32_t address);
};

// The link, each byte read back at once from the same address when verify is on.
class LinkSink final : public ByteSink {
 public:
  LinkSink(Link& link, bool verify) : link_(link), verify_(verify) {}
  bool Take(std::uint8_t value, std::int32_t address) override;
  // Without verify, the whole run in one call to the link.
  Taken TakeRun(std::span<const std::uint8_t> bytes, std::int32_t address) override;

 private:
  bool WriteAndCompare(std::uint8_t value, std::int32_t address);

  Link& link_;
  bool verify_;
};

}  // namespace velda
