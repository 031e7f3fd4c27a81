#include "os/text_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velda {

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kCtrlZ = 26;

// Where the text of a line stops: a line end, or the Ctrl-Z that ends the file.
bool EndsText(std::uint8_t c) { return c == kCr || c == kLf || c == kCtrlZ; }

// The first CR, LF or Ctrl-Z in [begin, end), or end: sixteen bytes at a time in SSE2 (the
// x86-64 baseline), then eight at a time (a byte equal to c gives a zero byte in w ^ c..c, which
// the borrow trick finds), the last few one by one.
template <typename It>
It FindTextEnd(It begin, It end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr)), lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i ctrlZ = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  while (end - begin >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&*begin));
    const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, cr), _mm_cmpeq_epi8(x, lf)),
                                      _mm_cmpeq_epi8(x, ctrlZ));
    if (const auto found = static_cast<unsigned>(_mm_movemask_epi8(ends)); found != 0)
      return begin + std::countr_zero(found);
    begin += 16;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const auto hasByte = [](std::uint64_t w, std::uint8_t c) {
    const std::uint64_t x = w ^ (kOnes * c);
    return (x - kOnes) & ~x & kHigh;
  };
  while (end - begin >= 8) {
    std::uint64_t w;
    std::memcpy(&w, &*begin, sizeof w);
    if (hasByte(w, kCr) | hasByte(w, kLf) | hasByte(w, kCtrlZ)) break;
    begin += 8;
  }
  return std::find_if(begin, end, EndsText);
}

}  // namespace

bool TextReader::More() {
  if (pos_ == len_) {
    if (ended_) return false;
    pos_ = 0;
    len_ = file_.ReadBlock(buffer_.data(), buffer_.size());
    if (len_ == 0) {
      ended_ = true;
      return false;
    }
  }
  if (buffer_[pos_] == kCtrlZ) {
    // Nothing after Ctrl-Z belongs to the file.
    ended_ = true;
    pos_ = len_;
    return false;
  }
  return true;
}

// The rest of the line end the last line stopped at, which may reach into the next block.
void TextReader::EndOfLine() {
  if (std::exchange(afterLf_, false)) {
    if (More() && buffer_[pos_] == kCr) ++pos_;
    return;
  }
  if (!std::exchange(afterCr_, false)) return;
  std::size_t crs = 0;
  while (More() && buffer_[pos_] == kCr) {
    ++pos_;
    ++crs;
  }
  if (More() && buffer_[pos_] == kLf)
    ++pos_;  // CR ... CR LF: all one line end
  else
    owedEmpty_ = crs;  // each further CR ended an empty line
}

// What is left of a line cut at maxLength_, up to its line end.
void TextReader::PassOverRestOfLine() {
  while (More()) {
    const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(pos_);
    const auto end = buffer_.begin() + static_cast<std::ptrdiff_t>(len_);
    const auto stop = FindTextEnd(begin, end);
    pos_ = static_cast<std::size_t>(stop - buffer_.begin());
    if (stop == end || *stop == kCtrlZ) continue;
    ++pos_;
    (*stop == kCr ? afterCr_ : afterLf_) = true;
    return;
  }
}

bool TextReader::ReadLine(std::string& line) {
  line.clear();
  if (std::exchange(tooLong_, false)) PassOverRestOfLine();
  EndOfLine();
  if (owedEmpty_ > 0) {
    --owedEmpty_;
    return true;
  }
  while (More()) {
    const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(pos_);
    const auto end = buffer_.begin() + static_cast<std::ptrdiff_t>(len_);
    const auto stop = FindTextEnd(begin, end);
    const std::size_t room = maxLength_ - line.size();
    if (static_cast<std::size_t>(stop - begin) > room) {
      // Past the limit: one character more than it allows says so, and reading stops here.
      line.append(reinterpret_cast<const char*>(buffer_.data() + pos_), room + 1);
      pos_ += room + 1;
      tooLong_ = true;
      return true;
    }
    // As characters: a range of bytes would go through a temporary string first.
    line.append(reinterpret_cast<const char*>(buffer_.data() + pos_), static_cast<std::size_t>(stop - begin));
    pos_ = static_cast<std::size_t>(stop - buffer_.begin());
    if (stop == end || *stop == kCtrlZ) continue;  // More() reads on, or sees the Ctrl-Z
    ++pos_;
    (*stop == kCr ? afterCr_ : afterLf_) = true;
    return true;
  }
  // The end of the file ends the last line; a line cut by Ctrl-Z still counts.
  return !line.empty();
}

}  // namespace velda
