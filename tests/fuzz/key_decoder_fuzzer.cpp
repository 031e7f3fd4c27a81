// The key decoder under a stream of keys: known keys in the forms terminals send them (each must
// give its PC code), typed text, and raw bytes (anything may come of them, but only whole PC
// codes, and the decoder must be ready for the next key after the Esc delay). A second decoder
// gets the same bytes at the same times with an extra Tick between every two bytes and its keys
// taken one by one: it must give the same keys.
//
// Input: tokens, each a header byte (bits 0-1 the kind, bits 2-7 a gap in ms between the
// token's bytes) and its bytes: kind 0 a known key (one byte: which), kind 1 typed text (a
// length byte, then one byte per character), kinds 2 and 3 raw bytes (a length byte, then the
// bytes). Every token is followed by a pause of the Esc delay.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "screen/keys.h"
#include "terminal/key_decoder.h"

namespace {

using namespace velda;
using Codes = std::vector<int>;

struct KnownKey {
  std::string_view bytes;
  Codes codes;
};

// What a PC keyboard gives for the keys a terminal sends these sequences for.
const std::vector<KnownKey>& KnownKeys() {
  static const std::vector<KnownKey> keys = {
      {"\x1b[A", {0, kUp}}, {"\x1b[B", {0, kDown}}, {"\x1b[C", {0, kRight}}, {"\x1b[D", {0, kLeft}},
      {"\x1bOA", {0, kUp}}, {"\x1bOB", {0, kDown}}, {"\x1bOC", {0, kRight}}, {"\x1bOD", {0, kLeft}},
      {"\x1b[H", {0, kHome}}, {"\x1b[F", {0, kEnd}}, {"\x1bOH", {0, kHome}}, {"\x1bOF", {0, kEnd}},
      {"\x1b[1~", {0, kHome}}, {"\x1b[4~", {0, kEnd}}, {"\x1b[7~", {0, kHome}},
      {"\x1b[8~", {0, kEnd}}, {"\x1b[2~", {0, kInsert}}, {"\x1b[3~", {0, kDelete}},
      {"\x1b[5~", {0, kPgUp}}, {"\x1b[6~", {0, kPgDn}}, {"\x1b[1;5H", {0, kCtrlHome}},
      {"\x1b[1;5F", {0, kCtrlEnd}}, {"\x1b[7^", {0, kCtrlHome}}, {"\x1b[8^", {0, kCtrlEnd}},
      {"\x1b[1;5~", {0, kCtrlHome}}, {"\x1b[4;5~", {0, kCtrlEnd}}, {"\x1b[1;2A", {0, kUp}},
      {"\x1b[1;5C", {0, kRight}}, {"\x1b[1;3D", {0, kLeft}}, {"\x1b[5;5~", {0, kPgUp}},
      {"\x1b[a", {0, kUp}}, {"\x1bOa", {0, kUp}}, {"\x1b" "a", {0, kAltA}},
      {"\x1b" "A", {0, kAltA}}, {"\x1bOP", {0, kF1}}, {"\x1bOQ", {0, kF1 + 1}},
      {"\x1bOR", {0, kF1 + 2}}, {"\x1bOS", {0, kF1 + 3}}, {"\x1b[11~", {0, kF1}},
      {"\x1b[12~", {0, kF1 + 1}}, {"\x1b[13~", {0, kF1 + 2}}, {"\x1b[14~", {0, kF1 + 3}},
      {"\x1b[15~", {0, kF1 + 4}}, {"\x1b[17~", {0, kF1 + 5}}, {"\x1b[18~", {0, kF1 + 6}},
      {"\x1b[19~", {0, kF1 + 7}}, {"\x1b[20~", {0, kF1 + 8}}, {"\x1b[21~", {0, kF1 + 9}},
      {"\x1b[23~", {0, kF11}}, {"\x1b[24~", {0, kF12}}, {"\x1b[[A", {0, kF1}},
      {"\x1b[[B", {0, kF1 + 1}}, {"\x1b[[C", {0, kF1 + 2}}, {"\x1b[[D", {0, kF1 + 3}},
      {"\x1b[[E", {0, kF1 + 4}}, {"\x1bOM", {kEnter}}, {"\x1bOj", {'*'}}, {"\x1bOy", {'9'}},
      {"\x1bOX", {'='}}, {"\r", {kEnter}}, {"\n", {kEnter}}, {"\r\n", {kEnter}},
      {"\r\r", {kEnter, kEnter}}, {"\x7f", {kBackspace}}, {"\x08", {kBackspace}}, {"\t", {kTab}},
      {"\x03", {3}}, {"\x1a", {26}}, {"\x1c", {28}}, {std::string_view("\0", 1), {}},
      {"\x1b", {kEsc}}, {"\x1b\x1b", {kEsc, kEsc}}, {"\x1bx", {}}, {"\x1b\xc3\xa9", {}},
      {"\x1b[99~", {}}, {"\x1b[?1;2c", {}}, {"\xc3\xa9", {0x82}}, {"\xc3\xbc", {0x81}},
      {"\xe2\x95\x94", {0xC9}}, {"\xc2\xa0", {0xFF}}, {"\xe2\x82\xac", {}},
      {"\xf0\x9f\x98\x80", {}},
      // Alt+A as xterm sends it: the letter with its eighth bit set, alone or in UTF-8; "á"
      // is read here as text.
      {"\xe1", {0, kAltA}}, {"\xc1", {0, kAltA}}, {"\xc3\x81", {0, kAltA}},
      {"\xc3\xa1", {0xA0}},
  };
  return keys;
}

bool IsScanCode(int code) {
  switch (code) {
    case 30: case 71: case 72: case 73: case 75: case 77: case 79: case 80: case 81: case 82:
    case 83: case 117: case 119: case 133: case 134:
      return true;
    default:
      return code >= 59 && code <= 68;
  }
}

Codes Drain(KeyDecoder& decoder) {
  Codes codes;
  while (decoder.HasKey()) codes.push_back(decoder.NextKey());
  FUZZ_CHECK(decoder.NextKey() == -1);
  return codes;
}

// Whole PC codes only: characters 1..255, or 0 and a scan code. How many keys they are.
std::size_t CheckCodes(const Codes& codes) {
  std::size_t keys = 0;
  for (std::size_t i = 0; i < codes.size(); ++i, ++keys) {
    FUZZ_CHECK(codes[i] >= 0 && codes[i] <= 255);
    if (codes[i] == 0) {
      FUZZ_CHECK(i + 1 < codes.size() && IsScanCode(codes[i + 1]));
      ++i;
    }
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace std::chrono_literals;
  velda::fuzz::InputReader in({data, size});
  KeyDecoder decoder, shadow;
  Codes shadowCodes;
  KeyDecoder::Clock::time_point now{};
  now += 1h;  // far from the clock's zero: no "long ago" arithmetic at the start

  // The shadow: a Tick between two bytes changes nothing; keys taken at once.
  KeyDecoder::Clock::time_point last = now;
  const auto feed = [&](std::uint8_t byte) {
    shadow.Tick(last + (now - last) / 2);
    last = now;
    shadow.Feed(byte, now);
    while (shadow.HasKey()) shadowCodes.push_back(shadow.NextKey());
    decoder.Feed(byte, now);
  };

  Codes all;
  while (!in.Empty()) {
    const std::uint8_t header = in.Byte();
    const auto gap = std::chrono::milliseconds(header >> 2);
    std::vector<std::uint8_t> bytes;
    bool known = true;
    Codes want;
    switch (header & 3) {
      case 0: {
        const KnownKey& key = KnownKeys()[in.Byte() % KnownKeys().size()];
        bytes.assign(key.bytes.begin(), key.bytes.end());
        want = key.codes;
        break;
      }
      case 1:
        for (int n = in.Byte() % 8 + 1; n > 0; --n) {
          const auto c = static_cast<std::uint8_t>(0x20 + in.Byte() % 95);
          bytes.push_back(c);
          want.push_back(c);
        }
        break;
      default: {
        known = false;
        const auto raw = in.Take(in.Byte() % 24);
        bytes.assign(raw.begin(), raw.end());
        break;
      }
    }
    for (std::size_t k = 0; k < bytes.size(); ++k) {
      // A known key's bytes come closer together than the Esc delay, as a terminal sends them.
      if (k > 0) now += known ? gap % KeyDecoder::kEscDelay.count() : gap;
      feed(bytes[k]);
    }
    // The pause after the token: whatever was begun is over.
    now += KeyDecoder::kEscDelay;
    decoder.Tick(now);
    shadow.Tick(now);
    while (shadow.HasKey()) shadowCodes.push_back(shadow.NextKey());
    FUZZ_CHECK(!decoder.Deadline().has_value());
    FUZZ_CHECK(!shadow.Deadline().has_value());

    const Codes codes = Drain(decoder);
    // No byte is more than one key (xterm's Alt+A, E1, is one byte).
    FUZZ_CHECK(CheckCodes(codes) <= bytes.size());
    if (known) FUZZ_CHECK(codes == want);
    all.insert(all.end(), codes.begin(), codes.end());
    FUZZ_CHECK(shadowCodes == all);
  }
  return 0;
}
