/*
 * Walks a span through a Decoder, whose inline code handles most shift clocks and hands the rarer
 * line changes to SlowAction. The Decoder flushes its locals before that call and reloads them
 * after.
 */
#include "device/step_decoder.h"

namespace velda::device {

[[gnu::noinline]] void SlowAction(EmulatorDevice::State& s, std::uint8_t action,
                                  DeviceMemory memory) {
  // A half pulse survives only until the next action here; if that is not its second edge, the
  // later Transfer, Commit or TurnAround finds 0 and breaks the frame.
  const std::uint8_t pending = s.pending;
  s.pending = 0;
  if (EndsMainRun(action)) s.mainClocks = 0;
  switch (action) {
    case kIdle:
    case kLinesMoved:
      break;
    case kMainClock:
      // Clears before shifting, so this clock counts as 1 and the Decoder takes the following ones
      // inline.
      if (s.mainClocks == 0) BeginFrame(s);
      s.mainShift = (s.mainShift << 2) | (s.dataHistory & 3);
      ++s.mainClocks;
      break;
    case kUpperClock:
      s.upperShift = (s.upperShift << 2) | (s.dataHistory & 3);
      ++s.upperClocks;
      break;
    case kReadClock:
      // Ones fill from below: 0x5AFF becomes 0xB5FF, and eight clocks leave 0xFFFF, nothing
      // presented.
      s.busy = static_cast<std::uint16_t>(s.busy << 1 | 1);
      break;
    case kAutoFdDown:
    case kCloseBegin:
      s.pending = action;
      break;
    case kTurnBegin:
      TurnBegin(s);
      break;
    case kTransfer:
      Transfer(s, pending);
      break;
    case kCommit:
      Commit(s, pending, memory.store);
      break;
    case kTurnAround:
      TurnAround(s, pending, memory.bytes, TurnAroundSeen(s.dataHistory));
      break;
    default:  // kStray
      s.broken = true;
      s.latchValid = false;
      break;
  }
}

// Any other span, one step at a time. Kept apart from the whole-frame path, whose registers
// it would otherwise claim for its own state before the frame is even recognised.
[[gnu::noinline]] void DecodeSteps(EmulatorDevice::State& state, DeviceMemory memory,
                                   std::span<const PortStep> steps, std::uint8_t* status) {
  Decoder d(state, memory);
  for (const PortStep& step : steps) {
    switch (step.op) {
      case PortOp::WriteData:
        d.Data(step.value);
        break;
      case PortOp::WriteControl:
        d.Control(step.value);
        break;
      case PortOp::ReadStatus:
        // Sampling never advances Busy, so skipping it on null changes no state.
        if (status) *status++ = d.Status();
        break;
      case PortOp::Delay:
        break;
    }
  }
}

}  // namespace velda::device
