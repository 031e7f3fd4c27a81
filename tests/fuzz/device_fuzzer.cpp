// The simulated emulator's whole-frame fast path against its step-by-step decode. One device
// takes each span through Execute (whole frames in bulk, anything else step by step), a twin
// takes the same steps one register call at a time; every status read, the Busy line after each
// span and the memories at the end must agree. The spans are the link's own frames (with noise
// on the lines the emulator does not see), frames cut, split, stretched or with one value
// changed, and raw steps; after a whole frame, the twin must also have done what the protocol
// says, whatever lines the steps before left: a write stored, a read given the stored byte.
//
// Input: an 8-byte seed for the noise, then operations, each an
// operation byte and its fields (see the switch below).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/settings.h"
#include "device/emulator_device.h"
#include "fuzz_check.h"
#include "link/link.h"

namespace {

using namespace velda;

struct Noise {
  std::uint64_t state;
  std::uint64_t Next() {  // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

// The register bits the emulator is not wired to: D2..D7, control bits 4..7.
void AddNoise(std::vector<PortStep>& steps, Noise& noise) {
  for (PortStep& s : steps) {
    const auto r = static_cast<std::uint8_t>(noise.Next());
    if (s.op == PortOp::WriteData) s.value = static_cast<std::uint8_t>((s.value & 0x03) | (r & 0xFC));
    if (s.op == PortOp::WriteControl) s.value = static_cast<std::uint8_t>((s.value & 0x0F) | (r & 0xF0));
  }
}

std::vector<PortStep> WriteFrame(std::uint8_t value, std::int32_t address) {
  const WriteSequence s = BuildWriteSequence(value, address);
  return {s.begin(), s.end()};
}
std::vector<PortStep> ReadFrame(std::int32_t address) {
  const ReadSequence s = BuildReadSequence(address);
  return {s.begin(), s.end()};
}

std::size_t Reads(std::span<const PortStep> steps) {
  std::size_t n = 0;
  for (const PortStep& s : steps) n += s.op == PortOp::ReadStatus;
  return n;
}

struct Twins {
  std::vector<std::uint8_t> fastMemory, stepMemory;
  EmulatorDevice fast, step;
  explicit Twins(const std::vector<std::uint8_t>& memory)
      : fastMemory(memory), stepMemory(memory), fast(fastMemory.data()), step(stepMemory.data()) {}

  // The span to both; the pieces go to the fast one as separate Execute calls. Gives the status
  // reads.
  std::vector<std::uint8_t> Run(std::span<const PortStep> steps, std::size_t splitAt) {
    if (splitAt > steps.size()) splitAt = steps.size();
    const std::size_t reads = Reads(steps);
    std::vector<std::uint8_t> fastStatus(reads + 1, 0xA5), stepStatus;
    const std::span<const PortStep> head = steps.first(splitAt), tail = steps.subspan(splitAt);
    fast.Execute(head, fastStatus.data());
    fast.Execute(tail, fastStatus.data() + Reads(head));
    for (const PortStep& s : steps) {
      switch (s.op) {
        case PortOp::WriteData: step.WriteData(s.value); break;
        case PortOp::WriteControl: step.WriteControl(s.value); break;
        case PortOp::ReadStatus: stepStatus.push_back(step.ReadStatus()); break;
        case PortOp::Delay: break;
      }
    }
    FUZZ_CHECK(fastStatus[reads] == 0xA5);  // no read more than the span holds
    fastStatus.pop_back();
    FUZZ_CHECK(fastStatus == stepStatus);
    FUZZ_CHECK(fast.ReadStatus() == step.ReadStatus());
    return stepStatus;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader in({data, size});
  Noise noise{std::uint64_t{in.Word32()} | std::uint64_t{in.Word32()} << 32};
  // Memory of varied bytes, so that a read of the wrong address shows.
  static const std::vector<std::uint8_t> memory = [] {
    std::vector<std::uint8_t> m(kEmulatorSize);
    Noise fixed{1};
    for (auto& b : m) b = static_cast<std::uint8_t>(fixed.Next());
    return m;
  }();
  Twins twins(memory);

  while (!in.Empty()) {
    const std::uint8_t op = in.Byte();
    // Address fields carry 18 bits and more: bit 17 is sent, and the device drops such writes.
    const auto address = static_cast<std::int32_t>(in.Word32() & 0x7FFFF);
    const bool write = (op & 0x08) == 0;
    const std::uint8_t value = write ? in.Byte() : 0;
    std::vector<std::uint8_t> status;
    std::vector<PortStep> steps = write ? WriteFrame(value, address) : ReadFrame(address);
    if ((op & 0x10) == 0) AddNoise(steps, noise);
    const std::size_t at = (in.Byte() | std::size_t{in.Byte()} << 8) % (steps.size() + 1);
    switch (op & 7) {
      case 0:  // the whole frame, as the link sends it
      case 1: {
        const std::uint8_t before = twins.stepMemory[address & MaxAddress];
        status = twins.Run(steps, steps.size());
        const bool inMemory = (address & 0x20000) == 0;
        if (write) {
          FUZZ_CHECK(twins.stepMemory[address & MaxAddress] == (inMemory ? value : before));
        } else {
          FUZZ_CHECK(AssembleReadByte(status.data()) ==
                     (inMemory ? twins.stepMemory[address & MaxAddress] : 0xFF));
        }
        break;
      }
      case 2:  // the whole frame in two Execute calls
        twins.Run(steps, at);
        break;
      case 3:  // one value changed
        if (at < steps.size()) steps[at].value ^= in.Byte();
        twins.Run(steps, steps.size());
        break;
      case 4:  // cut short
        steps.resize(at);
        twins.Run(steps, steps.size());
        break;
      case 5: {  // one step left out, or one step twice
        if (at < steps.size()) {
          if (in.Byte() & 1)
            steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(at));
          else
            steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(at), steps[at]);
        }
        twins.Run(steps, steps.size());
        break;
      }
      default: {  // raw steps: whatever a cut-off operation, a claim or a BIOS left
        std::vector<PortStep> raw;
        for (int n = in.Byte() % 32; n > 0; --n) {
          const std::uint8_t b = in.Byte();
          raw.push_back(PortStep{static_cast<PortOp>(b & 3), in.Byte()});
        }
        twins.Run(raw, raw.size());
        break;
      }
    }
  }
  FUZZ_CHECK(twins.fastMemory == twins.stepMemory);
  return 0;
}
