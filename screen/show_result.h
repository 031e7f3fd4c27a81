#pragma once
#include <string_view>

#include "core/result_code.h"
#include "screen/text_screen.h"

namespace velda {

// Writes the message and a line end at the cursor; a code without a message writes nothing.
void ShowResult(TextScreen& screen, ResultCode code);

}  // namespace velda
