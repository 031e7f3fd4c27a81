/*
 * Saving an image takes two steps here: the name's extension picks a format or gives a refusal,
 * then the bytes become the whole file as one string in memory. The choice has to come first,
 * because EncodeImage itself does not compare the range with the format's address size.
 */
#include "loaders/image_format.h"

#include <cctype>
#include <filesystem>

#include "loaders/intel_hex_writer.h"
#include "loaders/srecord_writer.h"

namespace velda {
namespace {

// Only the last suffix counts, dot included: "A.HEX" gives ".hex", "a.hex.bak" gives ".bak". The
// cast to unsigned char is needed because std::tolower is undefined for negative values, which a
// plain char above 7F can be.
std::string LowerExtension(const std::string& fileName) {
  std::string ext = std::filesystem::path(fileName).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

bool ChooseImageFormat(const std::string& fileName, std::int32_t end, ImageFormat& format,
                       std::string& refusal) {
  const std::string ext = LowerExtension(fileName);
  // end is the last address itself, not one past it: FFFF still fits .s19, 10000 is refused. On a
  // refusal format keeps its old value.
  const auto sized = [&](ImageFormat f, std::int64_t highest, const char* text) {
    if (end > highest) {
      refusal = text;
      return false;
    }
    format = f;
    return true;
  };
  if (ext == ".hex" || ext == ".ihx" || ext == ".ihex") {
    format = ImageFormat::IntelHex;
  } else if (ext == ".s19") {
    return sized(ImageFormat::SRecord16, 0xFFFF,
                 "S19 records hold addresses up to FFFF: save as .s28, .s37 or .srec");
  } else if (ext == ".s28") {
    return sized(ImageFormat::SRecord24, 0xFFFFFF,
                 "S28 records hold addresses up to FFFFFF: save as .s37");
  } else if (ext == ".s37") {
    format = ImageFormat::SRecord32;
  } else if (ext == ".srec" || ext == ".mot") {
    format = end <= 0xFFFF ? ImageFormat::SRecord16
             : end <= 0xFFFFFF ? ImageFormat::SRecord24 : ImageFormat::SRecord32;
  } else {
    format = ImageFormat::Binary;
  }
  return true;
}

std::string EncodeImage(ImageFormat format, std::int32_t start,
                        const std::vector<std::uint8_t>& bytes) {
  std::string out;
  switch (format) {
    case ImageFormat::Binary:
      out.assign(bytes.begin(), bytes.end());
      break;
    case ImageFormat::IntelHex:
      // Two hex digits a byte, plus half a character a byte for the framing: a full record of 32
      // bytes takes 76 characters with its LF, and 80 are reserved.
      out.reserve(bytes.size() * 2 + bytes.size() / 2 + 64);
      EncodeIntelHex(out, start, bytes);
      break;
    case ImageFormat::SRecord16:
    case ImageFormat::SRecord24:
    case ImageFormat::SRecord32: {
      const int size = format == ImageFormat::SRecord16   ? 2
                       : format == ImageFormat::SRecord24 ? 3
                                                          : 4;
      out.reserve(bytes.size() * 2 + bytes.size() / 2 + 64);
      EncodeSRecords(out, size, start, bytes);
      break;
    }
  }
  return out;
}

}  // namespace velda
