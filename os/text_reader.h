#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "os/file_layer.h"

namespace velda {

// Text lines over an InputFile: a line ends at CR, LF or CR LF and is read whole; Ctrl-Z (26)
// ends the file; the end of the file ends the last line. Line ends count as an editor shows
// them: CRs right before an LF belong to it (CR CR LF, left by text-mode conversions), and so
// does one CR right after a lone LF (LF CR); every other CR ends a line of its own.
//
// A line longer than maxLength is not kept whole, so an input without line ends (/dev/zero)
// neither fills memory nor holds the caller: ReadLine hands back its first maxLength + 1
// characters as soon as it has them, LineTooLong says so, and a further ReadLine passes over
// the rest of that line.
class TextReader {
 public:
  static constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();
  explicit TextReader(InputFile& file, std::size_t maxLength = kWhole)
      : file_(file), maxLength_(maxLength) {}
  // False when the file has no more lines.
  bool ReadLine(std::string& line);
  // The line last read was longer than maxLength and is cut.
  bool LineTooLong() const { return tooLong_; }
  // How far into the file the lines read so far reach: what a progress figure counts, where
  // the file's own position runs a whole buffer ahead.
  std::uint64_t Position() const { return file_.Position() - (len_ - pos_); }

 private:
  // True while a byte is at pos_; false at the end of the file or at a Ctrl-Z.
  bool More();
  void EndOfLine();
  void PassOverRestOfLine();

  InputFile& file_;
  std::size_t maxLength_;
  bool tooLong_ = false;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(65536);
  std::size_t pos_ = 0, len_ = 0;
  bool ended_ = false;
  bool afterCr_ = false;     // the last line ended at a CR: more CRs and an LF may follow it
  bool afterLf_ = false;     // the last line ended at a lone LF: a CR right after belongs to it
  std::size_t owedEmpty_ = 0;  // empty lines ended by CRs that no LF followed
};

}  // namespace velda
