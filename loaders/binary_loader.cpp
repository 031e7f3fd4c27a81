// LoadBinary: a raw image, byte for byte, from Offset upwards; all bytes, or only those at odd
// or at even file positions, packed together.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "loaders/load_support.h"
#include "loaders/loaders.h"
#include "os/file_layer.h"

namespace velda {

namespace {

bool Selected(std::uint16_t method, std::uint64_t position) {
  switch (method) {
    case Odd:
      return (position & 1) != 0;
    case Even:
      return (position & 1) == 0;
    case All:
      return true;
    default:
      return false;
  }
}

// How many of the file positions from..to-1 the method takes.
std::uint64_t SelectedIn(std::uint16_t method, std::uint64_t from, std::uint64_t to) {
  switch (method) {
    case Odd:
      return to / 2 - from / 2;
    case Even:
      return (to + 1) / 2 - (from + 1) / 2;
    case All:
      return to - from;
    default:
      return 0;
  }
}

// An input of no known size (a device, a pipe) is read past 1FFFF only so far: its end can
// show only by reading to it, and /dev/zero has none. 16 MB is far more than any image padded
// or linked beyond the emulator's 128 KB, and takes a fraction of a second to read. What it
// leaves is what a file that size leaves: the first 128 KB loaded, data beyond 1FFFF not, so
// the status is that of data beyond 1FFFF (254), not a refusal; the extra line says the count
// is where reading stopped, not the input's size (kEndlessText).
constexpr std::uint32_t kEndlessBound = 16u << 20;

}  // namespace

LoadOutcome LoadBinary(LoadWorld& world, const std::string& fileName, std::int32_t offset) {
  using namespace load_support;
  LoadOutcome outcome;

  LoadSession session(world.progress);
  if (!session.Open(fileName, outcome)) return outcome;
  InputFile& file = session.File();
  Settings& settings = world.settings;

  settings.ViewAddress = offset;
  // 64 bits: the next address keeps growing past 1FFFF without ever wrapping back onto memory.
  std::int64_t next = offset;
  std::uint64_t position = 0;  // file position of the byte at hand, across blocks

  std::array<std::uint8_t, 512> block{};
  std::array<std::uint8_t, 512> picked{};  // the odd or even bytes of a block
  std::array<std::uint16_t, 512> pickedAt{};  // and their places in it
  LinkSink toLink(world.link, settings.Verify);
  ByteSink& sink = world.sink != nullptr ? *world.sink : toLink;
  while (!file.Eof()) {
    if (next > MaxAddress) {
      // Nothing more can land: a file's remaining bytes are counted from its size, not read
      // (a sparse file of gigabytes takes no time).
      if (const std::optional<std::uint64_t> size = file.KnownSize()) {
        if (*size > position)
          AddCount(outcome.bytesBeyond, SelectedIn(settings.LoadMethod, position, *size));
        break;
      }
      if (outcome.bytesBeyond >= kEndlessBound) {
        outcome.endless = true;
        break;
      }
    }
    const std::size_t got = file.ReadBlock(block.data(), block.size());
    if (got == 0) break;
    // The block's selected bytes at once.
    std::span<const std::uint8_t> bytes(block.data(), got);
    if (settings.LoadMethod != All) {
      std::size_t n = 0;
      for (std::size_t i = 0; i < got; ++i) {
        if (Selected(settings.LoadMethod, position + i)) {
          picked[n] = block[i];
          pickedAt[n++] = static_cast<std::uint16_t>(i);
        }
      }
      bytes = std::span<const std::uint8_t>(picked.data(), n);
    }
    const Landed landed = SendRun(sink, bytes, next, outcome.bytesBeyond);
    if (landed.mismatch) {
      outcome.result = kResultVerifyError;
      outcome.stop = LoadStop::VerifyMismatch;
      outcome.mismatchAddress = landed.first + landed.count - 1;
      // Where the byte that read back different lies in the file.
      const auto k = static_cast<std::size_t>(landed.first - next + landed.count - 1);
      position += settings.LoadMethod == All ? k : pickedAt[k];
      session.Progress(position);
      break;
    }
    next += static_cast<std::int64_t>(bytes.size());
    position += got;
    session.Progress(position);
  }

  session.Finish(outcome);
  settings.RedrawView = true;
  return outcome;
}

}  // namespace velda
