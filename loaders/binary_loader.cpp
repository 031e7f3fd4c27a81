// LoadBinary: a raw image, byte for byte, from Offset upwards; all bytes, or only those at odd
// or at even file positions, packed together.
#include <array>
#include <cstdint>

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

}  // namespace

LoadOutcome LoadBinary(LoadWorld& world, const std::string& fileName, std::int32_t offset) {
  using namespace load_support;
  LoadOutcome outcome;

  LoadSession session(world.screen);
  outcome.result = session.Open(fileName);
  if (outcome.result != kResultOk) return outcome;
  InputFile& file = session.File();
  Settings& settings = world.settings;

  settings.ViewAddress = offset;
  // 64 bits: the next address keeps growing past 1FFFF without ever wrapping back onto memory.
  std::int64_t next = offset;
  std::uint64_t position = 0;  // file position of the byte at hand, across blocks

  std::array<std::uint8_t, 512> block{};
  bool stopped = false;
  while (!stopped && !file.Eof()) {
    const std::size_t got = file.ReadBlock(block.data(), block.size());
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i, ++position) {
      if (!Selected(settings.LoadMethod, position)) continue;
      if (SendByte(world, block[i], next, outcome.bytesBeyond) == Sent::Mismatch) {
        outcome.result = kResultVerifyError;
        outcome.stop = LoadStop::VerifyMismatch;
        stopped = true;
        break;
      }
      ++next;
    }
  }

  session.Finish(kLoadingText, ClosingLine::LeftOpen);
  settings.RedrawView = true;
  if (outcome.bytesBeyond > 0) {
    // The caller's own line end follows this text.
    world.screen.WriteLn();
    world.screen.Write(BeyondText(outcome.bytesBeyond));
  }
  return outcome;
}

}  // namespace velda
