// The one load driver of the text formats: the format only decides what a line means.
#include "loaders/text_loader.h"

#include <limits>

#include "core/hex_text.h"
#include "loaders/load_support.h"
#include "os/file_layer.h"

namespace velda {

namespace {

constexpr std::string_view kCompleteText = " Loading...  complete       ";
constexpr std::string_view kNoDataText = " No data records in file";
// No record is longer: Intel HEX takes at most 521 characters (255 data bytes), an S-record
// 514; the rest leaves room for blanks after it. A longer line is refused as soon as it is read
// that far, so an input without line ends stops at once.
constexpr std::size_t kLongestLine = 600;

}  // namespace

std::string InvalidRecordText(std::uint32_t lineNumber) {
  return "Invalid record in line " + std::to_string(lineNumber);
}

std::string ChecksumErrorText(std::uint32_t lineNumber) {
  return "Checksum error in line " + std::to_string(lineNumber);
}

bool ReadHexByte(std::string_view text, std::size_t pos, std::uint8_t& value) {
  if (pos > text.size() || text.size() - pos < 2) return false;
  const int high = HexDigitValue(text[pos]);
  const int low = HexDigitValue(text[pos + 1]);
  if (high < 0 || low < 0) return false;
  value = static_cast<std::uint8_t>(high * 16 + low);
  return true;
}

bool ReadHexBytes(std::string_view text, std::size_t pos, std::size_t count,
                  std::vector<std::uint8_t>& out) {
  out.reserve(out.size() + count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t b = 0;
    if (!ReadHexByte(text, pos + 2 * i, b)) return false;
    out.push_back(b);
  }
  return true;
}

LoadOutcome RunTextLoad(LoadWorld& world, const std::string& fileName, RecordDecoder& decoder,
                        RedrawPolicy policy) {
  using namespace load_support;
  LoadOutcome outcome;

  LoadSession session(world.screen, world.progress);
  if (!session.Open(fileName, outcome)) return outcome;
  TextScreen& screen = world.screen;
  Settings& settings = world.settings;

  bool firstRecord = true;
  settings.LoadFailed = false;
  WrittenAddresses written;
  const bool toLink = SendsToLink(world);
  bool anyData = false;  // data bytes beyond 1FFFF count: they have their own report
  // A byte that read back wrong ends the load behind " Loading...", whichever way it was sent.
  const auto stopAtMismatch = [&] {
    session.EraseProgress();
    screen.Write(kVerifyErrorText);
    screen.Write('\a');
    settings.LoadFailed = true;
    outcome.stop = LoadStop::VerifyMismatch;
  };

  TextReader reader(session.File(), kLongestLine);
  std::string line;
  std::uint32_t lineNumber = 0;
  while (!settings.LoadFailed && reader.ReadLine(line)) {
    ++lineNumber;
    session.Progress(reader.Position());
    if (line.empty()) continue;

    DecodedRecord record = decoder.Decode(line, lineNumber);
    // The decoder sees every character it would look at; a line it would take is refused all
    // the same, since it can be no record.
    if (reader.LineTooLong() && record.kind != DecodedRecord::Kind::Refused)
      record = DecodedRecord::Refuse(InvalidRecordText(lineNumber));
    if (record.endRecord) outcome.endRecord = true;
    if (record.kind == DecodedRecord::Kind::PassedOver) continue;
    if (record.kind == DecodedRecord::Kind::Refused) {
      // Behind " Loading...", still blinking, so the user sees which line stopped the load.
      session.EraseProgress();
      screen.Write(record.reason);
      screen.Write('\a');
      settings.LoadFailed = true;
      outcome.stop = LoadStop::Refused;
      break;
    }

    if (firstRecord) {
      settings.ViewAddress = ToViewAddress(record.address);
      firstRecord = false;
      if (policy == RedrawPolicy::AtFirstRecord) settings.RedrawView = true;
    }
    anyData = anyData || !record.data.empty() || !record.wrapped.empty();
    // One run of the record's bytes, its address not reduced within it; false when a byte read
    // back wrong, which ends the load.
    const auto sendRun = [&](std::span<const std::uint8_t> data, std::int64_t at) {
      if (toLink) {
        // The whole run at once, its overwrites counted after.
        const Landed landed = SendRun(world, data, at, outcome.bytesBeyond);
        AddCount(outcome.bytesOverwritten, written.MarkRange(landed.first, landed.count));
        return !landed.mismatch;
      }
      for (std::uint8_t value : data) {
        const Sent sent = SendByte(world, value, at, outcome.bytesBeyond);
        // A mismatched byte was written too.
        if (sent != Sent::Beyond && written.Mark(static_cast<std::int32_t>(at)) &&
            outcome.bytesOverwritten != std::numeric_limits<std::uint32_t>::max())
          ++outcome.bytesOverwritten;
        if (sent == Sent::Mismatch) return false;
        ++at;
      }
      return true;
    };
    if (!sendRun(record.data, record.address) ||
        !sendRun(record.wrapped, record.wrappedAddress)) {
      stopAtMismatch();
      break;
    }
    if (settings.LoadFailed) break;
    if (policy == RedrawPolicy::AfterEachRecord) settings.RedrawView = true;
  }

  session.Finish(settings.LoadFailed ? kLoadingText : kCompleteText, ClosingLine::Ended);
  screen.WriteLn();
  if (outcome.bytesBeyond > 0) screen.WriteLn(BeyondText(outcome.bytesBeyond));
  if (outcome.bytesOverwritten > 0) screen.WriteLn(OverwroteText(outcome.bytesOverwritten));
  // Only a file read to its end can be said to hold nothing; a stopped load says why it stopped.
  outcome.noData = !anyData && outcome.stop == LoadStop::None;
  if (outcome.noData) screen.WriteLn(kNoDataText);
  return outcome;
}

}  // namespace velda
