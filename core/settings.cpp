/*
 * Fills the settings record, deriving all three port addresses from one base.
 */
#include "core/settings.h"

namespace velda {

void SetDataPort(Settings& settings, std::uint16_t dataPort) {
  settings.LinkPort.DataPort = dataPort;
  settings.LinkPort.StatusPort = static_cast<std::uint16_t>(dataPort + 1);
  settings.LinkPort.ControlPort = static_cast<std::uint16_t>(dataPort + 2);
}

// LoadFailed, RedrawView, SavedCursorShape and SavedTextAttr are left as they were, so a repeated
// call does not reset them.
void SetDefaults(Settings& settings, std::uint16_t lpt1Word) {
  settings.MainMenuIndex = 1;
  settings.ViewAddress = 0;
  settings.LoadMethod = All;
  settings.FileType = BinaryFile;
  settings.Verify = false;
  SetDataPort(settings, lpt1Word);
}

}  // namespace velda
