// When a span is exactly one of the link's frames (frame_matcher.h), whatever lines it starts
// from, Execute takes the frame's transitions in bulk: the data of the clocks go into the shift
// registers at once, and the pulses are taken as the step decoder takes them. Each template is
// run through the transition table at compile time and must decode to the events the bulk code
// implements; any other span is decoded step by step. The matcher is in this translation unit,
// inlined into FrameInBulk, so the frame's bits stay in registers from the match to the store.
#include "device/bulk_apply.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "device/frame_matcher.h"
#include "device/step_decoder.h"
#include "device/wiring.h"
#include "link/sequences.h"

namespace velda::device {
namespace {

constexpr std::uint8_t kIdleLines = 0x08;  // what every frame leaves on the control lines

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

}  // namespace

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

}  // namespace velda::device
