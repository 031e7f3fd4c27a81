#pragma once
#include "core/settings.h"
#include "ui/claim_port.h"
#include "widgets/display.h"

namespace velda {

struct LoadDialogWorld {
  Display& display;
  Settings& settings;
  ClaimPort claim;  // each load holds the port for as long as it runs
};

// The File menu's load box: asks for a file name and a start address (binary) or offset (Intel
// HEX, Motorola), runs the loader of Settings.FileType and asks again, until an empty name or
// Esc. Restores the cells under the box and its shadow when it closes; the text window is left
// at the box interior for the caller to set its own.
void LoadFileDialog(const LoadDialogWorld& world);

}  // namespace velda
