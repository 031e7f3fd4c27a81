/*
 * Checks that queued keys come back in order, and that a read past the last one throws.
 */
#include "support/scripted_keys.h"

#include <gtest/gtest.h>

#include "screen/keys.h"

namespace velda {
namespace {

TEST(ScriptedKeys, GivesCharactersThenExtendedKeysThenThrows) {
  ScriptedKeys keys("a\r");
  keys.Extended(kUp);
  keys.Type("\x1b");
  EXPECT_EQ(keys.ReadKey(), 'a');
  EXPECT_EQ(keys.ReadKey(), kEnter);
  // One Extended call takes two reads: 0, then the scan code.
  EXPECT_EQ(keys.ReadKey(), 0);
  EXPECT_EQ(keys.ReadKey(), kUp);
  EXPECT_FALSE(keys.Empty());
  EXPECT_EQ(keys.ReadKey(), kEsc);
  EXPECT_TRUE(keys.Empty());
  EXPECT_THROW(keys.ReadKey(), ScriptedKeys::ScriptExhausted);
}

TEST(ScriptedKeys, HighCharactersAreNotNegative) {
  // Where char is signed this byte is -31; Type's cast to uint8_t makes it 225.
  ScriptedKeys keys("\xE1");
  EXPECT_EQ(keys.ReadKey(), 0xE1);
}

}  // namespace
}  // namespace velda
