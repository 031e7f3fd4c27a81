#include "support/scripted_keys.h"

#include <gtest/gtest.h>

namespace velda {
namespace {

TEST(ScriptedKeys, GivesCharactersThenExtendedKeysThenThrows) {
  ScriptedKeys keys("a\r");
  keys.Extended(72);
  keys.Type("\x1b");
  EXPECT_EQ(keys.ReadKey(), 'a');
  EXPECT_EQ(keys.ReadKey(), 13);
  EXPECT_EQ(keys.ReadKey(), 0);
  EXPECT_EQ(keys.ReadKey(), 72);
  EXPECT_FALSE(keys.Empty());
  EXPECT_EQ(keys.ReadKey(), 27);
  EXPECT_TRUE(keys.Empty());
  EXPECT_THROW(keys.ReadKey(), ScriptedKeys::ScriptExhausted);
}

TEST(ScriptedKeys, HighCharactersAreNotNegative) {
  ScriptedKeys keys("\xE1");
  EXPECT_EQ(keys.ReadKey(), 0xE1);
}

}  // namespace
}  // namespace velda
