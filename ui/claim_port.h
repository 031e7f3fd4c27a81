#pragma once
#include <functional>

#include "link/link.h"

namespace velda {

// One operation on the emulator, with a link on its port.
using PortOperation = std::function<void(Link&)>;
// Claims the port in use for one operation alone and runs it; false when the claim was refused
// and nothing ran. Menu mode's PortClaims gives it to the editor and the dialogs
// (PortClaims::Claim), which hold the port only while a page, a byte, a load, a fill or a save
// is on its way.
using ClaimPort = std::function<bool(const PortOperation&)>;

}  // namespace velda
