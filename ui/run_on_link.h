#pragma once
#include <functional>

#include "link/link.h"

namespace velda {

// One operation on the emulator.
using LinkOperation = std::function<void(Link&)>;
// Runs an operation with a link on the port in use, as menu mode's claims do (PortClaims::Run);
// false when the port could not be had and nothing ran.
using RunOnLink = std::function<bool(const LinkOperation&)>;

}  // namespace velda
