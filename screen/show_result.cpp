/*
 * Passes a result code's message to the text screen.
 */
#include "screen/show_result.h"

namespace velda {

void ShowResult(TextScreen& screen, ResultCode code) {
  const std::string_view text = ResultMessage(code);
  // WriteLn ends the line even for empty text.
  if (text.empty()) return;
  screen.WriteLn(text);
}

}  // namespace velda
