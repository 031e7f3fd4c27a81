#pragma once
#include "core/settings.h"
#include "ports/port_table.h"
#include "screen/text_screen.h"
#include "widgets/menu.h"

namespace velda {

// The Options items. Each steps its setting to the next value, stores the item's new text in
// the Options menu table and writes it at window column left + 1 of the item's row, in the
// current text attribute.

// LPT1, LPT2, LPT3 and round, skipping to LPT1 as soon as the next port is absent.
void NextPort(TextScreen& text, Settings& settings, const PortTable& ports,
              MenuTable& optionsMenu, int left, int item);
// Odd, Even, All and round.
void NextLoadMethod(TextScreen& text, Settings& settings, MenuTable& optionsMenu, int left,
                    int item);
// Binary, Intel HEX, Motorola S-record and round.
void NextFileType(TextScreen& text, Settings& settings, MenuTable& optionsMenu, int left,
                  int item);
void ToggleVerify(TextScreen& text, Settings& settings, MenuTable& optionsMenu, int left,
                  int item);

}  // namespace velda
