#pragma once
// The frame matcher: whether a span of steps is exactly one of the link's frames, and the bits
// it carries. The link drives every write and every read with one fixed sequence in which only
// some data values differ: its templates (link/sequences.h) are the frames recognised here.
// Private to the device, for the one translation unit of the bulk path. Its tables are plain
// constexpr, each translation unit's own: made inline variables, they changed how GCC gave the
// vector matcher its registers.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/parallel_port.h"
#include "device/emulator_device.h"
#include "device/step_decoder.h"
#include "device/wiring.h"
#include "link/sequences.h"

namespace velda::device {

// A template as the matcher takes it.
template <std::size_t N>
struct FramePattern {
  std::array<PortStep, N> steps{};          // the values the pattern fixes
  std::array<std::uint8_t, N> fixed{};      // which value bits it fixes
  std::array<std::uint16_t, N> data{};      // positions of the data writes
  std::size_t dataCount = 0;
};

// Every bit of every step but those the byte and the address fill in: the link's frames exactly.
// A frame with unwired bits set, or other delay values, means the same at the pins and goes
// through the step decoder; so the matcher compares most of a frame without a mask.
template <std::size_t N>
constexpr FramePattern<N> PatternOf(const SequenceTemplate<N>& t) {
  FramePattern<N> f;
  for (std::size_t i = 0; i < N; ++i) {
    const PortStep& step = t.steps[i];
    const auto mask = static_cast<std::uint8_t>(~t.varies[i]);
    if (step.op == PortOp::WriteData) f.data[f.dataCount++] = static_cast<std::uint16_t>(i);
    f.steps[i] = PortStep{step.op, static_cast<std::uint8_t>(step.value & mask)};
    f.fixed[i] = mask;
  }
  return f;
}

constexpr FramePattern<kWriteSequenceSteps> kWriteFrame = PatternOf(kWriteTemplate);
constexpr FramePattern<kReadSequenceSteps> kReadFrame = PatternOf(kReadTemplate);

// The pattern as masked 64-bit words of four steps: every bit but the varying ones fixed.
template <std::size_t N>
struct FrameMask {
  static constexpr std::size_t kWords = (N + 3) / 4;
  std::array<std::uint64_t, kWords> mask{}, bits{};
};

template <std::size_t N>
constexpr FrameMask<N> MakeMask(const FramePattern<N>& f) {
  FrameMask<N> m;
  for (std::size_t i = 0; i < N; ++i) {
    const unsigned shift = 16 * (i % 4);
    const std::uint64_t valueMask = f.fixed[i];
    m.mask[i / 4] |= (0xFFull | valueMask << 8) << shift;
    m.bits[i / 4] |= (static_cast<std::uint64_t>(f.steps[i].op) |
                      static_cast<std::uint64_t>(f.steps[i].value) << 8) << shift;
  }
  return m;
}

constexpr FrameMask<kWriteSequenceSteps> kWriteMask = MakeMask(kWriteFrame);
constexpr FrameMask<kReadSequenceSteps> kReadMask = MakeMask(kReadFrame);

constexpr bool kFramesUsable = std::endian::native == std::endian::little &&
                               sizeof(PortStep) == 2 && offsetof(PortStep, op) == 0 &&
                               offsetof(PortStep, value) == 1;

template <std::size_t N>
inline bool Matches(const PortStep* p, const FrameMask<N>& m) {
  std::uint64_t diff = 0;
  constexpr std::size_t kFull = N / 4;
  for (std::size_t i = 0; i < kFull; ++i) {
    std::uint64_t w;
    std::memcpy(&w, p + 4 * i, sizeof w);
    diff |= (w & m.mask[i]) ^ m.bits[i];
  }
  if constexpr (N % 4 != 0) {
    std::uint64_t w = 0;
    std::memcpy(&w, p + 4 * kFull, 2 * (N % 4));
    diff |= (w & m.mask[kFull]) ^ m.bits[kFull];
  }
  return diff == 0;
}

inline std::uint64_t DataAt(const PortStep* p, std::size_t i) { return (p[i].value ^ kDataInvert) & 3; }

// What the bulk code takes from a matched frame: the pairs of the main shift's 24 clocks, the
// serial bits they carry (M, L, value: the complement of their D0, first clock in bit 23) and
// the first upper clock's pair (the later upper clocks are fixed by the pattern).
struct FrameBits {
  std::uint64_t mainPairs;
  std::uint32_t serial;
  std::uint64_t upperFirst;
};

// The D1:D0 pairs of one shift's 24 clocks, from the data writes data[first..first+23].
template <const auto& kFrame>
inline std::uint64_t ShiftPairs(const PortStep* p, std::size_t first) {
  std::uint64_t pairs = 0;
#pragma GCC unroll 24
  for (std::size_t k = 0; k < kClocksPerShift; ++k) {
    pairs |= DataAt(p, kFrame.data[first + k]) << (2 * (kClocksPerShift - 1 - k));
  }
  return pairs;
}

// The portable matcher: 64-bit words of four steps.
template <const auto& kFrame, const auto& kMask>
inline bool PortableFrame(const PortStep* p, FrameBits& out) {
  if (!Matches(p, kMask)) return false;
  out.mainPairs = ShiftPairs<kFrame>(p, 0);
  out.serial = ~D0Bits(out.mainPairs) & 0xFFFFFF;
  out.upperFirst = DataAt(p, kFrame.data[kClocksPerShift]);
  return true;
}

// The vector matcher: SSE2, the x86-64 baseline, so every such machine runs it without a CPU
// check. The frame is matched in 16-byte pieces (the last one overlapping the one before when
// the frame is not a whole number of them); the link writes its sequences in the same pieces
// from 16-byte boundaries, so these loads are forwarded from its stores. Wider vectors were
// slower for that reason: 16-byte stores do not forward to a 32-byte load.
//
// A piece XOR the pattern is zero where the frame matches; only pieces with bits the link fills
// in need a mask as well. The main shift is three groups of eight clocks, 40 steps from a
// 16-byte boundary each. Their eight D0 writes fall on eight different 2-byte lanes of the
// group's five pieces, and at the same place every other piece of the group holds a bit the
// pattern fixes; so in a matching frame the five XORs ORed together hold the group's eight D0
// bits in lane order, and one movemask gives them. Tables turn those into the shift register's
// pairs and the serial byte.
constexpr std::size_t kGroupClocks = 8, kGroupSteps = 40, kGroupPieces = kGroupSteps * 2 / 16;
constexpr std::size_t kGroups = kClocksPerShift / kGroupClocks;

constexpr std::size_t LaneOf(std::size_t clock) { return (clock * 5) % 8; }

template <std::size_t N>
constexpr bool GroupsInPieces(const FramePattern<N>& f) {
  if (kDataInvert != 0 || kD0Line != 1) return false;  // D0 is value bit 0 as sent
  for (std::size_t k = 0; k < kClocksPerShift; ++k) {
    if (f.data[k] != 5 * k) return false;  // a main clock is five steps, its data first
    // D0 is free, D1 fixed low (but at the first clock, where it is address bit 16): the later
    // 23 clocks' D1 is what the transfer pulse asks for, so every matched frame latches.
    if ((f.fixed[f.data[k]] & (kD0Line | kD1Line)) != (k == 0 ? 0 : kD1Line)) return false;
    if ((f.steps[f.data[k]].value & kD1Line) != 0) return false;
  }
  for (std::size_t j = 0; j < kGroupClocks; ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      if (LaneOf(i) == LaneOf(j)) return false;
    }
  }
  return 2 * N >= kGroups * kGroupSteps * 2 + 16;
}
static_assert(GroupsInPieces(kWriteFrame) && GroupsInPieces(kReadFrame),
              "the link's main shift no longer lies in whole 16-byte pieces as the vector matcher assumes");

