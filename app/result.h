#pragma once
#include <string_view>

#include "platform/result_code.h"
#include "platform/text_screen.h"

namespace velda {

// The message of a code (leading space included), or an empty view for a code without one.
std::string_view ResultMessage(ResultCode code);
// Writes the message and a line end at the cursor; a code without a message writes nothing.
void ShowResult(TextScreen& screen, ResultCode code);

}  // namespace velda
