// The link into the simulated emulator, per byte: building a sequence and decoding it at pin
// level. A full load of 131,072 bytes costs 131,072 times the EmuWriteByte figure (twice that
// and the EmuReadByte figure with verify).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "link/link.h"
#include "device/emulator_device.h"
#include "ports/simulated_port.h"

namespace velda {
namespace {

constexpr std::int32_t kBlock = 1024;  // bytes per iteration, as a loader writes them

// items_per_second, and its inverse as "per_byte" (time per byte).
void PerByte(benchmark::State& state, std::int64_t bytes) {
  state.SetItemsProcessed(bytes);
  state.counters["per_byte"] = benchmark::Counter(static_cast<double>(bytes),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EmuWriteByte(benchmark::State& state) {
  std::vector<std::uint8_t> memory(kEmulatorSize, 0xFF);
  SimulatedPort port(memory.data());
  Link link(&port);
  std::int32_t base = 0;
  for (auto _ : state) {
    for (std::int32_t a = base; a < base + kBlock; ++a) link.EmuWriteByte(static_cast<std::uint8_t>(a * 3), a);
    base = (base + kBlock) & MaxAddress;
    benchmark::ClobberMemory();
  }
  PerByte(state, state.iterations() * kBlock);
}
BENCHMARK(BM_EmuWriteByte);

void BM_EmuReadByte(benchmark::State& state) {
  std::vector<std::uint8_t> memory(kEmulatorSize, 0x5A);
  SimulatedPort port(memory.data());
  Link link(&port);
  std::int32_t base = 0;
  for (auto _ : state) {
    std::uint8_t sum = 0;
    for (std::int32_t a = base; a < base + kBlock; ++a) {
      std::uint8_t value = 0;
      link.EmuReadByte(value, a);
      sum = static_cast<std::uint8_t>(sum + value);
    }
    benchmark::DoNotOptimize(sum);
    base = (base + kBlock) & MaxAddress;
  }
  PerByte(state, state.iterations() * kBlock);
}
BENCHMARK(BM_EmuReadByte);

// The baseline: decoding alone, one pre-built write sequence fed to the device again and again.
void BM_DecodeWriteSequence(benchmark::State& state) {
  std::vector<std::uint8_t> memory(kEmulatorSize, 0xFF);
  EmulatorDevice device(memory.data());
  const WriteSequence sequence = BuildWriteSequence(0xA5, 0x1C3F0);
  for (auto _ : state) {
    device.Execute(sequence, nullptr);
    benchmark::ClobberMemory();
  }
  PerByte(state, state.iterations());
}
BENCHMARK(BM_DecodeWriteSequence);

// The same frame through the step decoder, one register access at a time: what decoding costs
// without the whole-frame path.
void BM_DecodeWriteStepByStep(benchmark::State& state) {
  std::vector<std::uint8_t> memory(kEmulatorSize, 0xFF);
  EmulatorDevice device(memory.data());
  const WriteSequence sequence = BuildWriteSequence(0xA5, 0x1C3F0);
  for (auto _ : state) {
    for (const PortStep& step : sequence) {
      if (step.op == PortOp::WriteData) device.WriteData(step.value);
      if (step.op == PortOp::WriteControl) device.WriteControl(step.value);
    }
    benchmark::ClobberMemory();
  }
  PerByte(state, state.iterations());
}
BENCHMARK(BM_DecodeWriteStepByStep);

// Building alone, for the other side of the split.
void BM_BuildWriteSequence(benchmark::State& state) {
  std::int32_t address = 0;
  for (auto _ : state) {
    WriteSequence s = BuildWriteSequence(static_cast<std::uint8_t>(address), address);
    benchmark::DoNotOptimize(s);
    address = (address + 1) & MaxAddress;
  }
  PerByte(state, state.iterations());
}
BENCHMARK(BM_BuildWriteSequence);

// A whole load: every address once, as a 128 KB file costs.
void BM_FullLoad(benchmark::State& state) {
  std::vector<std::uint8_t> memory(kEmulatorSize, 0xFF);
  SimulatedPort port(memory.data());
  Link link(&port);
  for (auto _ : state) {
    for (std::int32_t a = 0; a <= MaxAddress; ++a) link.EmuWriteByte(static_cast<std::uint8_t>(a * 3), a);
    benchmark::ClobberMemory();
  }
  PerByte(state, state.iterations() * kEmulatorSize);
}
BENCHMARK(BM_FullLoad)->Unit(benchmark::kMillisecond);

// The same load into a real image file, mapped as velda maps it: what the simulated emulator
// costs the user, including guarding the mapping against the file being cut short meanwhile.
void BM_FullLoadIntoImage(benchmark::State& state) {
  char folder[] = "/tmp/velda-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::string path = std::string(folder) + "/lpt1.rom";
  {
    PortRefusal refusal;
    std::unique_ptr<RomImage> image = RomImage::Open(path, refusal);
    if (!image) {
      state.SkipWithError(refusal.Line().c_str());
    } else {
      SimulatedPort port(std::move(image));
      Link link(&port);
      for (auto _ : state) {
        for (std::int32_t a = 0; a <= MaxAddress; ++a)
          link.EmuWriteByte(static_cast<std::uint8_t>(a * 3), a);
        benchmark::ClobberMemory();
      }
      PerByte(state, state.iterations() * kEmulatorSize);
    }
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FullLoadIntoImage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velda

BENCHMARK_MAIN();
