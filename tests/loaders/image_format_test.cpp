// Saved image files: the format a name asks for, and the records its writer writes.
#include "loaders/image_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "loaders/intel_hex.h"
#include "loaders/srecord.h"

namespace velda {
namespace {

// Covers the saving side of image files: which format a name and end address lead to, the exact
// text written for tiny images, and whether larger ones survive being written and read again.
// ChooseImageFormat answers through two reference arguments, and the enum value it fills in is the
// kind EncodeImage takes to pick a writer. The spelled-out records pin checksums and address
// forms, while the round trip covers sizes too long to spell out. The tests share no state.
TEST(ChooseImageFormat, ByTheExtensionOfEitherCase) {
  struct Case {
    const char* name;
    // The image's last address, inclusive: FFFF still fits S19 and 10000 does not. For .srec and
    // .mot it also picks the record width.
    std::int32_t end;
    bool taken;
    ImageFormat format;
  };
  const Case cases[] = {
      {"fw.hex", 0x1FFFF, true, ImageFormat::IntelHex},
      {"FW.HEX", 0xFF, true, ImageFormat::IntelHex},
      {"dir.x/fw.ihx", 0xFF, true, ImageFormat::IntelHex},
      {"fw.IHex", 0xFF, true, ImageFormat::IntelHex},
      {"fw.s19", 0xFFFF, true, ImageFormat::SRecord16},
      {"fw.s19", 0x10000, false, ImageFormat::Binary},
      {"fw.S28", 0x1FFFF, true, ImageFormat::SRecord24},
      {"fw.s37", 0xFF, true, ImageFormat::SRecord32},
      {"fw.srec", 0xFFFF, true, ImageFormat::SRecord16},
      {"fw.mot", 0x10000, true, ImageFormat::SRecord24},
      {"fw.bin", 0x1FFFF, true, ImageFormat::Binary},
      {"fw", 0xFF, true, ImageFormat::Binary},
      {"hex", 0xFF, true, ImageFormat::Binary},
      {"fw.hex.bak", 0xFF, true, ImageFormat::Binary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " to " + std::to_string(c.end));
    ImageFormat format = ImageFormat::Binary;
    std::string refusal;
    EXPECT_EQ(ChooseImageFormat(c.name, c.end, format, refusal), c.taken);
    if (c.taken) {
      EXPECT_EQ(format, c.format);
      EXPECT_EQ(refusal, "");
    } else {
      // S19 past FFFF is the one refusal among the cases, so its text stands here; a case refused
      // for another reason needs a text of its own.
      EXPECT_EQ(refusal, "S19 records hold addresses up to FFFF: save as .s28, .s37 or .srec");
    }
  }
}

TEST(EncodeImage, RecordsOfEachFormat) {
  const std::vector<std::uint8_t> three{0x11, 0x22, 0x33};
  const std::vector<std::uint8_t> one{0xAA};
  struct Case {
    const char* what;
    ImageFormat format;
    std::int32_t start;
    std::vector<std::uint8_t> bytes;
    // The whole expected output. A literal converts only up to its first NUL, so a binary case
    // holding a 00 byte would need an explicit length.
    std::string text;
  };
  // Intel checksums are the two's complement of the byte sum, S-record ones the one's complement:
  // 03+01+00+00+11+22+33 = 6A gives 96, and 06+01+00+11+22+33 = 6D gives 92.
  const Case cases[] = {
      {"binary", ImageFormat::Binary, 0x100, three, "\x11\x22\x33"},
      {"intel", ImageFormat::IntelHex, 0x100, three, ":0301000011223396\n:00000001FF\n"},
      {"intel across FFFF", ImageFormat::IntelHex, 0xFFFF, {1, 2},
       ":01FFFF000100\n:020000040001F9\n:0100000002FD\n:00000001FF\n"},
      {"intel above FFFF", ImageFormat::IntelHex, 0x12345, one,
       ":020000040001F9\n:01234500AAED\n:00000001FF\n"},
      {"s19", ImageFormat::SRecord16, 0x100, three,
       "S0030000FC\nS10601001122339" "2\nS5030001FB\nS9030000FC\n"},
      {"s28", ImageFormat::SRecord24, 0x12345, one,
       "S0030000FC\nS205012345AAE7\nS5030001FB\nS804000000FB\n"},
      {"s37", ImageFormat::SRecord32, 0x12345, one,
       "S0030000FC\nS30600012345AAE6\nS5030001FB\nS70500000000FA\n"},
      {"nothing", ImageFormat::IntelHex, 0, {}, ":00000001FF\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EncodeImage(c.format, c.start, c.bytes), c.text);
  }
}

// 65 bytes split into 32, 32 and 1. Intel counts data alone (20), S1 adds two address bytes and
// the checksum (23).
TEST(EncodeImage, ThirtyTwoDataBytesARecord) {
  std::vector<std::uint8_t> bytes(65);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  const std::string hex = EncodeImage(ImageFormat::IntelHex, 0x1000, bytes);
  EXPECT_EQ(hex.rfind(":20100000000102", 0), 0u);
  EXPECT_NE(hex.find("\n:20102000202122"), std::string::npos);
  EXPECT_NE(hex.find("\n:0110400040"), std::string::npos);
  const std::string srec = EncodeImage(ImageFormat::SRecord16, 0x1000, bytes);
  EXPECT_NE(srec.find("\nS1231000000102"), std::string::npos);
  EXPECT_NE(srec.find("\nS1231020202122"), std::string::npos);
  EXPECT_NE(srec.find("\nS104104040"), std::string::npos);
  EXPECT_NE(srec.find("\nS5030003F9\n"), std::string::npos);  // three data records
}


// What a writer writes, the reader of its format reads back: the same bytes at the same
// addresses, every line a record the reader takes, across 64 KB blocks and up to 1FFFF.
TEST(EncodeImage, ReadBackByTheReaderOfItsFormat) {
  struct Range {
    std::int32_t start;
    std::size_t size;
  };
  const Range ranges[] = {{0, 1}, {0x100, 65}, {0xFFF0, 0x40}, {0x1FFE1, 0x1F}, {0, 0x20000}};
  for (const ImageFormat format : {ImageFormat::IntelHex, ImageFormat::SRecord16,
                                   ImageFormat::SRecord24, ImageFormat::SRecord32}) {
    for (const Range& range : ranges) {
      // The sum is one past the last address, so a range ending exactly at FFFF would still run.
      if (format == ImageFormat::SRecord16 && range.start + range.size > 0x10000) continue;
      SCOPED_TRACE("format " + std::to_string(static_cast<int>(format)) + " from " +
                   std::to_string(range.start) + ", " + std::to_string(range.size) + " bytes");
      std::vector<std::uint8_t> bytes(range.size);
      // The shifted term makes neighbouring 256-byte blocks differ: i = 0 gives 00, i = 256 gives
      // 01.
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
      std::unique_ptr<RecordDecoder> reader;
      if (format == ImageFormat::IntelHex)
        reader = std::make_unique<IntelHexDecoder>(0);
      else
        reader = std::make_unique<SRecordDecoder>(0);
      // Keyed by address, so emplace fails when two records deliver the same one.
      std::map<std::int64_t, std::uint8_t> read;
      std::istringstream text(EncodeImage(format, range.start, bytes));
      std::string line;
      std::uint32_t number = 0;
      bool endRecord = false;
      while (std::getline(text, line)) {
        const DecodedRecord r = reader->Decode(line, ++number);
        ASSERT_NE(r.kind, DecodedRecord::Kind::Refused) << line;
        EXPECT_TRUE(r.wrapped.empty()) << line;
        for (std::size_t i = 0; i < r.data.size(); ++i)
          EXPECT_TRUE(read.emplace(r.address + static_cast<std::int64_t>(i), r.data[i]).second) << line;
        endRecord = endRecord || r.endRecord;
      }
      EXPECT_TRUE(endRecord);
      // Must come before the comparison: operator[] would insert a zero for a missing address.
      // With equal sizes and every address matching, no stray byte is left.
      ASSERT_EQ(read.size(), bytes.size());
      for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(read[range.start + static_cast<std::int64_t>(i)], bytes[i]) << "at " << i;
    }
  }
}

}  // namespace
}  // namespace velda
