#pragma once
// The fixed screen of the terminal probe and of the renderer tests: every attribute the PC
// shows (16 foregrounds on 8 backgrounds, blink), every CP437 character but 0, and frames.
#include <cstdint>
#include <string_view>

#include "screen/video_memory.h"

namespace velda::test {

constexpr int kProbeKeysRow = 24;  // from 0: where the probe echoes the keys it reads

inline void PutText(VideoMemory& video, int col, int row, std::string_view text,
                    std::uint8_t attr) {
  for (const char c : text)
    video.Cell(col++, row) = static_cast<std::uint16_t>(attr << 8 | static_cast<std::uint8_t>(c));
}

inline VideoMemory ProbeScreen() {
  VideoMemory video;
  for (int col = 0; col < VideoMemory::kCols; ++col) video.Cell(col, 0) = 0x1F20;
  PutText(video, 1, 0, "velda terminal probe: q ends", 0x1F);
  // Rows 2 to 9: background 0 to 7; in each, foregrounds 0 to 15, the attribute in hex.
  constexpr char kHex[] = "0123456789ABCDEF";
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      const auto attr = static_cast<std::uint8_t>(bg << 4 | fg);
      const char text[] = {' ', kHex[bg], kHex[fg], '\0'};
      PutText(video, 1 + fg * 4, 2 + bg, text, attr);
    }
    PutText(video, 66, 2 + bg, "blink", static_cast<std::uint8_t>(0x80 | bg << 4 | 0x0E));
  }
  // Rows 11 to 18: the characters 1 to 255, 32 to a row, a blank between them.
  for (int ch = 1; ch < 256; ++ch)
    video.Cell(2 + (ch % 32) * 2, 11 + ch / 32) = static_cast<std::uint16_t>(0x0700 | ch);
  // A double frame holding a single one, yellow on blue.
  for (int row = 11; row <= 17; ++row)
    for (int col = 67; col <= 78; ++col) video.Cell(col, row) = 0x1E20;
  const auto frame = [&](int left, int top, int right, int bottom, const std::uint8_t(&c)[6]) {
    for (int col = left + 1; col < right; ++col)
      video.Cell(col, top) = video.Cell(col, bottom) = static_cast<std::uint16_t>(0x1E00 | c[0]);
    for (int row = top + 1; row < bottom; ++row)
      video.Cell(left, row) = video.Cell(right, row) = static_cast<std::uint16_t>(0x1E00 | c[1]);
    video.Cell(left, top) = static_cast<std::uint16_t>(0x1E00 | c[2]);
    video.Cell(right, top) = static_cast<std::uint16_t>(0x1E00 | c[3]);
    video.Cell(left, bottom) = static_cast<std::uint16_t>(0x1E00 | c[4]);
    video.Cell(right, bottom) = static_cast<std::uint16_t>(0x1E00 | c[5]);
  };
  frame(67, 11, 78, 17, {205, 186, 201, 187, 200, 188});
  frame(69, 12, 76, 16, {196, 179, 218, 191, 192, 217});
  PutText(video, 71, 14, "\x18\x19\x1A\x1B", 0x1E);
  PutText(video, 0, kProbeKeysRow, " keys:", 0x70);
  return video;
}

}  // namespace velda::test
