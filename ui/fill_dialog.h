#pragma once
#include <cstdint>

#include "core/settings.h"
#include "ui/claim_port.h"
#include "widgets/display.h"

namespace velda {

// The turning character that shows a fill goes on: "-", "/", "|" and "\" in turn, one every
// 128 bytes from the 127th.
class FillSpinner {
 public:
  // Counts one byte written; the character to show now, or 0 for none.
  char Step();

 private:
  int counter_ = 0;
};

struct FillWorld {
  Display& display;
  Settings& settings;  // ViewAddress and RedrawView
  ClaimPort claim;
};

// The Fill dialog over the File menu: start, end and a byte value, written to every address of
// the range; again for the next range until Esc. An end above MaxAddress is cut to it with a
// bell; a start above the end is a range error. Each fill sets ViewAddress to its start and
// RedrawView. Leaves the text window on columns 1 to 78 of rows 5 to 24, background blue.
void FillDialog(const FillWorld& world);

}  // namespace velda
