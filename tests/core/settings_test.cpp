/*
 * Pins what a Settings record holds when fresh and after SetDefaults, and that SetDataPort derives
 * the status and control addresses as the data port plus 1 and plus 2.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

namespace velda {
namespace {

TEST(SettingsTest, DataPortSetsStatusAndControl) {
  Settings s;
  SetDataPort(s, 0x278);
  EXPECT_EQ(s.LinkPort.DataPort, 0x278);
  EXPECT_EQ(s.LinkPort.StatusPort, 0x279);
  EXPECT_EQ(s.LinkPort.ControlPort, 0x27A);
  SetDataPort(s, 0x3BC);
  EXPECT_EQ(s.LinkPort.StatusPort, 0x3BD);
  EXPECT_EQ(s.LinkPort.ControlPort, 0x3BE);
}

// Zero gets no special treatment, so an absent port shows only in DataPort; the other two hold 1
// and 2.
TEST(SettingsTest, AbsentPortKeepsTheSums) {
  Settings s;
  SetDataPort(s, 0);
  EXPECT_EQ(s.LinkPort.DataPort, 0);
  EXPECT_EQ(s.LinkPort.StatusPort, 1);
  EXPECT_EQ(s.LinkPort.ControlPort, 2);
}

// Each field first gets a value unlike its default, so one that SetDefaults skipped would fail its
// check.
TEST(SettingsTest, DefaultsUseLpt1AllBinaryNoVerify) {
  Settings s;
  // Everything a previous run or mode may have changed.
  s.MainMenuIndex = 4;
  s.ViewAddress = 0x1FF00;
  s.LoadMethod = Odd;
  s.FileType = 'S';
  s.Verify = true;
  SetDataPort(s, 0x278);
  SetDefaults(s, 0x378);
  EXPECT_EQ(s.MainMenuIndex, 1);
  EXPECT_EQ(s.ViewAddress, 0);
  EXPECT_EQ(s.LoadMethod, All);
  EXPECT_EQ(s.FileType, 'B');
  EXPECT_FALSE(s.Verify);
  EXPECT_EQ(s.LinkPort.DataPort, 0x378);
  EXPECT_EQ(s.LinkPort.StatusPort, 0x379);
  EXPECT_EQ(s.LinkPort.ControlPort, 0x37A);
}

TEST(SettingsTest, FreshRecordHoldsTheDefaults) {
  const Settings s;
  EXPECT_EQ(s.ViewAddress, 0);
  EXPECT_EQ(s.LoadMethod, 3);
  EXPECT_EQ(s.FileType, 'B');
  EXPECT_FALSE(s.LoadFailed);
  EXPECT_FALSE(s.RedrawView);
  EXPECT_FALSE(s.Verify);
  EXPECT_EQ(s.MainMenuIndex, 1);
  // Odd and Even are separate bits, and the default method 3 is both together.
  EXPECT_EQ(Odd, 1);
  EXPECT_EQ(Even, 2);
  EXPECT_EQ(MaxAddress, 0x1FFFF);
}

}  // namespace
}  // namespace velda
