#pragma once
#include "memtools/save_range.h"
#include "ui/claim_port.h"
#include "widgets/display.h"

namespace velda {

struct SaveWorld {
  Display& display;
  SaveFile& file;
  ClaimPort claim;
};

// The Save dialog over the File menu: start, end and a file name; asks before it replaces an
// existing file; then copies the range into the file in 512-byte blocks, replacing an existing
// one as a SaveTarget does (what it held stays until the copy is complete). An end above
// MaxAddress is cut to it with a bell; a start above the end is a range error. The file is
// looked at and opened only once the port is claimed (held over the overwrite question), so a
// refused claim leaves every file as it was. Leaves the text window on the dialog's window.
void SaveFileDialog(const SaveWorld& world);

}  // namespace velda
