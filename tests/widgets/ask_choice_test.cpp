// AskChoice, the one-key question of the Save dialog's overwrite prompt.
#include "widgets/ask_choice.h"

#include <gtest/gtest.h>

#include "support/golden_screen.h"
#include "support/scripted_keys.h"
#include "widgets/display_world.h"

namespace velda {
namespace {

using test::ExpectScreen;

class AskChoiceTest : public test::DisplayTest {};

TEST_F(AskChoiceTest, ShowsEachKeyAndTakesOnlyTheAllowed) {
  text.Window(29, 10, 76, 12);
  keys.Type("x");
  EXPECT_THROW(AskChoice(text, "NY", 10, 2), ScriptedKeys::ScriptExhausted);
  ExpectScreen(video, {.x = 38, .y = 11, .width = 1}, {"X"});
  EXPECT_EQ(console.Bells(), 1);
  EXPECT_EQ(text.WhereX(), 10);
  EXPECT_EQ(text.WhereY(), 2);

  keys.Type("\r");
  keys.Extended(0x48);
  keys.Type("n");
  EXPECT_EQ(AskChoice(text, "NY", 10, 2), 'N');
  ExpectScreen(video, {.x = 38, .y = 11, .width = 1}, {"N"});
  EXPECT_EQ(console.Bells(), 2);  // the extended key

  // Esc does not answer unless it is allowed: it is shown as its glyph and refused.
  keys.Type("\x1B");
  EXPECT_THROW(AskChoice(text, "NY", 10, 2), ScriptedKeys::ScriptExhausted);
  ExpectScreen(video, {.x = 38, .y = 11, .width = 1}, {"←"});
  EXPECT_EQ(console.Bells(), 3);
  keys.Type("\x1B");
  EXPECT_EQ(AskChoice(text, "\x1BN", 10, 2), '\x1B');
}

}  // namespace
}  // namespace velda
