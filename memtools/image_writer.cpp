#include "memtools/image_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "os/file_layer.h"
#include "os/posix.h"

namespace velda {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRecordBytes = 32;

std::string LowerExtension(const std::string& fileName) {
  std::string ext = fs::path(fileName).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Record text: upper-case hex digits, as the tools of the field write them.
class RecordText {
 public:
  explicit RecordText(std::string& out) : out_(out) {}
  void Start(std::string_view mark) {
    out_ += mark;
    sum_ = 0;
  }
  void Byte(unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    value &= 0xFF;
    out_ += kDigits[value >> 4];
    out_ += kDigits[value & 15];
    sum_ += value;
  }
  // The address bytes, most significant first.
  void Address(std::uint32_t address, int size) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) Byte(address >> shift);
  }
  unsigned Sum() const { return sum_; }
  void End(unsigned checksum) {
    Byte(checksum);
    out_ += '\n';
  }

 private:
  std::string& out_;
  unsigned sum_ = 0;
};

void EncodeIntelHex(std::string& out, std::int32_t start, const std::vector<std::uint8_t>& bytes) {
  RecordText r(out);
  const auto record = [&](std::uint32_t address, unsigned type, const std::uint8_t* data,
                          std::size_t count) {
    r.Start(":");
    r.Byte(static_cast<unsigned>(count));
    r.Address(address & 0xFFFF, 2);
    r.Byte(type);
    for (std::size_t i = 0; i < count; ++i) r.Byte(data[i]);
    r.End(0x100 - (r.Sum() & 0xFF));
  };
  std::uint32_t block = 0;  // the upper 16 address bits the records carry now
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint32_t address = static_cast<std::uint32_t>(start) + static_cast<std::uint32_t>(i);
    if ((address >> 16) != block) {
      block = address >> 16;
      const std::uint8_t upper[2] = {static_cast<std::uint8_t>(block >> 8),
                                     static_cast<std::uint8_t>(block)};
      record(0, 0x04, upper, 2);
    }
    // A record ends at its block's end: its 16-bit address cannot carry past it.
    const std::size_t count = std::min({kRecordBytes, bytes.size() - i,
                                        static_cast<std::size_t>(0x10000 - (address & 0xFFFF))});
    record(address, 0x00, bytes.data() + i, count);
    i += count;
  }
  record(0, 0x01, nullptr, 0);
}

void EncodeSRecords(std::string& out, int addressSize, std::int32_t start,
                    const std::vector<std::uint8_t>& bytes) {
  RecordText r(out);
  const auto record = [&](char type, std::uint32_t address, int size, const std::uint8_t* data,
                          std::size_t count) {
    r.Start(std::string{'S', type});
    r.Byte(static_cast<unsigned>(size + count + 1));
    r.Address(address, size);
    for (std::size_t i = 0; i < count; ++i) r.Byte(data[i]);
    r.End(~r.Sum() & 0xFF);
  };
  const char dataType = static_cast<char>('0' + addressSize - 1);  // S1 S2 S3
  const char endType = static_cast<char>('0' + 11 - addressSize);  // S9 S8 S7
  record('0', 0, 2, nullptr, 0);
  std::uint32_t records = 0;
  for (std::size_t i = 0; i < bytes.size(); i += kRecordBytes) {
    const std::size_t count = std::min(kRecordBytes, bytes.size() - i);
    record(dataType, static_cast<std::uint32_t>(start) + static_cast<std::uint32_t>(i),
           addressSize, bytes.data() + i, count);
    ++records;
  }
  // 128 KB make 4096 records: S5's 16-bit count always holds them; S6 is for more.
  if (records <= 0xFFFF)
    record('5', records, 2, nullptr, 0);
  else
    record('6', records, 3, nullptr, 0);
  record(endType, 0, addressSize, nullptr, 0);
}

std::string ErrText(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

ResultCode Failed(int err, std::string text, std::string& reason) {
  reason = std::move(text);
  return ErrnoToResult(err, true);
}

// A device or a FIFO has no folder entry to replace: it takes the bytes itself.
ResultCode WriteInPlace(const std::string& path, std::string_view content, std::string& reason) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (!fd) return Failed(errno, ErrText("cannot open", path, errno), reason);
  if (const int err = WriteFull(fd.get(), content.data(), content.size()).err)
    return Failed(err, ErrText("cannot write", path, err), reason);
  if (const int err = CloseFd(std::move(fd)))
    return Failed(err, ErrText("cannot write", path, err), reason);
  return kResultOk;
}

}  // namespace

bool ChooseImageFormat(const std::string& fileName, std::int32_t end, ImageFormat& format,
                       std::string& refusal) {
  const std::string ext = LowerExtension(fileName);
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

ResultCode ReplaceFileWith(const std::string& path, std::string_view content,
                           std::string& reason) {
  // The file the name stands for: a link is followed to the name it points to, existing or
  // not, so the save replaces that file and the link stays as it was.
  std::string target = path;
  if (const int err = FollowLinks(target)) {
    if (err == EACCES)
      return Failed(err, "cannot follow " + target + ": " + kLinkNotFollowed, reason);
    return Failed(err, ErrText(err == ELOOP ? "cannot follow" : "cannot read the link", target, err),
                  reason);
  }

  struct stat st{};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT)
    return Failed(errno, ErrText("cannot examine", path, errno), reason);
  if (exists && S_ISDIR(st.st_mode))
    return Failed(EISDIR, ErrText("cannot write", path, EISDIR), reason);
  if (exists && !S_ISREG(st.st_mode)) return WriteInPlace(target, content, reason);
  if (exists) {
    // A rename would replace a read-only file all the same; the file's own mode says no.
    const UniqueFd probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (!probe) return Failed(errno, ErrText("cannot write", path, errno), reason);
  }

  std::string folder = fs::path(target).parent_path().string();
  if (folder.empty()) folder = ".";
  ReplacementFile out;
  if (const int err = out.Create(folder + "/.velda-save-"))
    return Failed(err, ErrText("cannot create a temporary file in", folder, err), reason);
  // A failure past this point names the file asked for: the temporary is gone by the time the
  // message is read.
  if (const int err = WriteFull(out.get(), content.data(), content.size()).err)
    return Failed(err, ErrText("cannot write", path, err), reason);
  if (exists) {
    // Not fatal: an ordinary user cannot give a file away; the mode comes second because a
    // change of owner clears the set-user-ID bits.
    if (::fchown(out.get(), st.st_uid, st.st_gid) != 0) {
    }
  }
  if (::fchmod(out.get(), exists ? st.st_mode & 07777 : NewFileMode()) != 0)
    return Failed(errno, ErrText("cannot set the mode of", path, errno), reason);
  if (const int err = out.Sync())
    return Failed(err, ErrText("cannot write", path, err), reason);
  if (const int err = out.Rename(target))
    return Failed(err, ErrText("cannot replace", path, err), reason);
  return kResultOk;
}

}  // namespace velda
