// The sinks a load's bytes go to, all behind one interface: the link (with and without verify),
// a watch's baseline, a reload's staging and a compare. A run taken at once does what taking its
// bytes one by one does; the compare reads back what the file placed.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "link/link.h"
#include "loaders/byte_sink.h"
#include "memtools/compare.h"
#include "memtools/memory_map.h"
#include "memtools/reload.h"
#include "ports/simulated_port.h"
#include "support/faulty_port.h"
#include "support/recording_port.h"

namespace velda {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Held = std::vector<std::pair<std::int32_t, std::uint8_t>>;

Held HeldIn(const MemoryMap& map) {
  Held held;
  map.ForEach([&](std::int32_t a, std::uint8_t v) { held.emplace_back(a, v); });
  return held;
}

// One sink over a world of its own: the emulator's memory, every sequence sent, a map.
struct SinkWorld {
  enum class Kind { Link, Baseline, Staging };
  SinkWorld(Kind kind, bool verify, std::optional<std::size_t> corruptWrite) {
    if (corruptWrite) faulty.CorruptWrite(*corruptWrite);
    // An earlier value at 0x105, which the baseline drops when its byte reads back wrong.
    map.Set(0x105, 0xEE);
    switch (kind) {
      case Kind::Link: sink = std::make_unique<LinkSink>(link, verify); break;
      case Kind::Baseline: sink = std::make_unique<BaselineSink>(link, verify, map); break;
      case Kind::Staging: sink = std::make_unique<StagingSink>(map); break;
    }
  }
  Bytes memory = Bytes(kEmulatorSize, 0xFF);
  SimulatedPort device{memory.data()};
  test::FaultyPort faulty{device, 4};
  test::RecordingPort port{&faulty};
  Link link{&port};
  MemoryMap map;
  std::unique_ptr<ByteSink> sink;
};

TEST(Sinks, ARunTakenAtOnceDoesWhatItsBytesOneByOneDo) {
  using Kind = SinkWorld::Kind;
  struct Case {
    const char* name;
    Kind kind;
    bool verify;
    std::optional<std::size_t> corruptWrite;
    std::size_t taken;
    bool mismatch;
  };
  const Case cases[] = {
      {"link", Kind::Link, false, {}, 8, false},
      {"link, verify", Kind::Link, true, {}, 8, false},
      {"link, verify, the sixth byte stored wrong", Kind::Link, true, 5, 6, true},
      {"link, the sixth byte stored wrong unseen", Kind::Link, false, 5, 8, false},
      {"baseline", Kind::Baseline, false, {}, 8, false},
      {"baseline, verify, the sixth byte stored wrong", Kind::Baseline, true, 5, 6, true},
      {"staging", Kind::Staging, false, {}, 8, false},
  };
  const Bytes run = {1, 2, 3, 4, 5, 6, 7, 8};
  constexpr std::int32_t kAt = 0x100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SinkWorld whole(c.kind, c.verify, c.corruptWrite), each(c.kind, c.verify, c.corruptWrite);
    const Taken taken = whole.sink->TakeRun(run, kAt);
    Taken byBytes{run.size(), false};
    for (std::size_t k = 0; k < run.size(); ++k) {
      if (!each.sink->Take(run[k], kAt + static_cast<std::int32_t>(k))) {
        byBytes = {k + 1, true};
        break;
      }
    }
    EXPECT_EQ(taken.count, c.taken);
    EXPECT_EQ(taken.mismatch, c.mismatch);
    EXPECT_EQ(byBytes.count, taken.count);
    EXPECT_EQ(byBytes.mismatch, taken.mismatch);
    EXPECT_EQ(whole.port.Steps(), each.port.Steps());
    EXPECT_TRUE(whole.memory == each.memory);
    EXPECT_EQ(HeldIn(whole.map), HeldIn(each.map));
  }
}

// What reached the emulator is the baseline; a byte that read back wrong leaves it, and so does
// the value held there before; what a sink was not handed stays.
TEST(Sinks, TheBaselineHoldsWhatReadBackRight) {
  SinkWorld world(SinkWorld::Kind::Baseline, true, 5);
  world.map.Set(0x200, 0x42);
  world.sink->TakeRun(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 0x100);
  EXPECT_EQ(HeldIn(world.map), (Held{{0x100, 1}, {0x101, 2}, {0x102, 3}, {0x103, 4},
                                     {0x104, 5}, {0x200, 0x42}}));
}

// The staged bytes of a file that places an address twice give its later byte; the compare
// reads each placed address once, in ascending order, and writes nothing.
TEST(Compare, ReadsBackEachPlacedAddressOnceTheLaterByteCounting) {
  Bytes memory(kEmulatorSize, 0xFF);
  memory[0x11] = 0x09;
  memory[0x30] = 0x30;
  SimulatedPort device(memory.data());
  test::RecordingPort port(&device);
  Link link(&port);
  CompareTarget target;
  target.Sink().TakeRun(Bytes{0x30, 0x31}, 0x30);
  target.Sink().TakeRun(Bytes{0x01, 0x02}, 0x10);
  target.Sink().Take(0x09, 0x11);  // placed again: the later byte counts
  const CompareTarget::Result result = target.CompareWith(link);
  EXPECT_EQ(result.differ, 2u);
  ASSERT_EQ(result.first.size(), 2u);
  EXPECT_EQ(result.first[0].address, 0x10);
  EXPECT_EQ(result.first[0].file, 0x01);
  EXPECT_EQ(result.first[0].emulator, 0xFF);
  EXPECT_EQ(result.first[1].address, 0x31);
  EXPECT_EQ(result.first[1].file, 0x31);
  EXPECT_EQ(port.Runs(), 4u) << "one read a placed address, no write";
  EXPECT_EQ(memory[0x10], 0xFF);
}

}  // namespace
}  // namespace velda
