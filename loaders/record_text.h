#pragma once
// What the record writers share: a record's text in upper-case hex digits, as the tools of the
// field write them, its bytes summed for the checksum as they go out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velda {

// The data bytes a written record carries.
inline constexpr std::size_t kRecordDataBytes = 32;

class RecordText {
 public:
  explicit RecordText(std::string& out) : out_(out) {}
  void Start(std::string_view mark) {
    out_ += mark;
    sum_ = 0;
  }
  void Byte(unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    value &= 0xFF;
    out_ += kDigits[value >> 4];
    out_ += kDigits[value & 15];
    sum_ += value;
  }
  // The address bytes, most significant first.
  void Address(std::uint32_t address, int size) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) Byte(address >> shift);
  }
  unsigned Sum() const { return sum_; }
  void End(unsigned checksum) {
    Byte(checksum);
    out_ += '\n';
  }

 private:
  std::string& out_;
  unsigned sum_ = 0;
};

}  // namespace velda
