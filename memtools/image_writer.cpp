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
#include <utility>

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

ResultCode SaveTarget::Open(const std::string& path, std::string& reason) {
  Discard();
  path_ = path;
  // The file the name stands for: a link is followed to the name it points to, existing or
  // not, so the save replaces that file and the link stays as it was.
  target_ = path;
  if (const int err = FollowLinks(target_)) {
    if (err == EACCES)
      return Failed(err, "cannot follow " + target_ + ": " + kLinkNotFollowed, reason);
    return Failed(
        err, ErrText(err == ELOOP ? "cannot follow" : "cannot read the link", target_, err),
        reason);
  }

  struct stat st{};
  existed_ = ::stat(target_.c_str(), &st) == 0;
  if (!existed_ && errno != ENOENT)
    return Failed(errno, ErrText("cannot examine", path, errno), reason);
  if (existed_ && S_ISDIR(st.st_mode))
    return Failed(EISDIR, ErrText("cannot write", path, EISDIR), reason);
  if (existed_ && !S_ISREG(st.st_mode)) return OpenStream(reason);
  if (existed_) {
    old_ = {st.st_mode & 07777, st.st_uid, st.st_gid, static_cast<std::uint64_t>(st.st_size)};
    // A rename would replace a read-only file all the same; the file's own mode says no.
    fd_.reset(::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd_) return Failed(errno, ErrText("cannot write", path, errno), reason);
  }

  std::string folder = fs::path(target_).parent_path().string();
  if (folder.empty()) folder = ".";
  if (const int err = beside_.Create(folder + "/.velda-save-")) {
    if (existed_ && (err == EACCES || err == EPERM)) {
      // The folder takes no new file, but the file may be written: in place, as an editor
      // does. Opened without waiting only in case it had become a FIFO meanwhile.
      const int flags = ::fcntl(fd_.get(), F_GETFL);
      if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Failed(errno, ErrText("cannot write", path, errno), reason);
      way_ = Way::kInPlace;
      return kResultOk;
    }
    fd_.reset();
    return Failed(err, ErrText("cannot create a temporary file in", folder, err), reason);
  }
  fd_.reset();
  way_ = Way::kBeside;
  return kResultOk;
}

