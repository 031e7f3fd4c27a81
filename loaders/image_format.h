#pragma once
// The format of a saved image, chosen by the file's name, and the file's content in it.
#include <cstdint>
#include <string>
#include <vector>

namespace velda {

// What a saved image file holds, named by its extension.
enum class ImageFormat {
  Binary,     // the bytes alone: byte i of the file is the byte at start + i
  IntelHex,   // .hex .ihx .ihex
  SRecord16,  // .s19: S1 records
  SRecord24,  // .s28: S2 records
  SRecord32,  // .s37: S3 records
};

// The format the name's extension (of either case) asks for, for a range ending at end:
// .srec and .mot take the smallest S-record address size that holds end, any other name is
// binary. An S-record size too small for end is refused: false, with why in refusal.
bool ChooseImageFormat(const std::string& fileName, std::int32_t end, ImageFormat& format,
                       std::string& refusal);

// The whole file of the given bytes placed at start: the bytes themselves, or the records of
// the format's writer (intel_hex_writer.h, srecord_writer.h).
std::string EncodeImage(ImageFormat format, std::int32_t start,
                        const std::vector<std::uint8_t>& bytes);

}  // namespace velda
