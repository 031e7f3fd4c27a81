#pragma once
#include <cstdint>

#include "core/settings.h"
#include "ui/claim_port.h"
#include "widgets/display.h"

namespace velda {

struct EditorWorld {
  Display& display;
  Settings& settings;
  ClaimPort claim;
};

// The full-screen hex editor on the page of ViewAddress (a page start, at most 0x1FF00): a
// cursor over the page's 256 bytes, paging, Alt-A to jump to a typed address, and two typed hex
// digits to overwrite a byte, which goes to the emulator at once with EmuWriteByte. Each page
// drawn and each byte written is one claim on the port; nothing is held while a key is awaited.
// ViewAddress follows the page shown. Started while the claim is refused, the editor shows no
// page: each key but Esc only tries it again. A byte refused rings and keeps its old digits.
// Ends with Esc, which sets menuMove to 0 (the bar stays on Edit); the page stays on the screen.
void RunHexEditor(EditorWorld& world, std::int16_t& menuMove);

}  // namespace velda
