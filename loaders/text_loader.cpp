// The one load driver of the text formats: the format only decides what a line means.
#include "loaders/text_loader.h"

#include "loaders/address_set.h"
#include "loaders/load_support.h"
#include "os/text_reader.h"

namespace velda {

LoadOutcome RunTextLoad(LoadWorld& world, const std::string& fileName, RecordDecoder& decoder,
                        RedrawPolicy policy) {
  using namespace load_support;
  LoadOutcome outcome;
  outcome.records = true;

  LoadSession session(world.progress);
  if (!session.Open(fileName, outcome)) return outcome;
  Settings& settings = world.settings;

  bool firstRecord = true;
  settings.LoadFailed = false;
  LinkSink toLink(world.link, settings.Verify);
  ByteSink& sink = world.sink != nullptr ? *world.sink : toLink;
  AddressSet written;  // what this load has written
  bool anyData = false;  // data bytes beyond 1FFFF count: they have their own report

  TextReader reader(session.File(), kLongestRecordLine);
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
      record = DecodedRecord::Refuse(lineNumber, LineFault::InvalidRecord);
    if (record.endRecord) outcome.endRecord = true;
    if (record.kind == DecodedRecord::Kind::PassedOver) continue;
    if (record.kind == DecodedRecord::Kind::Refused) {
      settings.LoadFailed = true;
      outcome.stop = LoadStop::Refused;
      outcome.refused = record.refused;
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
      const Landed landed = SendRun(sink, data, at, outcome.bytesBeyond);
      AddCount(outcome.bytesOverwritten, written.MarkRange(landed.first, landed.count));
      if (landed.mismatch) {
        settings.LoadFailed = true;
        outcome.stop = LoadStop::VerifyMismatch;
        outcome.mismatchAddress = landed.first + landed.count - 1;
      }
      return !landed.mismatch;
    };
    if (!sendRun(record.data, record.address) || !sendRun(record.wrapped, record.wrappedAddress))
      break;
    if (settings.LoadFailed) break;
    if (policy == RedrawPolicy::AfterEachRecord) settings.RedrawView = true;
  }

  // Only a file read to its end can be said to hold nothing; a stopped load says why it stopped.
  outcome.noData = !anyData && outcome.stop == LoadStop::None;
  session.Finish(outcome);
  return outcome;
}

}  // namespace velda
