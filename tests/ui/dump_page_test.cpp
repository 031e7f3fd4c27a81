// The dump page over the simulated emulator, with every register sequence the link sends
// recorded on the way: each shown byte is one whole read, in ascending order, once per page.
#include "ui/dump_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ports/simulated_port.h"
#include "screen/colours.h"
#include "screen/full_screen_console.h"
#include "support/golden_screen.h"
#include "support/recording_port.h"
#include "support/scripted_keys.h"
#include "widgets/areas.h"

namespace velda {
namespace {

using test::ExpectAttrs;
using test::ExpectScreen;

class DumpPageTest : public testing::Test {
 protected:
  DumpPageTest() { DetectVideo(display); }

  // The screen as menu mode has it when it draws its first page: cleared white on black, rows
  // 3 to 24 blue from column 2, the text attribute still white on black.
  void MenuDesktop() {
    text.SetTextAttr(0x0F);
    text.ClrScr();
    ShadeArea(display, 1, 3, 79, 24, 9);
  }

  void Put(std::int32_t address, const std::string& bytes) {
    std::memcpy(memory.data() + address, bytes.data(), bytes.size());
  }

  // The port saw exactly count reads, of first to first + count - 1 in that order: each Run
  // is one whole read sequence of its address.
  void ExpectReads(std::int32_t first, int count) {
    ASSERT_EQ(port.Runs(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const ReadSequence expected = BuildReadSequence(first + i);
      const std::vector<PortStep> steps = port.RunSteps(i);
      if (!std::equal(steps.begin(), steps.end(), expected.begin(), expected.end())) {
        ADD_FAILURE() << "operation " << i << " is not the read of 0x" << std::hex << first + i;
        return;
      }
    }
  }

  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kEmulatorSize, 0xFF);
  SimulatedPort device{memory.data()};
  test::RecordingPort port{&device};
  Link link{&port};
  Settings settings;

