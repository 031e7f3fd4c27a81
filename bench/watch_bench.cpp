// What --watch saves: a reload of a one-byte change of a 128 KB Intel HEX file against a full
// load of the same file, on the simulated emulator and through ppdev (the stand-in node when
// run with LD_PRELOAD=<build>/tests/libfake_ppdev.so; without it the ppdev cases are skipped).
// Counter register_accesses: the accesses each operation makes (writes and status reads).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/parallel_port.h"
#include "core/settings.h"
#include "link/link.h"
#include "loaders/loaders.h"
#include "loaders/screen_progress.h"
#include "memtools/reload.h"
#include "ports/ppdev_port.h"
#include "ports/simulated_port.h"
#include "screen/line_console.h"
#include "screen/text_screen.h"

namespace velda {
namespace {

enum class Backend { Simulated, Ppdev };

// Counts the register accesses on their way to the port.
class CountingPort : public ParallelPort {
 public:
  explicit CountingPort(ParallelPort& inner) : inner_(inner) {}
  void Run(std::span<const PortStep> steps, std::uint8_t* status) override {
    for (const PortStep& s : steps) accesses_ += s.op != PortOp::Delay;
    inner_.Run(steps, status);
  }
  std::string Describe() const override { return inner_.Describe(); }
  std::int64_t Accesses() const { return accesses_; }

 private:
  ParallelPort& inner_;
  std::int64_t accesses_ = 0;
};

std::string Record(std::uint8_t type, std::uint16_t address, const std::uint8_t* data,
                   std::size_t count) {
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(count),
                                  static_cast<std::uint8_t>(address >> 8),
                                  static_cast<std::uint8_t>(address), type};
  bytes.insert(bytes.end(), data, data + count);
  std::uint8_t sum = 0;
  for (const std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  bytes.push_back(static_cast<std::uint8_t>(-sum));
  std::string text = ":";
  char two[3];
  for (const std::uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    text += two;
  }
  return text + "\n";
}

// All of memory in records of 16, the upper 64 KB behind an extended linear address record.
std::string IntelHex(const std::vector<std::uint8_t>& data) {
  std::string text;
  for (std::size_t at = 0; at < data.size(); at += 16) {
    if (at == 0x10000) {
      const std::uint8_t upper[] = {0x00, 0x01};
      text += Record(4, 0, upper, 2);
    }
    text += Record(0, static_cast<std::uint16_t>(at), data.data() + at, 16);
  }
  const std::uint8_t none = 0;
  return text + Record(1, 0, &none, 0);
}

// Two versions of the file, one byte apart, and a port of the backend.
class Bench {
 public:
  explicit Bench(Backend backend) {
    char folder[] = "/tmp/velda-watch-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
      error_ = "mkdtemp failed";
      return;
    }
    folder_ = folder;
    std::vector<std::uint8_t> data(kEmulatorSize);
    std::mt19937 rng(5);
    for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(rng());
    std::ofstream(Path(0), std::ios::binary) << IntelHex(data);
    data[0x12345] ^= 0x5A;
    std::ofstream(Path(1), std::ios::binary) << IntelHex(data);

    if (backend == Backend::Simulated) {
      port_ = std::make_unique<SimulatedPort>(memory_.data());
    } else {
      PortRefusal refusal;
      port_ = PpdevPort::Open("/dev/parport0", refusal);
      if (!port_) error_ = refusal.Line() + " (run with LD_PRELOAD=<build>/tests/libfake_ppdev.so)";
    }
    if (port_) counting_ = std::make_unique<CountingPort>(*port_);
    link_.SetPort(counting_.get());
    settings_.FileType = IntelHexFile;
  }
  ~Bench() {
    if (null_ != nullptr) std::fclose(null_);
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  const std::string& Error() const { return error_; }
  std::string Path(int version) const { return folder_ + "/fw" + std::to_string(version) + ".hex"; }
  Link& TheLink() { return link_; }
  Settings& TheSettings() { return settings_; }
  std::int64_t Accesses() const { return counting_->Accesses(); }

  // A load as the command line runs it, its texts to /dev/null.
  LoadOutcome Load(const std::string& path, ByteSink* sink = nullptr) {
    if (null_ == nullptr) null_ = std::fopen("/dev/null", "w");
    LineConsole console(null_, false, nullptr);
    TextScreen screen(console);
    ScreenLoadProgress shown(screen);
    LoadWorld world{settings_, shown, link_, sink};
    return LoadIntelHex(world, path, 0);
  }

 private:
  std::string folder_, error_;
  std::vector<std::uint8_t> memory_ = std::vector<std::uint8_t>(kEmulatorSize, 0xFF);
  std::unique_ptr<ParallelPort> port_;
  std::unique_ptr<CountingPort> counting_;
  Link link_;
  Settings settings_;
  std::FILE* null_ = nullptr;
};

void PerOperation(benchmark::State& state, std::int64_t accesses) {
  state.counters["register_accesses"] = benchmark::Counter(
      static_cast<double>(accesses) / static_cast<double>(state.iterations()));
}

void BM_FullLoad(benchmark::State& state, Backend backend) {
  Bench bench(backend);
  if (!bench.Error().empty()) {
    state.SkipWithError(bench.Error().c_str());
    return;
  }
  const std::int64_t before = bench.Accesses();
  for (auto _ : state) bench.Load(bench.Path(0));
  PerOperation(state, bench.Accesses() - before);
}
BENCHMARK_CAPTURE(BM_FullLoad, simulated, Backend::Simulated)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullLoad, ppdev, Backend::Ppdev)->Unit(benchmark::kMillisecond);

// The file loaded once as the watch loads it; each iteration is the reload of the other
// version: the file staged, the sample read back, the one changed byte sent.
void BM_ReloadOneByte(benchmark::State& state, Backend backend) {
  Bench bench(backend);
  if (!bench.Error().empty()) {
    state.SkipWithError(bench.Error().c_str());
    return;
  }
  MemoryMap baseline;
  BaselineSink sink(bench.TheLink(), false, baseline);
  bench.Load(bench.Path(0), &sink);
  const std::int64_t before = bench.Accesses();
  int version = 1;
  for (auto _ : state) {
    const ReloadOutcome reload = Reload(bench.TheLink(), bench.TheSettings(), bench.Path(version), 0,
                                        baseline, ReloadKind::Changes);
    if (reload.count.sent != 1 || reload.memoryChanged) {
      state.SkipWithError("the reload did not send exactly the one changed byte");
      return;
    }
    version = 1 - version;
  }
  PerOperation(state, bench.Accesses() - before);
}
BENCHMARK_CAPTURE(BM_ReloadOneByte, simulated, Backend::Simulated)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReloadOneByte, ppdev, Backend::Ppdev)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velda

BENCHMARK_MAIN();
