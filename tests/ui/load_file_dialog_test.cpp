// The Load File box on the full screen with scripted keys, loading into the simulated emulator
// on an image of the test's own. The test runs in a folder of its own, so that the names typed
// are relative to it.
#include "ui/load_file_dialog.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/hex_text.h"
#include "screen/full_screen_console.h"
#include "screen/keys.h"
#include "support/golden_screen.h"
#include "support/long_path.h"
#include "support/moment_keys.h"
#include "ui/port_claims.h"

namespace velda {
namespace {

namespace fs = std::filesystem;
using test::ExpectAttrs;
using test::ExpectScreen;

// The box's interior, screen columns 29 to 76, rows 10 to 12.
const test::ScreenArea kInterior{.x = 29, .y = 10, .width = 48, .height = 3};

class LoadFileDialogTest : public testing::Test {
 protected:
  LoadFileDialogTest() {
    std::string pattern = (fs::path(testing::TempDir()) / "load_dialog_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = pattern;
    fs::create_directories(root_ / "dev");
    const std::string image = (root_ / "lpt1.rom").string();
    std::ofstream(image, std::ios::binary) << std::string(0x20000, '\xFF');
    ports = PortTable::Detect((root_ / "dev").string(), image);
    SetDefaults(settings, ports.Word(1));
    before_ = fs::current_path();
    fs::current_path(root_);
    keys.keep = [this] { return console.Video(); };
    // Something under the box to be given back cell for cell: every cell its own.
    for (int row = 0; row < VideoMemory::kRows; ++row)
      for (int col = 0; col < VideoMemory::kCols; ++col)
        video.Cell(col, row) = static_cast<std::uint16_t>(((row * 7 + col) % 254 + 1) << 8 |
                                                          ('A' + (row + col) % 26));
    under = video;
    // As menu mode calls it: the work window, yellow on blue.
    text.Window(2, 5, 80, 24);
    text.SetTextAttr(0x1E);
  }
  ~LoadFileDialogTest() override {
    fs::current_path(before_);
    fs::remove_all(root_);
  }

  void Run(std::string_view typed) {
    keys.Type(typed);
    LoadFileDialog(LoadDialogWorld{display, settings, claims.Claim()});
    EXPECT_TRUE(keys.Empty()) << "the box closed before every key was used";
  }
  static void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  std::vector<std::uint8_t> Device(std::int32_t address, int count) {
    std::vector<std::uint8_t> bytes;
    claims.Run([&](Link& link) {
      for (int i = 0; i < count; ++i) {
        std::uint8_t value = 0;
        link.EmuReadByte(value, address + i);
        bytes.push_back(value);
      }
    });
    return bytes;
  }
  const VideoMemory& Screen(std::size_t n) const { return keys.moments.at(n); }
  // No cell outside the box's interior changed from the box as it opened, at any key.
  void ExpectOnlyTheInteriorChanged(test::CallSite where = test::CallSite::Here()) const {
    const VideoMemory& open = Screen(0);
    for (std::size_t n = 1; n < keys.moments.size(); ++n)
      for (int row = 0; row < VideoMemory::kRows; ++row)
        for (int col = 0; col < VideoMemory::kCols; ++col) {
          const bool interior = col >= 28 && col <= 75 && row >= 9 && row <= 11;
          if (!interior && Screen(n).Cell(col, row) != open.Cell(col, row))
            ADD_FAILURE_AT(where.file, where.line)
                << "cell " << col + 1 << "," << row + 1 << " changed at key " << n;
        }
  }
  // The box closed and gave back exactly what lay under it and its shadow.
  void ExpectRestored() const { EXPECT_TRUE(video.Cells() == under.Cells()); }

  fs::path root_, before_;
  PortTable ports;
  VideoMemory video, under;
  test::MomentKeys<VideoMemory> keys;  // the screen each key was asked for on
  FullScreenConsole console{video, keys};
  TextScreen text{console};
  Display display{video, text};
  Settings settings;
  PortClaims claims{ports, settings, video};
};

const std::vector<std::uint8_t> kErased(4, 0xFF);

// What the box asks for after the name, by file type.
struct AddressPrompt {
  char fileType;
  std::string prompt;
};
const AddressPrompt kAddressPrompts[] = {{BinaryFile, " Start Address :"},
                                         {IntelHexFile, " Offset    : "},
                                         {MotorolaHexFile, " Offset    : "}};

TEST_F(LoadFileDialogTest, EmptyNameClosesAtOnceAndRestoresEveryCell) {
  Run("\r");
  const VideoMemory& open = Screen(0);
  ExpectScreen(open, {.x = 28, .y = 9, .width = 50, .height = 5},
               {"╔═════════════════ LOAD FILE ════════════════════╗",
                "║ FILE NAME :                                    ║",
                "║                                                ║",
                "║                                                ║",
                "╚════════════════════════════════════════════════╝"});
  // Frame white on light gray, title yellow on cyan, the first prompt yellow on light gray.
  ExpectAttrs(open, {.x = 28, .y = 9, .width = 50},
              {{'f', 0x7F}, {'t', 0x3E}, {'y', 0x7E}},
              {"fffffffffffffffffftttttttttttfffffffffffffffffffff",
               "fyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyf",
               "fyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyf",
               "fyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyf",
               "ffffffffffffffffffffffffffffffffffffffffffffffffff"});
  // The shadow: column 78, rows 10 to 14, and row 14, columns 29 to 78, on black, the
  // characters and their colours left as they were.
  for (int row = 9; row <= 13; ++row)
    for (int col = 27; col <= 77; ++col) {
      const bool shadow = (col == 77 && row >= 9) || (row == 13 && col >= 28);
      const bool outside = (col == 77 && row == 8) || (row == 13 && col == 27);
      if (!shadow && !outside) continue;
      SCOPED_TRACE(testing::Message() << "cell " << col + 1 << "," << row + 1);
      const std::uint16_t was = under.Cell(col, row);
      EXPECT_EQ(open.Char(col, row), was & 0xFF);
      EXPECT_EQ(open.Attr(col, row), shadow ? (was >> 8) & 0x0F : was >> 8);
    }
  ExpectRestored();
  EXPECT_EQ((text.TextAttr() >> 4) & 0x07, 1) << "an empty name leaves the background blue";
}

TEST_F(LoadFileDialogTest, EscAtTheAddressLoadsNothing) {
  WriteFile("A.BIN", "\x01\x02\x03\x04");
  for (const AddressPrompt& c : kAddressPrompts) {
    SCOPED_TRACE(c.prompt + " for " + c.fileType);
    keys.moments.clear();
    settings.FileType = c.fileType;
    Run("a.bin\r1\x1B");
    // The address prompt and everything after it light cyan.
    // The name shows as typed, and is looked for so first.
    const VideoMemory& asking = Screen(7);
    ExpectScreen(asking, kInterior, {" FILE NAME :a.bin", c.prompt + "1"});
    EXPECT_EQ(asking.Attr(28, 10), 0x7B);
    EXPECT_EQ(asking.Attr(28, 9), 0x7E) << "the first name stays yellow";
    ExpectRestored();
    EXPECT_EQ(Device(0, 4), kErased);
  }
}

// A FIFO without a writer is waited for; Esc gives the wait up. Nothing is loaded and no bell
// rings, the port is free again, and the box asks for the next name, as after a good load.
TEST_F(LoadFileDialogTest, EscWhileAFifoWaitsForItsWriterAsksAgain) {
  ASSERT_EQ(::mkfifo("WAIT.BIN", 0600), 0);
  const std::string typed = "wait.bin\r\r";
  for (const AddressPrompt& c : kAddressPrompts) {
    SCOPED_TRACE(c.prompt + " for " + c.fileType);
    keys.moments.clear();
    settings.FileType = c.fileType;
    bool portFree = false;
    keys.onKey = [&](std::size_t key) {
      if (key != typed.size() + 1) return;
      VideoMemory elsewhere;
      PortClaims other{ports, settings, elsewhere};
      portFree = other.Run([](Link&) {});
    };
    const int bells = console.Bells();
    Run(typed + std::string(1, kEsc) + "\r");
    ExpectScreen(Screen(typed.size()), kInterior, {" FILE NAME :wait.bin", c.prompt});
    ExpectScreen(Screen(typed.size() + 1), kInterior, {" FILE NAME :"});
    EXPECT_TRUE(portFree);
    EXPECT_EQ(console.Bells(), bells);
    EXPECT_EQ(Device(0, 4), kErased);
    ExpectRestored();
  }
}

TEST_F(LoadFileDialogTest, MissingFileIsNamedInUpperCaseAndAskedAgain) {
  Run("a.bin\r\r\r");
  const VideoMemory& again = Screen(7);
  ExpectScreen(again, kInterior, {" File Not Found", "   \"A.BIN\"", " FILE NAME :"});
  ExpectRestored();
}

TEST_F(LoadFileDialogTest, LongMessagesStayInsideTheBox) {
  // The longest name, missing: its quoted line is 41 cells, the prompt and name 48.
  const std::string name(36, 'q');
  Run(name + "\r\r" + name + "\r\r\r");
  // Whatever the window shows, the frame and all around it stay as the box drew them.
  ExpectOnlyTheInteriorChanged();
  ExpectScreen(Screen(38), kInterior,
               {" File Not Found", "   \"" + std::string(36, 'Q') + "\"", " FILE NAME :"});
  ExpectRestored();
}

TEST_F(LoadFileDialogTest, TwoGoodLoadsInOneVisit) {
  // On disk in lower case, typed in lower case, asked for in upper case.
  WriteFile("one.bin", "\x11\x22\x33\x44");
  WriteFile("Two.Bin", "\x55\x66");
  Run("one.bin\r100\rtwo.bin\r1F0\r\r");
  // After each good load a cleared window and a new prompt.
  const std::size_t afterFirst = 12, afterSecond = 24;
  ExpectScreen(Screen(afterFirst), kInterior, {" FILE NAME :"});
  ExpectScreen(Screen(afterSecond), kInterior, {" FILE NAME :"});
  EXPECT_EQ(Screen(afterSecond).Attr(28, 9), 0x7B) << "later prompts light cyan";
  EXPECT_EQ(Device(0x100, 4), (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(Device(0x1F0, 3), (std::vector<std::uint8_t>{0x55, 0x66, 0xFF}));
  EXPECT_EQ(settings.ViewAddress, 0x1F0);
  EXPECT_TRUE(settings.RedrawView);
  ExpectRestored();
}

TEST_F(LoadFileDialogTest, RefusedTextFileHoldsItsMessageUntilAKey) {
  WriteFile("BAD.HEX", "not a record\r\n");
  struct Case {
    std::string key;
    bool closes;
  } cases[] = {{std::string(1, kEsc), true}, {"x", false}};
  settings.FileType = IntelHexFile;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closes ? "Esc" : "x");
    keys.moments.clear();
    Run("bad.hex\r\r" + c.key + (c.closes ? "" : "\r"));
    const VideoMemory& held = Screen(9);
    ExpectScreen(held, {.x = 29, .y = 12, .width = 48}, {" Strike any key..."});
    ASSERT_EQ(keys.moments.size(), c.closes ? 10u : 11u);
    if (!c.closes) ExpectScreen(Screen(10), kInterior, {" FILE NAME :"});
    ExpectRestored();
  }
}

// What a load that ends well but not completely says stays until a key, for any file type.
TEST_F(LoadFileDialogTest, LoaderNotesWaitForAKey) {
  WriteFile("HIGH.BIN", std::string(0x20, '\x5A'));
  WriteFile("EMPTY.HEX", ":00000001FF\r\n");
  WriteFile("TWICE.HEX", ":0100000011EE\r\n:0100000022DD\r\n:00000001FF\r\n");
  struct Case {
    char fileType;
    std::string typed;
    test::Rows rows;
  } cases[] = {
      {BinaryFile,
       "high.bin\r1FFF0\r",
       {" Loading...", " 00010 bytes beyond 1FFFF not loaded", " Strike any key..."}},
      {IntelHexFile, "empty.hex\r\r", {"", " No data records in file", " Strike any key..."}},
      // a note as wide as the window: its line end leaves a blank line
      {IntelHexFile,
       "twice.hex\r\r",
       {" 00001 bytes overwrote earlier data of this file", "", " Strike any key..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    keys.moments.clear();
    settings.FileType = c.fileType;
    Run(c.typed + " \r");
    const VideoMemory& held = Screen(c.typed.size());
    ExpectScreen(held, kInterior, c.rows);
    ExpectScreen(Screen(c.typed.size() + 1), kInterior, {" FILE NAME :"});
    ExpectRestored();
  }
}

// A Unix socket refuses an open with ENXIO, the file layer's 152 (drive not ready).
void MakeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

TEST_F(LoadFileDialogTest, DriveNotReadyRetriesUntilReady) {
  MakeSocket("drive.bin");
  const std::string typed = "drive.bin\r\r";
  const std::size_t firstPrompt = typed.size() + 1;  // keys asked for, counted from 1
  // The drive becomes ready while the second prompt waits: key firstPrompt, counted from 0.
  keys.onKey = [&](std::size_t key) {
    if (key != firstPrompt) return;
    fs::remove("drive.bin");
    WriteFile("drive.bin", "\xA1\xA2");
  };
  Run(typed + "  \r");
  for (const std::size_t n : {firstPrompt - 1, firstPrompt}) {
    SCOPED_TRACE(testing::Message() << "prompt at key " << n);
    ExpectScreen(Screen(n), kInterior, {" Drive Not Read", " Strike any key..."});
  }
  ExpectScreen(Screen(firstPrompt + 1), kInterior, {" FILE NAME :"});
  EXPECT_EQ(Device(0, 3), (std::vector<std::uint8_t>{0xA1, 0xA2, 0xFF}));
  ExpectRestored();
}

TEST_F(LoadFileDialogTest, EscAtDriveNotReadyCloses) {
  MakeSocket("DRIVE.BIN");
  Run("drive.bin\r\r\x1B");
  ExpectScreen(Screen(11), kInterior, {" Drive Not Read", " Strike any key..."});
  ExpectRestored();
}

// Each load holds the port while it runs: a port held elsewhere loads nothing and row 25 says
// why.
TEST_F(LoadFileDialogTest, PortHeldElsewhereLoadsNothing) {
  WriteFile("A.BIN", "\x01");
  PortClaims other{ports, settings, video};
  other.Run([&](Link&) { Run("a.bin\r\r\r"); });
  EXPECT_EQ(Device(0, 1), std::vector<std::uint8_t>{0xFF});
  ExpectScreen(Screen(7), kInterior, {" FILE NAME :"});
}

// A path longer than the field: the field shows its end with the cursor after it, the start
// gone off to the left, and the box and all around it stay as drawn; Backspace takes the last
// character back wherever the field has scrolled to.
TEST_F(LoadFileDialogTest, LongPathScrollsInsideTheFieldAndLoads) {
  const std::string path = test::MakeLongPath(root_, 120, "\xC1\xC2\xC3");
  ASSERT_EQ(path.size(), 120u);
  std::vector<std::pair<int, int>> cursors;  // screen column and row at each key
  keys.onKey = [&](std::size_t) {
    cursors.emplace_back(console.CursorCol() + 1, console.CursorRow() + 1);
  };
  Run(path + "\b" + path.back() + "\r\r\r");
  // The field is screen columns 41 to 76; once the name fills it, its last cell is the cursor's.
  const struct {
    std::size_t key;
    std::string shown;
    int cursorCol;
  } moments[] = {
      {0, "", 41},
      {34, path.substr(0, 34), 75},
      {35, path.substr(0, 35), 76},
      {36, path.substr(1, 35), 76},
      {120, path.substr(85), 76},
      {121, path.substr(84, 35), 76},  // after the Backspace
      {122, path.substr(85), 76},
  };
  for (const auto& m : moments) {
    SCOPED_TRACE(testing::Message() << "at key " << m.key);
    ExpectScreen(Screen(m.key), kInterior, {" FILE NAME :" + m.shown});
    EXPECT_EQ(cursors.at(m.key), std::make_pair(m.cursorCol, 10));
  }
  ExpectAttrs(Screen(120), {.x = 29, .y = 10, .width = 48}, {{'y', 0x7E}}, {std::string(48, 'y')});
  ExpectOnlyTheInteriorChanged();
  EXPECT_EQ(console.Bells(), 1) << "the good load's bell alone";
  EXPECT_EQ(Device(0, 4), (std::vector<std::uint8_t>{0xC1, 0xC2, 0xC3, 0xFF}));
  ExpectRestored();
}

// Tab completes the name as a shell does: the longest common part of the names that start with
// what is typed, "/" after a folder, a bell when none or several fit; hidden names only for a
// part that starts with "."; a name that is not printable shows "?" in the field.
TEST_F(LoadFileDialogTest, TabCompletesTheNameAsAShellDoes) {
  WriteFile("firmware-a.bin", "\x0A");
  WriteFile("firmware-b.bin", "\x0B");
  WriteFile("readme.txt", "\x0C");
  WriteFile(".hidden.bin", "\x0D");
  WriteFile("caf\xC3\xA9.bin", "\x0E");
  fs::create_directory("fonts");
  WriteFile("fonts/big.bin", "\x0F");
  WriteFile("fonts/.keep", "");
  const struct {
    std::string typed, shown;
    int bells;
  } cases[] = {
      {"r\t", "readme.txt", 0},
      {"fi\t", "firmware-", 1},
      {"firmware-\t", "firmware-", 1},
      {"fi\tb\t", "firmware-b.bin", 1},
      {"fo\t", "fonts/", 0},
      {"fo\t\t", "fonts/big.bin", 0},  // .keep is hidden
      {"fonts/.k\t", "fonts/.keep", 0},
      {"fonts/..\t", "fonts/../", 0},
      {".h\t", ".hidden.bin", 0},
      {"\t", "", 1},
      {"x\t", "x", 1},
      {"readme.txt\t", "readme.txt", 0},
      // the folder is found as a typed name is; the name's own part matches as a shell's does
      {"FONTS/b\t", "FONTS/big.bin", 0},
      {"Re\t", "Re", 1},
      {"ca\t", "caf??.bin", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    keys.moments.clear();
    const int bells = console.Bells();
    Run(c.typed + "\x1B");
    ExpectScreen(Screen(c.typed.size()), kInterior, {" FILE NAME :" + c.shown});
    EXPECT_EQ(console.Bells() - bells, c.bells);
    ExpectRestored();
  }
  // What Tab completed is the file loaded, a name that is not printable too.
  const struct {
    std::string typed;
    std::uint8_t byte;
  } loads[] = {{"fi\tb\t", 0x0B}, {"ca\t", 0x0E}, {"fo\t\t", 0x0F}};
  for (const auto& l : loads) {
    SCOPED_TRACE(l.typed);
    Run(l.typed + "\r\r\r");
    EXPECT_EQ(Device(0, 1), std::vector<std::uint8_t>{l.byte});
  }
}

// The name as typed is the file loaded, before another spelling; then the name upper-cased;
// then the one other spelling there is. Of several other spellings none is guessed: the file
// is not found, and the message names it upper-cased, as it names every file.
TEST_F(LoadFileDialogTest, TheNameAsTypedIsTheFileLoaded) {
  WriteFile("Foo.bin", "\x01");
  WriteFile("foo.bin", "\x02");
  WriteFile("BAR.BIN", "\x03");
  WriteFile("Bar.bin", "\x04");
  WriteFile("One.Bin", "\x05");
  WriteFile("Twin.bin", "\x06");
  WriteFile("tWIN.bin", "\x07");
  const struct {
    std::string typed, address;
    int byte;  // -1: not found
  } cases[] = {
      {"foo.bin", "10", 0x02}, {"Foo.bin", "20", 0x01}, {"bar.bin", "30", 0x03},
      {"Bar.bin", "40", 0x04}, {"one.bin", "50", 0x05}, {"twin.bin", "60", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    keys.moments.clear();
    Run(c.typed + "\r" + c.address + "\r\r");
    const VideoMemory& after = Screen(c.typed.size() + c.address.size() + 2);
    std::int32_t address = 0;
    HexToLong(c.address, address);
    if (c.byte < 0) {
      ExpectScreen(after, kInterior, {" File Not Found", "   \"TWIN.BIN\"", " FILE NAME :"});
      EXPECT_EQ(Device(address, 1), std::vector<std::uint8_t>{0xFF});
    } else {
      ExpectScreen(after, kInterior, {" FILE NAME :"});
      EXPECT_EQ(Device(address, 1), std::vector<std::uint8_t>{static_cast<std::uint8_t>(c.byte)});
    }
  }
}

}  // namespace
}  // namespace velda
