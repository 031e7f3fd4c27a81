/*
 * Decides whether a file is to be read as records: the extension proposes a format, and the first
 * line must then decode in it. Whatever fails on the way, from a missing file to a bad checksum,
 * ends as BinaryFile rather than as an error.
 */
#include "loaders/record_guess.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "core/settings.h"
#include "loaders/intel_hex.h"
#include "loaders/srecord.h"
#include "os/file_layer.h"
#include "os/text_reader.h"

namespace velda {
namespace {

char FormatOfExtension(const std::string& fileName) {
  std::string ext = std::filesystem::path(fileName).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const std::string_view intel : {".hex", ".ihx", ".ihex"})
    if (ext == intel) return IntelHexFile;
  for (const std::string_view motorola : {".s19", ".s28", ".s37", ".srec", ".mot"})
    if (ext == motorola) return MotorolaHexFile;
  return BinaryFile;
}

}  // namespace

char RecordFormatOf(const std::string& fileName) {
  const char format = FormatOfExtension(fileName);
  struct stat st{};
  // The extension is tested first, so other names cost no file access. FIFOs and devices are
  // turned away before opening, as reading a line from them could use up input.
  if (format == BinaryFile || ::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return BinaryFile;
  // Should it have become a FIFO since, it is not waited for.
  InputFile file;
  const std::optional<ResultCode> opened = file.Open(fileName, [](int) { return ECANCELED; });
  // An Open given up holds no value, which also compares unequal to kResultOk.
  if (opened != kResultOk) return BinaryFile;
  TextReader reader(file, kLongestRecordLine);
  std::string line;
  // A blank first line already means binary; later lines are not tried.
  if (!reader.ReadLine(line) || reader.LineTooLong() || line.empty()) return BinaryFile;
  std::unique_ptr<RecordDecoder> decoder;
  if (format == IntelHexFile)
    decoder = std::make_unique<IntelHexDecoder>(0);
  else
    decoder = std::make_unique<SRecordDecoder>(0);
  // Any record that is not refused will do, not just data: ":00000001FF" alone makes a .hex file
  // Intel HEX.
  const bool record = decoder->Decode(line, 1).kind != DecodedRecord::Kind::Refused;
  return record ? format : BinaryFile;
}

}  // namespace velda
