/*
 * Turns the values of a load's outcome into text. The single texts keep the leading blank a screen
 * needs behind its progress text, while OutcomeLines gathers those that apply and trims each into
 * a line of its own.
 */
#include "loaders/outcome_text.h"

#include <cstdio>

#include "core/result_code.h"

namespace velda {
namespace {

// A count as the reports write it: upper-case hex, at least five digits, after one space.
std::string CountText(std::uint32_t count, std::string_view what) {
  // Five digits are a minimum, not a limit: 5 gives 00005, and the largest 32-bit count takes
  // eight, well within the buffer.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05X", static_cast<unsigned>(count));
  return std::string(" ") + digits + std::string(what);
}

// Strips blanks only, not tabs or line ends. The result is a view into the caller's text, so it
// must not outlive it.
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string RefusalText(const RefusedLine& refused) {
  switch (refused.fault) {
    case LineFault::WrongStartMark:
      return "Invalid file type";
    case LineFault::ChecksumError:
      return "Checksum error in line " + std::to_string(refused.number);
    case LineFault::InvalidRecord:
      break;
  }
  return "Invalid record in line " + std::to_string(refused.number);
}

std::string BeyondText(std::uint32_t count) {
  return CountText(count, " bytes beyond 1FFFF not loaded");
}

std::string OverwroteText(std::uint32_t count) {
  return CountText(count, " bytes overwrote earlier data of this file");
}

std::vector<std::string> OutcomeLines(const LoadOutcome& outcome) {
  std::vector<std::string> lines;
  // Each line is copied into the vector at once, so passing a temporary string such as
  // RefusalText's is fine.
  const auto say = [&](std::string_view text) { lines.emplace_back(Trimmed(text)); };
  // A binary load's read-back mismatch comes as its result too; it is no open error.
  if (outcome.result != kResultOk && outcome.stop != LoadStop::VerifyMismatch) {
    // A result without a message adds no line.
    if (const std::string_view message = ResultMessage(outcome.result); !message.empty())
      say(message);
  }
  if (outcome.stop == LoadStop::Refused) say(RefusalText(outcome.refused));
  if (outcome.stop == LoadStop::VerifyMismatch) say(kVerifyErrorText);
  // Not an alternative to the lines above: a load stopped by a mismatch may already have counted
  // bytes outside the range, and then reports both.
  if (outcome.bytesBeyond > 0) say(BeyondText(outcome.bytesBeyond));
  if (outcome.bytesOverwritten > 0) say(OverwroteText(outcome.bytesOverwritten));
  if (outcome.endless) say(kEndlessText);
  if (outcome.noData) say(kNoDataText);
  return lines;
}

}  // namespace velda
