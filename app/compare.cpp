/*
 * Reports how the image a load gathered differs from the emulator's memory, and turns that into
 * the run's exit status.
 */
#include "app/compare.h"

#include <cstdio>

#include "app/command_line.h"
#include "core/settings.h"

namespace velda {

void ShowCompareResult(TextScreen& screen, const CompareTarget::Result& result) {
  char line[64];
  if (result.differ == 0) {
    screen.WriteLn(" Identical");
    return;
  }
  // The count is in hex, so 16 differing bytes print as 00010.
  std::snprintf(line, sizeof line, " %05X bytes differ", static_cast<unsigned>(result.differ));
  screen.WriteLn(line);
  for (const CompareTarget::Difference& d : result.first) {
    std::snprintf(line, sizeof line, "%05X  file %02X  emulator %02X",
                  static_cast<unsigned>(d.address), d.file, d.emulator);
    screen.WriteLn(line);
  }
}

int FinishCompare(const CompareTarget& target, Link& link, TextScreen& screen,
                  const LoadOutcome& outcome) {
  const int status = LoadExitStatus(outcome);
  // A file that did not open gave nothing to compare.
  if (outcome.result != kResultOk) return status;
  const CompareTarget::Result result = target.CompareWith(link);
  ShowCompareResult(screen, result);
  // A difference outranks what the load itself reported: a status of 254 becomes 255, but stays
  // 254 when all compared bytes match.
  return result.differ > 0 ? kExitVerify : status;
}

}  // namespace velda