  VideoMemory video;
  ScriptedKeys keys;
  FullScreenConsole console{video, keys};
  TextScreen text{console};
  Display display{video, text};
  DumpWorld world{display, link, settings};
};

TEST_F(DumpPageTest, MainPageShowsEveryByteAsHexAndCharacter) {
  for (int k = 0; k < 256; ++k) memory[0x12300 + k] = static_cast<std::uint8_t>(k);
  MenuDesktop();
  DrawDumpPage(world, 0x12345);

  ExpectScreen(video, {
      "",
      "",
      "",
      "",
      "        0  1  2  3  4  5  6  7  - 8  9  A  B  C  D  E  F         ASCII",
      " ------------------------------------------------------------------------------",
      "  12300 00 01 02 03 04 05 06 07 - 08 09 0A 0B 0C 0D 0E 0F    ................",
      "  12310 10 11 12 13 14 15 16 17 - 18 19 1A 1B 1C 1D 1E 1F    ................",
      R"(  12320 20 21 22 23 24 25 26 27 - 28 29 2A 2B 2C 2D 2E 2F     !"#$%&'()*+,-./)",
      "  12330 30 31 32 33 34 35 36 37 - 38 39 3A 3B 3C 3D 3E 3F    0123456789:;<=>?",
      "  12340 40 41 42 43 44 45 46 47 - 48 49 4A 4B 4C 4D 4E 4F    @ABCDEFGHIJKLMNO",
      R"(  12350 50 51 52 53 54 55 56 57 - 58 59 5A 5B 5C 5D 5E 5F    PQRSTUVWXYZ[\]^_)",
      "  12360 60 61 62 63 64 65 66 67 - 68 69 6A 6B 6C 6D 6E 6F    `abcdefghijklmno",
      // 0x7F is code page 437's house, not a dot; 0x1F and 0x80 are dots.
      "  12370 70 71 72 73 74 75 76 77 - 78 79 7A 7B 7C 7D 7E 7F    pqrstuvwxyz{|}~⌂",
      "  12380 80 81 82 83 84 85 86 87 - 88 89 8A 8B 8C 8D 8E 8F    ................",
      "  12390 90 91 92 93 94 95 96 97 - 98 99 9A 9B 9C 9D 9E 9F    ................",
      "  123A0 A0 A1 A2 A3 A4 A5 A6 A7 - A8 A9 AA AB AC AD AE AF    ................",
      "  123B0 B0 B1 B2 B3 B4 B5 B6 B7 - B8 B9 BA BB BC BD BE BF    ................",
      "  123C0 C0 C1 C2 C3 C4 C5 C6 C7 - C8 C9 CA CB CC CD CE CF    ................",
      "  123D0 D0 D1 D2 D3 D4 D5 D6 D7 - D8 D9 DA DB DC DD DE DF    ................",
      "  123E0 E0 E1 E2 E3 E4 E5 E6 E7 - E8 E9 EA EB EC ED EE EF    ................",
      "  123F0 F0 F1 F2 F3 F4 F5 F6 F7 - F8 F9 FA FB FC FD FE FF    ................",
  });

  // Address light grey, bytes and separator cyan, characters yellow, the header yellow; all of
  // columns 2 to 80 of rows 4 to 23 blue, whatever background the text was written in.
  const test::AttrLegend legend{
      {'k', 0x0F}, {'w', 0x1F}, {'y', 0x1E}, {'g', 0x17}, {'c', 0x13}};
  const std::string data =
      "kggggggg" + std::string(50, 'c') + std::string(19, 'y') + "www";
  test::Rows attrs{
      "k" + std::string(79, 'w'),
      "k" + std::string(70, 'y') + std::string(9, 'w'),
      "k" + std::string(78, 'y') + "w",
  };
  for (int row = 0; row < 16; ++row) attrs.push_back(data);
  attrs.push_back("k" + std::string(79, 'w'));  // row 23
  attrs.push_back("k" + std::string(79, 'w'));  // row 24, the desktop as it was
  attrs.push_back(std::string(80, 'k'));        // row 25, untouched
  ExpectAttrs(video, {.y = 4, .width = 80}, legend, attrs);
}

struct PageCase {
  std::int32_t address;
  std::int32_t pageStart;
  std::string firstRow;  // from screen column 1 of row 7
};

TEST_F(DumpPageTest, PageIsTheBlockHoldingTheAddressModuloTheMemory) {
  Put(0x00000, "\x01\x02\x03");
  Put(0x12300, "VELDA");
  Put(0x1FF00, "EPROM");
  const PageCase cases[] = {
      {0x12345, 0x12300,
       "  12300 56 45 4C 44 41 FF FF FF - FF FF FF FF FF FF FF FF    VELDA..........."},
      {0x1FFFF, 0x1FF00,
       "  1FF00 45 50 52 4F 4D FF FF FF - FF FF FF FF FF FF FF FF    EPROM..........."},
      {0x20010, 0x00000,
       "   0000 01 02 03 FF FF FF FF FF - FF FF FF FF FF FF FF FF    ................"},
      {-1, 0x1FF00,  // 0xFFFFFFFF
       "  1FF00 45 50 52 4F 4D FF FF FF - FF FF FF FF FF FF FF FF    EPROM..........."},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << c.address);
    MenuDesktop();
    port.Clear();
    settings.ViewAddress = 0x4242;
    DrawDumpPage(world, c.address);

    EXPECT_EQ(settings.ViewAddress, c.pageStart);
    ExpectReads(c.pageStart, 256);
    ExpectScreen(video, {.y = 7, .height = 1}, {c.firstRow});
    // Only the last page's last row reaches MaxAddress; it ends without a line end.
    const bool lastPage = c.pageStart == 0x1FF00;
    EXPECT_EQ(text.WhereX(), lastPage ? 77 : 1);
    EXPECT_EQ(text.WhereY(), lastPage ? 18 : 19);
    // The text window is left on the dump window.
    text.GotoXY(1, 1);
    text.Write('#');
    EXPECT_EQ(video.Char(1, 4), '#');
  }
}

TEST_F(DumpPageTest, LastPageEndsAtMaxAddressWithoutALineEnd) {
  Put(0x1FFF0, "end of EPROM\x7F\x1F\x80\xFF");
  MenuDesktop();
  DrawDumpPage(world, 0x1FFFF);
  ExpectScreen(video, {.y = 21, .height = 3}, {
      "  1FFE0 FF FF FF FF FF FF FF FF - FF FF FF FF FF FF FF FF    ................",
      "  1FFF0 65 6E 64 20 6F 66 20 45 - 50 52 4F 4D 7F 1F 80 FF    end of EPROM⌂...",
      "",
  });
}

TEST_F(DumpPageTest, EveryPageReadsTheEmulatorAfresh) {
  MenuDesktop();
  DrawDumpPage(world, 0);
  Put(0x00005, "\x42");
  port.Clear();
  DrawDumpPage(world, 0);
  ExpectReads(0, 256);
  ExpectScreen(video, {.y = 7, .height = 1},
               {"   0000 FF FF FF FF FF 42 FF FF - FF FF FF FF FF FF FF FF    .....B.........."});
}

struct EditCase {
  std::int32_t address;
  std::int32_t after;
  int reads;
  int cursorX, cursorY;  // in the editor's window once the page is drawn
  test::Rows rows;       // the first rows, from screen column 1 of row 7
};

TEST_F(DumpPageTest, EditPageDrawsRowsUpToMaxAddressAndAdvancesTheAddress) {
  Put(0x0FFF0, "high");
  Put(0x10000, "low");
  Put(0x1FFF8, "EPROM\x7F\x1F\x80");
  const EditCase cases[] = {
      {0x00100, 0x00200, 256, 1, 17,
       {"   0100 FF FF FF FF FF FF FF FF - FF FF FF FF FF FF FF FF    ................"}},
      {0x1FF00, 0x20000, 256, 77, 16,
       {"  1FF00 FF FF FF FF FF FF FF FF - FF FF FF FF FF FF FF FF    ................"}},
      // The fifth digit is a blank below 0x10000.
      {0x0FFF0, 0x100F0, 256, 1, 17,
       {"   FFF0 68 69 67 68 FF FF FF FF - FF FF FF FF FF FF FF FF    high............",
        "  10000 6C 6F 77 FF FF FF FF FF - FF FF FF FF FF FF FF FF    low............."}},
      // A row across MaxAddress is the only one; what lies beyond is not read.
      {0x1FFF8, 0x20008, 8, 77, 1,
       {"  1FFF8 45 50 52 4F 4D 7F 1F 80 - -- -- -- -- -- -- -- --    EPROM⌂..--------",
        ""}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << c.address);
    // As the editor has it: black background, cyan, its window from screen row 7, the cursor
    // at the window's top-left.
    text.SetTextAttr(0x07);
    text.Window(1, 1, 80, 25);
    text.ClrScr();
    text.Window(2, 7, 79, 23);
    text.TextBackground(kBlack);
    text.TextColor(kCyan);
    settings.ViewAddress = 0x4200;
    port.Clear();

    std::int32_t address = c.address;
    DrawEditPage(world, address);

    EXPECT_EQ(address, c.after);
    ExpectReads(c.address, c.reads);
    ExpectScreen(video, {.y = 7, .height = static_cast<int>(c.rows.size())}, c.rows);
    ExpectScreen(video, {.y = 5, .height = 2}, {"", ""});  // no header
    EXPECT_EQ(settings.ViewAddress, 0x4200);
    EXPECT_EQ(text.WhereX(), c.cursorX);
    EXPECT_EQ(text.WhereY(), c.cursorY);
    // Drawn on blue straight away, the window kept.
    EXPECT_EQ(text.TextAttr(), 0x1E);
    ExpectAttrs(video, {.y = 7, .width = 80}, {{'k', 0x07}, {'g', 0x17}, {'c', 0x13}, {'y', 0x1E}},
                {"kggggggg" + std::string(50, 'c') + std::string(19, 'y') + "ggg"});
    ExpectAttrs(video, {.y = 4, .width = 80}, {{'k', 0x07}, {'b', 0x17}},
                {"k" + std::string(79, 'b')});
    text.GotoXY(1, 1);
    text.Write('#');
    EXPECT_EQ(video.Char(1, 6), '#');
  }
}

}  // namespace
}  // namespace velda
