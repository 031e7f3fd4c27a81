#pragma once
#include "link/link.h"
#include "loaders/loaders.h"
#include "memtools/compare.h"
#include "screen/text_screen.h"

namespace velda {

// " NNNNN bytes differ" (hex) and the first differences, "1C3F0  file A5  emulator FF", or
// " Identical".
void ShowCompareResult(TextScreen& screen, const CompareTarget::Result& result);

// The end of a compare run: after a load whose file opened, the read-back and its report.
// The exit status is the load's, except that differences give 255, which only an open error
// comes before.
int FinishCompare(const CompareTarget& target, Link& link, TextScreen& screen,
                  const LoadOutcome& outcome);

}  // namespace velda