constexpr std::array<std::uint16_t, 256> MakeLanePairs() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned m = 0; m < 256; ++m) {
    for (std::size_t j = 0; j < kGroupClocks; ++j) {
      t[m] = static_cast<std::uint16_t>(t[m] | ((m >> LaneOf(j)) & 1) << (2 * (kGroupClocks - 1 - j)));
    }
  }
  return t;
}
constexpr std::array<std::uint16_t, 256> kLanePairs = MakeLanePairs();

// The serial byte a group carries: the complement of its D0 bits, first clock the MSB.
constexpr std::array<std::uint8_t, 256> MakeLaneSerial() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned d0 = 0;
    for (std::size_t j = 0; j < kGroupClocks; ++j) d0 |= ((m >> LaneOf(j)) & 1) << (kGroupClocks - 1 - j);
    t[m] = static_cast<std::uint8_t>(~d0);
  }
  return t;
}
constexpr std::array<std::uint8_t, 256> kLaneSerial = MakeLaneSerial();
static_assert(~D0Bits(std::uint64_t{kLanePairs[0x5A]} << 32 | std::uint64_t{kLanePairs[0x0F]} << 16 |
                      kLanePairs[0xC3]) == (0xFF000000u | kLaneSerial[0x5A] << 16 |
                                            kLaneSerial[0x0F] << 8 | kLaneSerial[0xC3]));

template <std::size_t N>
struct VectorMask {
  static constexpr std::size_t kBytes = 2 * N;
  static constexpr std::size_t kPieces = (kBytes + 15) / 16;
  static constexpr std::size_t Start(std::size_t i) { return 16 * i + 16 <= kBytes ? 16 * i : kBytes - 16; }
  alignas(16) std::array<std::array<std::uint8_t, 16>, kPieces> mask{};
  alignas(16) std::array<std::array<std::uint8_t, 16>, kPieces> bits{};
  // Whether piece i holds bits the link fills in.
  constexpr bool Masked(std::size_t i) const {
    for (std::uint8_t b : mask[i]) {
      if (b != 0xFF) return true;
    }
    return false;
  }
};

