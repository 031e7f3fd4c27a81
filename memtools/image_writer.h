#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result_code.h"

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

// The whole file of the given bytes placed at start. Text formats end every line with LF and
// carry 32 data bytes a record. Intel HEX: an 04 record before the first data record of each
// 64 KB block above the first, no record across a block's end, and the end record. S-records:
// an empty S0 header, the data records, an S5 count and the terminator of the address size.
std::string EncodeImage(ImageFormat format, std::int32_t start,
                        const std::vector<std::uint8_t>& bytes);

// Puts content into the file at path so that a failure on the way leaves what was there
// untouched: written to a temporary beside it, put on disk, then renamed over it. An existing
// file keeps its mode, owner and group, and must be writable (a read-only one is refused as an
// open refuses it); a symbolic link's target is replaced, the link stays, but a link is
// followed only as the kernel's protected_symlinks rule allows (FollowLinks), so another user's
// link in /tmp is refused with EACCES; a file that is no regular file (a device, a FIFO) is
// written in place. Returns 0, or the code of the failure
// as the file layer numbers it, with reason naming what failed.
ResultCode ReplaceFileWith(const std::string& path, std::string_view content,
                           std::string& reason);

}  // namespace velda