ResultCode SaveTarget::OpenStandardOutput(std::string& reason) {
  Discard();
  path_ = target_ = "-";
  // A copy of the descriptor: the finish closes it, never standard output itself.
  fd_.reset(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  const int flags = fd_ ? ::fcntl(fd_.get(), F_GETFL) : -1;
  // A closed standard output holds /dev/null for reading only: nothing can be written there.
  const int err = flags < 0 ? errno : (flags & O_ACCMODE) == O_RDONLY ? EBADF : 0;
  if (err != 0) {
    fd_.reset();
    return Failed(err, ErrText("cannot write", path_, err), reason);
  }
  way_ = Way::kStream;
  return kResultOk;
}

// A device or a FIFO has no folder entry to replace: it takes the bytes itself.
ResultCode SaveTarget::OpenStream(std::string& reason) {
  struct stat st{};
  const bool fifo = ::stat(target_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  fd_.reset(::open(target_.c_str(), O_WRONLY | O_CLOEXEC | (fifo ? O_NONBLOCK : O_TRUNC)));
  if (!fd_ && fifo && errno == ENXIO) {
    // No reader yet: the first write waits for one.
    waitForReader_ = true;
  } else if (!fd_) {
    return Failed(errno, ErrText("cannot open", path_, errno), reason);
  } else if (fifo) {
    const int flags = ::fcntl(fd_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
      return Failed(errno, ErrText("cannot open", path_, errno), reason);
  }
  way_ = Way::kStream;
  return kResultOk;
}

ResultCode SaveTarget::OpenForReader(std::string& reason) {
  do {
    fd_.reset(::open(target_.c_str(), O_WRONLY | O_CLOEXEC));
  } while (!fd_ && errno == EINTR);
  if (!fd_) {
    const int err = errno;
    return Failed(err, ErrText("cannot open", path_, err), reason);
  }
  waitForReader_ = false;
  return kResultOk;
}

ResultCode SaveTarget::Reserve(std::uint64_t size, std::string& reason) {
  if (way_ != Way::kInPlace) return kResultOk;
  // The file grows to its new length now, with the blocks for all of it (holes included): a
  // full disk, a quota or a file-size limit says no here, where a write would have said it
  // halfway through.
  int err = 0;
  do {
    err = ::fallocate(fd_.get(), 0, 0, static_cast<off_t>(size)) == 0 ? 0 : errno;
  } while (err == EINTR);
  // A file system that cannot reserve is written as it always was.
  if (err == 0 || err == EOPNOTSUPP || err == ENOSYS) return kResultOk;
  // Whatever was taken past the old end goes back; the content is as it was.
  if (::ftruncate(fd_.get(), static_cast<off_t>(old_.size)) != 0) {
  }
  return Failed(err, ErrText("cannot write", path_, err), reason);
}

std::size_t SaveTarget::Write(const void* data, std::size_t size, ResultCode& code,
                              std::string& reason) {
  code = kResultOk;
  if (way_ == Way::kNone) {
    code = ErrnoToResult(EBADF, true);
    reason = ErrText("cannot write", path_, EBADF);
    return 0;
  }
  if (waitForReader_ && (code = OpenForReader(reason)) != kResultOk) return 0;
  const IoResult r = WriteFull(way_ == Way::kBeside ? beside_.get() : fd_.get(), data, size);
  written_ += r.done;
  if (r.err != 0) code = Failed(r.err, ErrText("cannot write", path_, r.err), reason);
  return r.done;
}

ResultCode SaveTarget::Finish(std::string& reason) {
  const Way way = std::exchange(way_, Way::kNone);
  switch (way) {
    case Way::kNone:
      return kResultOk;
    case Way::kBeside:
      if (existed_) {
        // Not fatal: an ordinary user cannot give a file away; the mode comes second because a
        // change of owner clears the set-user-ID bits.
        if (::fchown(beside_.get(), old_.uid, old_.gid) != 0) {
        }
      }
      if (::fchmod(beside_.get(), existed_ ? old_.mode : NewFileMode()) != 0)
        return Failed(errno, ErrText("cannot set the mode of", path_, errno), reason);
      if (const int err = beside_.Sync())
        return Failed(err, ErrText("cannot write", path_, err), reason);
      if (const int err = beside_.Rename(target_))
        return Failed(err, ErrText("cannot replace", path_, err), reason);
      return kResultOk;
    case Way::kInPlace:
      if (written_ < old_.size && ::ftruncate(fd_.get(), static_cast<off_t>(written_)) != 0)
        return Failed(errno, ErrText("cannot write", path_, errno), reason);
      if (::fsync(fd_.get()) != 0)
        return Failed(errno, ErrText("cannot write", path_, errno), reason);
      break;
    case Way::kStream:
      // Nothing was written: a reader still gets the end of the file.
      if (waitForReader_)
        if (const ResultCode code = OpenForReader(reason); code != kResultOk) return code;
      break;
  }
  if (const int err = CloseFd(std::move(fd_)))
    return Failed(err, ErrText("cannot write", path_, err), reason);
  return kResultOk;
}

void SaveTarget::Discard() {
  way_ = Way::kNone;
  beside_.Discard();
  fd_.reset();
  waitForReader_ = false;
  existed_ = false;
  old_ = {};
  written_ = 0;
}

ResultCode SaveTarget::Put(std::string_view content, std::string& reason) {
  ResultCode code = Reserve(content.size(), reason);
  if (code == kResultOk) Write(content.data(), content.size(), code, reason);
  if (code == kResultOk) code = Finish(reason);
  return code;
}

ResultCode ReplaceFileWith(const std::string& path, std::string_view content,
                           std::string& reason) {
  SaveTarget target;
  const ResultCode code = target.Open(path, reason);
  return code == kResultOk ? target.Put(content, reason) : code;
}

}  // namespace velda