template <std::size_t N>
constexpr VectorMask<N> MakeVectorMask(const FramePattern<N>& f) {
  VectorMask<N> m;
  for (std::size_t i = 0; i < m.kPieces; ++i) {
    for (std::size_t j = 0; j < 16; ++j) {
      const std::size_t byte = VectorMask<N>::Start(i) + j, step = byte / 2;
      const bool op = byte % 2 == offsetof(PortStep, op);
      m.mask[i][j] = op ? 0xFF : f.fixed[step];
      m.bits[i][j] = op ? static_cast<std::uint8_t>(f.steps[step].op) : f.steps[step].value;
    }
  }
  return m;
}

// Only the main shift's pieces and the one of the first upper clock carry what the link fills in.
template <std::size_t N>
constexpr std::size_t MaskedPieces(const VectorMask<N>& m) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < m.kPieces; ++i) n += m.Masked(i);
  return n;
}

#if defined(__SSE2__)
constexpr VectorMask<kWriteSequenceSteps> kWriteVectors = MakeVectorMask(kWriteFrame);
constexpr VectorMask<kReadSequenceSteps> kReadVectors = MakeVectorMask(kReadFrame);
static_assert(MaskedPieces(kWriteVectors) == kGroups * kGroupPieces + 1 &&
              MaskedPieces(kReadVectors) == kGroups * kGroupPieces + 1);

// Piece I: its XOR with the pattern into the group it belongs to, and what the pattern fixes of
// it into diff.
template <const auto& kVectors, std::size_t I>
[[gnu::always_inline]] inline void MatchPiece(const char* bytes, __m128i& diff, __m128i* group) {
  using M = std::remove_cvref_t<decltype(kVectors)>;
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + M::Start(I)));
  const __m128i t = _mm_xor_si128(x, _mm_load_si128(reinterpret_cast<const __m128i*>(kVectors.bits[I].data())));
  if constexpr (I < kGroups * kGroupPieces) {
    __m128i& g = group[I / kGroupPieces];
    g = _mm_or_si128(g, t);
    if constexpr (I % kGroupPieces == kGroupPieces - 1) __asm__("" : "+x"(g));
  }
  if constexpr (kVectors.Masked(I)) {
    diff = _mm_or_si128(diff, _mm_and_si128(t, _mm_load_si128(reinterpret_cast<const __m128i*>(kVectors.mask[I].data()))));
  } else {
    diff = _mm_or_si128(diff, t);
  }
  // Each piece is done with here: left to the compiler, the XORs are kept for later (the
  // groups after the match, the masks after the rest) and spilled.
  __asm__("" : "+x"(diff));
}

template <const auto& kVectors, std::size_t... I>
[[gnu::always_inline]] inline void MatchPieces(const char* bytes, __m128i& diff, __m128i* group,
                                               std::index_sequence<I...>) {
  (MatchPiece<kVectors, I>(bytes, diff, group), ...);
}

template <const auto& kFrame, const auto& kVectors>
[[gnu::always_inline]] inline bool VectorFrame(const PortStep* p, FrameBits& out) {
  using M = std::remove_cvref_t<decltype(kVectors)>;
  const auto* bytes = reinterpret_cast<const char*>(p);
  __m128i diff = _mm_setzero_si128();
  __m128i group[kGroups] = {diff, diff, diff};
  MatchPieces<kVectors>(bytes, diff, group, std::make_index_sequence<M::kPieces>{});
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) != 0xFFFF) return false;
  // Each lane's value byte down to its low byte, packed, and bit 0 up to bit 7 for the movemask.
  const __m128i g01 = _mm_packus_epi16(_mm_srli_epi16(group[0], 8), _mm_srli_epi16(group[1], 8));
  const __m128i g2 = _mm_packus_epi16(_mm_srli_epi16(group[2], 8), _mm_setzero_si128());
  const auto m01 = static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(g01, 7)));
  const auto m2 = static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(g2, 7))) & 0xFF;
  const unsigned m0 = m01 & 0xFF, m1 = m01 >> 8;
  const std::uint64_t firstD1 = DataAt(p, kFrame.data[0]) & 2;
  out.mainPairs = std::uint64_t{kLanePairs[m0]} << 32 | std::uint64_t{kLanePairs[m1]} << 16 | kLanePairs[m2] |
                  firstD1 << kFirstD0;
  out.serial = static_cast<std::uint32_t>(kLaneSerial[m0]) << 16 | static_cast<std::uint32_t>(kLaneSerial[m1]) << 8 |
               kLaneSerial[m2];
  out.upperFirst = DataAt(p, kFrame.data[kClocksPerShift]);
  return true;
}
#endif

}  // namespace velda::device
