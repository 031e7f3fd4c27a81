#include "device/emulator_device.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "device/step_decoder.h"
#include "device/wiring.h"
#include "link/sequences.h"

namespace velda {
namespace device {
namespace {

// ---------------------------------------------------------------------------------------------
// Whole frames. The link drives every write and every read with one fixed sequence in which only
// some data values differ: its templates (link/sequences.h) are the frames recognised here. When
// a span is exactly such a frame, whatever lines it starts from, Execute takes the frame's
// transitions in bulk: the data of the clocks go into the shift registers at once, and the pulses
// go through SlowAction as in the step decoder. Each template is run through the transition table
// at compile time and must decode to the events the bulk code implements; any other span is
// decoded step by step.
constexpr std::uint8_t kIdleLines = 0x08;  // what every frame leaves on the control lines

// A template as the bulk path matches it.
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

// What the step decoder does with a frame, in order: data writes, Busy samples, and the action
// of every control write that moves a line. Delays and control writes that move nothing leave
// the state alone (a pending half pulse too) and are not events.
constexpr std::uint8_t kDataEvent = 0x20, kSampleEvent = 0x21;

struct Events {
  std::array<std::uint8_t, 192> list{};
  std::size_t size = 0;
  constexpr void Add(std::uint8_t event) { list[size++] = event; }
  constexpr bool operator==(const Events&) const = default;
};

template <std::size_t N>
constexpr Events EventsOf(const FramePattern<N>& f) {
  Events events;
  std::uint8_t control = kIdleLines;
  for (std::size_t i = 0; i < N; ++i) {
    switch (f.steps[i].op) {
      case PortOp::WriteData:
        events.Add(kDataEvent);
        break;
      case PortOp::ReadStatus:
        events.Add(kSampleEvent);
        break;
      case PortOp::WriteControl:
        if ((f.fixed[i] & 0x0F) != 0x0F) {  // a control value the link varies: no fixed transition
          events.Add(kStray);
        } else if (const std::uint8_t action = kTransitions[control << 4 | f.steps[i].value]; action != kIdle) {
          events.Add(action);
        }
        control = f.steps[i].value;
        break;
      case PortOp::Delay:
        break;
    }
  }
  if (control != kIdleLines) events.Add(kStray);
  return events;
}

// The events AddressInBulk, WriteInBulk and ReadInBulk stand for.
constexpr Events AddressEvents() {
  Events e;
  for (std::uint32_t k = 0; k < kClocksPerShift; ++k) {
    e.Add(kDataEvent);
    e.Add(kLinesMoved);
    e.Add(kMainClock);
  }
  e.Add(kAutoFdDown);
  e.Add(kTransfer);
  for (std::uint32_t k = 0; k < kClocksPerShift; ++k) {
    e.Add(kDataEvent);
    e.Add(kLinesMoved);
    e.Add(kUpperClock);
  }
  return e;
}

constexpr Events WriteEvents() {
  Events e = AddressEvents();
  e.Add(kCloseBegin);
  e.Add(kCommit);
  return e;
}

constexpr std::size_t kTurnAroundData = 3;

constexpr Events ReadEvents() {
  Events e = AddressEvents();
  for (std::size_t k = 0; k < kTurnAroundData; ++k) e.Add(kDataEvent);
  e.Add(kTurnBegin);
  e.Add(kTurnAround);
  for (int bit = 0; bit < 8; ++bit) {  // each sample, then the clock to the next bit
    e.Add(kSampleEvent);
    if (bit > 0) e.Add(kLinesMoved);
    e.Add(kReadClock);
  }
  e.Add(kLinesMoved);
  return e;
}

static_assert(EventsOf(kWriteFrame) == WriteEvents(),
              "the link's write sequence no longer decodes as WriteInBulk assumes");
static_assert(EventsOf(kReadFrame) == ReadEvents(),
              "the link's read sequence no longer decodes as ReadInBulk assumes");

// A frame decodes the same from whatever lines were left before it, so the bulk path does not
// ask. Its first access sets the data lines before any clock, and from no control value is its
// first control write an action that lasts: nothing, a clock going low or a stray edge. The end
// of that first clock then begins the frame, or continues the run of a cut-off operation's main
// clocks, which takes the same last 24 clocks at the transfer; in a run, nothing else of the
// state differs from a frame's start.
template <std::size_t N>
constexpr bool StartsFromAnyLines(const FramePattern<N>& f) {
  if (f.steps[0].op != PortOp::WriteData || f.steps[1].op != PortOp::WriteControl ||
      (f.fixed[1] & 0x0F) != 0x0F) {
    return false;
  }
  for (unsigned prior = 0; prior < 16; ++prior) {
    const std::uint8_t action = kTransitions[prior << 4 | f.steps[1].value];
    if (action != kIdle && action != kLinesMoved && action != kStray) return false;
  }
  return true;
}
static_assert(StartsFromAnyLines(kWriteFrame) && StartsFromAnyLines(kReadFrame));

// The later upper clocks drive lines the link never varies: their pairs are a constant.
template <std::size_t N>
constexpr bool UpperLaterFixed(const FramePattern<N>& f) {
  for (std::uint32_t k = 1; k < kClocksPerShift; ++k) {
    if ((f.fixed[f.data[kClocksPerShift + k]] & (kD0Line | kD1Line)) != (kD0Line | kD1Line)) return false;
  }
  return true;
}
static_assert(UpperLaterFixed(kWriteFrame) && UpperLaterFixed(kReadFrame));

template <std::size_t N>
constexpr std::uint64_t UpperLaterPairs(const FramePattern<N>& f) {
  std::uint64_t pairs = 0;
  for (std::uint32_t k = 1; k < kClocksPerShift; ++k) {
    const std::uint64_t lines = (f.steps[f.data[kClocksPerShift + k]].value ^ kDataInvert) & 3;
    pairs |= lines << (2 * (kClocksPerShift - 1 - k));
  }
  return pairs;
}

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
bool Matches(const PortStep* p, const FrameMask<N>& m) {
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

std::uint64_t DataAt(const PortStep* p, std::size_t i) { return (p[i].value ^ kDataInvert) & 3; }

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
std::uint64_t ShiftPairs(const PortStep* p, std::size_t first) {
  std::uint64_t pairs = 0;
#pragma GCC unroll 24
  for (std::size_t k = 0; k < kClocksPerShift; ++k) {
    pairs |= DataAt(p, kFrame.data[first + k]) << (2 * (kClocksPerShift - 1 - k));
  }
  return pairs;
}

// The portable matcher: 64-bit words of four steps.
template <const auto& kFrame, const auto& kMask>
bool PortableFrame(const PortStep* p, FrameBits& out) {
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

// The address part of both frames: frame start, 24 main clocks, transfer pulse, 24 upper clocks.
// The transfer latches, as Transfer would: the frame began the run, it is 24 clocks long and the
// pattern holds the later clocks' D1 low (GroupsInPieces).
template <const auto& kFrame>
[[gnu::always_inline]] inline void AddressInBulk(EmulatorDevice::State& s, const FrameBits& f) {
  constexpr std::uint64_t kUpperLater = UpperLaterPairs(kFrame);
  const std::uint64_t upperPairs = f.upperFirst << kFirstD0 | kUpperLater;
  BeginFrame(s);
  s.mainShift = f.mainPairs;
  s.mainClocks = 0;
  s.latchValid = true;
  s.latchAddress = (f.serial >> 8) | static_cast<std::uint32_t>(((f.mainPairs >> kFirstD1) & 1) << 16);
  s.latchValue = static_cast<std::uint8_t>(f.serial);
  s.upperShift = upperPairs;
  s.upperClocks = kClocksPerShift;
  s.dataHistory = ((s.dataHistory << 48) | f.mainPairs) << 48 | upperPairs;
  s.pending = 0;
}

[[gnu::always_inline]] inline void WriteInBulk(EmulatorDevice::State& s, std::uint8_t* store,
                                               const FrameBits& f) {
  AddressInBulk<kWriteFrame>(s, f);
  Commit(s, kCloseBegin, store);
  s.control = kIdleLines;
}

// The read's turn-around data lines are fixed by the pattern: their pairs are a constant, and
// after the upper shift they are the turn-around the device waits for.
template <std::size_t N>
constexpr bool TurnAroundFixed(const FramePattern<N>& f) {
  for (std::size_t k = 0; k < kTurnAroundData; ++k) {
    if ((f.fixed[f.data[2 * kClocksPerShift + k]] & (kD0Line | kD1Line)) != (kD0Line | kD1Line)) return false;
  }
  return true;
}
static_assert(TurnAroundFixed(kReadFrame));

constexpr std::uint64_t TurnAroundPairs() {
  std::uint64_t pairs = 0;
  for (std::size_t k = 0; k < kTurnAroundData; ++k) {
    pairs = pairs << 2 | ((kReadFrame.steps[kReadFrame.data[2 * kClocksPerShift + k]].value ^ kDataInvert) & 3);
  }
  return pairs;
}
static_assert(TurnAroundSeen(UpperLaterPairs(kReadFrame) << (2 * kTurnAroundData) | TurnAroundPairs()),
              "the link's read turn-around no longer decodes as ReadInBulk assumes");

// The eight status samples of a presented byte, MSB first.
constexpr std::array<std::array<std::uint8_t, 8>, 256> MakeBusySamples() {
  std::array<std::array<std::uint8_t, 8>, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    for (int k = 0; k < 8; ++k) t[b][k] = StatusFor(!((b >> (7 - k)) & 1));
  }
  return t;
}
constexpr std::array<std::array<std::uint8_t, 8>, 256> kBusySamples = MakeBusySamples();

[[gnu::always_inline]] inline void ReadInBulk(EmulatorDevice::State& s, const std::uint8_t* memory,
                                              const FrameBits& f, std::uint8_t* status) {
  AddressInBulk<kReadFrame>(s, f);
  s.dataHistory = s.dataHistory << (2 * kTurnAroundData) | TurnAroundPairs();
  // TurnBegin, with the turn-around seen (checked above for every frame that matches).
  TurnAround(s, kTurnBegin, memory, true);
  // A frame began with Busy at all ones, so it now holds the presented byte (0xFF if none)
  // above eight ones, and after the eight read clocks all ones again.
  if (status) std::memcpy(status, kBusySamples[s.busy >> 8].data(), 8);
  s.busy = 0xFFFF;
  s.pending = 0;
  s.control = kIdleLines;
}

// A whole frame in one go; false (nothing decoded) when the span is not one.
// memory by reference: by value its two pointers would push the matcher out of the registers.
bool FrameInBulk(EmulatorDevice::State& state, const DeviceMemory& memory,
                 std::span<const PortStep> steps, std::uint8_t* status, FrameMatcher matcher) {
  if constexpr (!kFramesUsable) {
    return false;
  } else {
    FrameBits f;
    const PortStep* p = steps.data();
    bool write = false;
#if defined(__SSE2__)
    if (matcher == FrameMatcher::Vector) {
      if (steps.size() == kWriteSequenceSteps) {
        if (!VectorFrame<kWriteFrame, kWriteVectors>(p, f)) return false;
        write = true;
      } else if (steps.size() != kReadSequenceSteps || !VectorFrame<kReadFrame, kReadVectors>(p, f)) {
        return false;
      }
    } else
#endif
    {
      (void)matcher;
      if (steps.size() == kWriteSequenceSteps) {
        if (!PortableFrame<kWriteFrame, kWriteMask>(p, f)) return false;
        write = true;
      } else if (steps.size() != kReadSequenceSteps || !PortableFrame<kReadFrame, kReadMask>(p, f)) {
        return false;
      }
    }
    // A local copy stays in registers; the member would be reloaded after the store into memory.
    EmulatorDevice::State s = state;
    if (write) {
      WriteInBulk(s, memory.store, f);
    } else {
      ReadInBulk(s, memory.bytes, f, status);
    }
    state = s;
    return true;
  }
}

}  // namespace
}  // namespace device

EmulatorDevice EmulatorDevice::ReadOnly(const std::uint8_t* memory, FrameMatcher matcher) {
  return EmulatorDevice(DeviceMemory{memory, nullptr}, matcher);
}

void EmulatorDevice::WriteData(std::uint8_t value) { device::Decoder(state_, memory_).Data(value); }

void EmulatorDevice::WriteControl(std::uint8_t value) { device::Decoder(state_, memory_).Control(value); }

std::uint8_t EmulatorDevice::ReadStatus() const { return device::BusyStatus(state_); }

void EmulatorDevice::Execute(std::span<const PortStep> steps, std::uint8_t* status) {
  if (device::FrameInBulk(state_, memory_, steps, status, matcher_)) {
    ++framesInBulk_;
    return;
  }
  device::DecodeSteps(state_, memory_, steps, status);
}

}  // namespace velda
