#pragma once
#include <cstdint>

#include "core/settings.h"
#include "link/link.h"
#include "widgets/display.h"

namespace velda {

// The main screen's page of emulator memory: the two header lines and the 256-byte block that
// holds address (taken modulo 0x20000), every byte read live through link. ViewAddress becomes
// the page's start. Leaves the text window at the dump window, screen columns 2 to 80, rows 5
// to 24.
void DrawDumpPage(Display& display, Link& link, Settings& settings, std::int32_t address);

}  // namespace velda
