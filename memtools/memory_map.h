#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/settings.h"
#include "loaders/address_set.h"
#include "loaders/byte_sink.h"

namespace velda {

// One value per emulator address, for the addresses that have one: what this run last wrote
// there (a watch's baseline), or what a file would leave there (a staged file).
class MemoryMap {
 public:
  bool Has(std::int32_t address) const { return held_.Has(address); }
  // The value held; meaningful only where Has.
  std::uint8_t At(std::int32_t address) const { return bytes_[static_cast<std::size_t>(address)]; }
  void Set(std::int32_t address, std::uint8_t value) {
    held_.Mark(address);
    bytes_[static_cast<std::size_t>(address)] = value;
  }
  // Set of each value in turn, at address upwards, all within 0..1FFFF.
  void SetRun(std::int32_t address, std::span<const std::uint8_t> values) {
    held_.MarkRange(address, static_cast<std::int32_t>(values.size()));
    if (!values.empty())
      std::memcpy(bytes_.data() + static_cast<std::size_t>(address), values.data(), values.size());
  }
  void Forget(std::int32_t address) { held_.Forget(address); }
  void Clear() { held_.Clear(); }
  std::size_t Count() const { return held_.Count(); }

  // Every address held, ascending, with its value.
  template <typename Visit>
  void ForEach(Visit visit) const {
    held_.ForEach([&](std::int32_t address) { visit(address, At(address)); });
  }

 private:
  AddressSet held_;
  std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(kEmulatorSize);
};

// The bytes a load would send, kept instead of sent. A file that writes an address twice
// leaves its later byte there, as in the emulator.
class StagingSink : public ByteSink {
 public:
  explicit StagingSink(MemoryMap& bytes) : bytes_(bytes) {}
  bool Take(std::uint8_t value, std::int32_t address) override {
    bytes_.Set(address, value);
    return true;  // nothing was written, so nothing can read back wrong
  }
  Taken TakeRun(std::span<const std::uint8_t> bytes, std::int32_t address) override {
    bytes_.SetRun(address, bytes);
    return {bytes.size(), false};
  }

 private:
  MemoryMap& bytes_;
};

}  // namespace velda
