// The Save dialog and AskChoice over the simulated emulator, driven by scripted keys, writing
// real files in a folder of the test's own; the disk's refusals come from a fault layer over
// the real file layer, a file-size limit and an unprivileged user.
#include "ui/save_file_dialog.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "support/fault_child.h"
#include "support/golden_screen.h"
#include "support/long_path.h"
#include "support/scripted_keys.h"
#include "tests/ui/dialog_world.h"

namespace velda {
namespace {

using test::Repeat;
namespace fs = std::filesystem;
using test::ExpectAttrs;
using test::ExpectScreen;

// The real file layer, with codes put in front of it: each queued code answers one call
// instead of the disk; each block write may be cut to what room is left.
std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

class FaultySaveFile : public SaveFile {
 public:
  ResultCode Probe(const std::string& typedName) override {
    ++probes;
    const ResultCode real = disk.Probe(typedName);
    return Next(probeFaults, real);
  }
  ResultCode Create(std::uint64_t size) override {
    ++creates;
    if (!createFaults.empty()) return Next(createFaults, 0);
    return disk.Create(size);
  }
  std::size_t Write(const std::uint8_t* data, std::size_t size, ResultCode& code) override {
    blocks.push_back(size);
    const std::size_t n = std::min(size, room);
    room -= n;
    return disk.Write(data, n, code);
  }
  ResultCode Close() override { return disk.Close(); }
  void Discard() override { disk.Discard(); }
  // No faults and nothing counted, for the next run.
  void Reset() {
    disk.Discard();
    probeFaults.clear();
    createFaults.clear();
    room = SIZE_MAX;
    probes = creates = 0;
    blocks.clear();
  }

  DiskSaveFile disk;
  std::deque<ResultCode> probeFaults, createFaults;
  std::size_t room = SIZE_MAX;
  int probes = 0, creates = 0;
  std::vector<std::size_t> blocks;

 private:
  static ResultCode Next(std::deque<ResultCode>& faults, ResultCode real) {
    if (faults.empty()) return real;
    const ResultCode code = faults.front();
    faults.pop_front();
    return code;
  }
};

class SaveFileDialogTest : public test::DialogTest {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < memory.size(); ++i)
      memory[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    std::string pattern = (fs::temp_directory_path() / "velda-save-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Names are typed short, as the user types them: relative to the folder.
    oldDir_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(oldDir_);
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_);
  }

  // Runs the dialog to its end; the screen under the box must come back exactly.
  void Run(const std::string& typed) {
    keys.Type(typed);
    const auto before = video.Cells();
    SaveFileDialog(SaveWorld{display, file, Claim()});
    EXPECT_TRUE(keys.Empty());
    EXPECT_TRUE(video.Cells() == before) << "screen not restored";
  }
  // Runs the dialog until it waits for a key the script does not have.
  void RunUntilWaiting(const std::string& typed) {
    keys.Type(typed);
    EXPECT_THROW(SaveFileDialog(SaveWorld{display, file, Claim()}),
                 ScriptedKeys::ScriptExhausted);
  }
  // The dialog's window, rows 10 to 12 from column 29.
  void ExpectWindow(const test::Rows& rows, test::CallSite where = test::CallSite::Here()) {
    ExpectScreen(video, {.x = 29, .y = 10, .width = 48}, rows, where);
  }

  std::vector<std::uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // What the folder holds: no temporary may be left in it.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::uint8_t> Memory(std::int32_t start, std::size_t count) {
    return {memory.begin() + start, memory.begin() + start + static_cast<std::ptrdiff_t>(count)};
  }

  // Runs the dialog on keys waited + ending; the window as the dialog waits for the first key of
  // ending must read window, and the dialog must end on the last key with the screen restored.
  // What went wrong, or nothing.
  std::string SaveUntilItWaits(SaveFile& saveFile, const std::string& waited,
                               const test::Rows& window, const std::string& ending);

  FaultySaveFile file;
  fs::path dir_, oldDir_;
};

TEST_F(SaveFileDialogTest, BoxAndPromptsAsDrawn) {
  RunUntilWaiting("0\r1FF\r");
  ExpectScreen(video, {.x = 27, .y = 9, .width = 53},
               {".╔" + Repeat("═", 17) + " SAVE to FILE  " + Repeat("═", 16) + "╗..",
                ".║ Start Address :   0" + Repeat(" ", 28) + "║..",
                ".║ End Address   :   1FF" + Repeat(" ", 26) + "║..",
                ".║ FILE NAME :" + Repeat(" ", 36) + "║..",
                ".╚" + Repeat("═", 48) + "╝..",
                Repeat(".", 53)});
  // Light cyan prompts, white addresses, yellow name prompt, all on light grey; a yellow on
  // cyan title; black shadow on column 78 and row 14.
  const std::string blanks = Repeat("y", 48);
  ExpectAttrs(video, {.x = 27, .y = 9, .width = 53},
              {{'d', 0x1F}, {'f', 0x7F}, {'t', 0x3E}, {'c', 0x7B}, {'w', 0x7F}, {'y', 0x7E},
               {'s', 0x0F}},
              {"d" + Repeat("f", 18) + Repeat("t", 15) + Repeat("f", 17) + "dd",
               "df" + Repeat("c", 17) + "yy" + "w" + Repeat("y", 28) + "fsd",
               "df" + Repeat("c", 17) + "yy" + "www" + Repeat("y", 26) + "fsd",
               "df" + Repeat("y", 48) + "fsd",
               "d" + Repeat("f", 50) + "sd",
               "dd" + Repeat("s", 50) + "d"});
}

TEST_F(SaveFileDialogTest, WritesTheRangeInBlocksOf512) {
  const struct {
    const char* what;
    std::string keys;
    std::int32_t start;
    std::vector<std::size_t> blocks;
    int bells;
  } cases[] = {
      {"512 bytes, one block", "0\r1FF\r", 0, {512}, 0},
      {"513 bytes, two blocks", "0\r200\r", 0, {512, 1}, 0},
      {"one byte", "1234\r1234\r", 0x1234, {1}, 0},
      {"all memory", "0\r1FFFF\r", 0, std::vector<std::size_t>(256, 512), 0},
      {"an end past 1FFFF is cut with a bell", "1FFF0\r20000\r", 0x1FFF0, {16}, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "new" + std::to_string(n++) + ".bin";
    file.blocks.clear();
    const int bellsBefore = console.Bells();
    Run(c.keys + name + "\r");
    EXPECT_EQ(file.blocks, c.blocks);
    std::size_t size = 0;
    for (std::size_t b : c.blocks) size += b;
    // Created without a question, under the name as typed; a plain image of the range.
    EXPECT_EQ(FileBytes(dir_ / name), Memory(c.start, size));
    EXPECT_EQ(console.Bells() - bellsBefore, c.bells);
    EXPECT_EQ(text.TextAttr(), 0x0F);
  }
}

TEST_F(SaveFileDialogTest, EndingsBeforeAnythingIsOpened) {
  const struct {
    const char* what;
    std::string keys;
    int bells;
  } cases[] = {
      {"Esc at the start", "\x1B", 0},
      {"Esc at the end", "0\r\x1B", 0},
      {"Esc at the name", "0\r1\rab\x1B", 0},
      {"an empty name", "0\r1\r\r", 0},
      {"a start above the end, Esc at the range error", "300\r200\r\x1B", 3},
      {"a range error, a key, then Esc at the start", "300\r200\r \x1B", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    text.SetTextAttr(0x1F);
    const int bellsBefore = console.Bells();
    Run(c.keys);
    EXPECT_EQ(console.Bells() - bellsBefore, c.bells);
    EXPECT_EQ(file.probes, 0);
    EXPECT_EQ(text.TextAttr(), 0x0F);
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(SaveFileDialogTest, StartAboveEndIsARangeError) {
  RunUntilWaiting("300\r200\r");
  ExpectWindow({" Start Address :   300", " End Address   :   200",
                " Range error press any key..."});
  EXPECT_EQ(console.Bells(), 3);
  keys.Type("300\r200\r ");
  EXPECT_THROW(SaveFileDialog(SaveWorld{display, file, Claim()}),
               ScriptedKeys::ScriptExhausted);
  ExpectWindow({" Start Address :", " End Address   :", ""});  // asked again, blank
}

TEST_F(SaveFileDialogTest, AnExistingFileIsReplacedOnlyOnYes) {
  std::ofstream(dir_ / "OLD.BIN") << "keep me";
  std::ofstream(dir_ / "Mixed.Bin") << "keep me too";

  RunUntilWaiting("0\r1\rold.bin\r");
  ExpectWindow({" \"OLD.BIN\" is exist Over write Y/N :"});

  Run("0\r1\rold.bin\rn");
  EXPECT_EQ(FileBytes(dir_ / "OLD.BIN"), Bytes("keep me"));
  EXPECT_EQ(text.TextAttr(), 0x7E);  // "N" leaves the dialog's colours

  // Esc and Enter do not answer; x is refused with a bell; y replaces the file.
  const int bellsBefore = console.Bells();
  Run("0\r1\rold.bin\r\x1B\rxy");
  EXPECT_EQ(console.Bells() - bellsBefore, 2);
  EXPECT_EQ(FileBytes(dir_ / "OLD.BIN"), Memory(0, 2));

  // The typed name is matched whatever the case of the file on the disk.
  Run("10\r13\rmixed.bin\rY");
  EXPECT_EQ(FileBytes(dir_ / "Mixed.Bin"), Memory(0x10, 4));
  EXPECT_FALSE(fs::exists(dir_ / "MIXED.BIN"));
}

// A path longer than the field scrolls inside it: the field shows the end of the name and the
// cursor after it, the box and every text around it stay where they are, and the file is
// written under the whole name, Backspace and all.
TEST_F(SaveFileDialogTest, LongPathScrollsInsideTheFieldAndIsWritten) {
  const std::string path = test::MakeLongPath(dir_, 120, "");
  ASSERT_EQ(path.size(), 120u);
  fs::remove(dir_ / path);
  RunUntilWaiting("0\r1FF\r" + path);
  ExpectScreen(video, {.x = 27, .y = 9, .width = 53},
               {".╔" + Repeat("═", 17) + " SAVE to FILE  " + Repeat("═", 16) + "╗..",
                ".║ Start Address :   0" + Repeat(" ", 28) + "║..",
                ".║ End Address   :   1FF" + Repeat(" ", 26) + "║..",
                ".║ FILE NAME : " + path.substr(120 - 34) + " ║..",
                ".╚" + Repeat("═", 48) + "╝..",
                Repeat(".", 53)});
  ExpectAttrs(video, {.x = 29, .y = 12, .width = 48}, {{'y', 0x7E}}, {Repeat("y", 48)});
  EXPECT_EQ(console.CursorCol() + 1, 76);
  EXPECT_EQ(console.CursorRow() + 1, 12);
  EXPECT_EQ(console.Bells(), 0);

  Run("0\r1FF\r" + path + "\b" + path.back() + "\r");
  EXPECT_EQ(FileBytes(dir_ / path), Memory(0, 512));
  EXPECT_EQ(console.Bells(), 0);
}

// The name as typed is the file replaced, before another spelling; of several other spellings
// none is guessed, and a file of the name as typed is made. The question names the file
// upper-cased.
TEST_F(SaveFileDialogTest, TheNameAsTypedIsTheFileReplaced) {
  std::ofstream(dir_ / "Foo.bin") << "Foo";
  std::ofstream(dir_ / "foo.bin") << "foo";
  RunUntilWaiting("0\r1\rfoo.bin\r");
  ExpectWindow({" \"FOO.BIN\" is exist Over write Y/N :"});
  file.Reset();
  Run("0\r1\rfoo.bin\ry");
  EXPECT_EQ(FileBytes(dir_ / "foo.bin"), Memory(0, 2));
  EXPECT_EQ(FileBytes(dir_ / "Foo.bin"), Bytes("Foo"));

  std::ofstream(dir_ / "Twin.bin") << "Twin";
  std::ofstream(dir_ / "tWIN.bin") << "tWIN";
  file.Reset();
  Run("0\r1\rtwin.bin\r");
  EXPECT_EQ(FileBytes(dir_ / "twin.bin"), Memory(0, 2));
  EXPECT_EQ(FileBytes(dir_ / "Twin.bin"), Bytes("Twin"));
  EXPECT_EQ(FileBytes(dir_ / "tWIN.bin"), Bytes("tWIN"));
}

// Tab completes the name in the Save box too: a folder's name and its "/".
TEST_F(SaveFileDialogTest, TabCompletesAFolder) {
  fs::create_directory(dir_ / "output");
  Run("0\r1\rou\tnew.bin\r");
  EXPECT_EQ(FileBytes(dir_ / "output/new.bin"), Memory(0, 2));
  EXPECT_EQ(console.Bells(), 0);
}

// A claim refused (another program has the port) must cost the user nothing: no file is
// looked at, created or cut, whatever the answer typed ahead for the overwrite question.
TEST_F(SaveFileDialogTest, ARefusedClaimLeavesTheFilesAlone) {
  std::ofstream(dir_ / "OLD.BIN") << "keep me";
  const ClaimPort refused = [](const PortOperation&) { return false; };
  for (const std::string name : {"old.bin", "new.bin"}) {
    SCOPED_TRACE(name);
    keys.Type("0\r1FF\r" + name + "\ry");
    const auto before = video.Cells();
    SaveFileDialog(SaveWorld{display, file, refused});
    EXPECT_TRUE(video.Cells() == before) << "screen not restored";
    file.Reset();
    keys = ScriptedKeys();
  }
  EXPECT_EQ(FileBytes(dir_ / "OLD.BIN"), Bytes("keep me"));
  EXPECT_FALSE(fs::exists(dir_ / "new.bin"));
  EXPECT_FALSE(fs::exists(dir_ / "NEW.BIN"));
}

TEST_F(SaveFileDialogTest, WriteProtectedDiskIsRetriedAtOnceOnAKey) {
  file.createFaults = {150};
  RunUntilWaiting("0\r1FF\rwp.bin\r");
  ExpectWindow({" Disk Is Write Protected", " Strike any key when ready..."});

  file.Reset();
  file.createFaults = {150, 150};
  Run("0\r1FF\rwp.bin\r  ");
  EXPECT_EQ(file.probes, 1);  // no existence test again
  EXPECT_EQ(file.creates, 3);
  EXPECT_EQ(FileBytes(dir_ / "wp.bin"), Memory(0, 512));

  file.Reset();
  file.createFaults = {150};
  Run("0\r1FF\rgone.bin\r\x1B");
  EXPECT_FALSE(fs::exists(dir_ / "gone.bin"));
}

TEST_F(SaveFileDialogTest, DriveNotReadyTestsExistenceAgainOnAKey) {
  file.probeFaults = {152};
  file.createFaults = {152};
  RunUntilWaiting("0\r1FF\rnr.bin\r");
  ExpectWindow({" Drive Not Read", " Stricke any key when ready..."});

  file.Reset();
  file.probeFaults = {152};
  file.createFaults = {152};
  Run("0\r1FF\rnr.bin\r ");
  EXPECT_EQ(file.probes, 2);
  EXPECT_EQ(FileBytes(dir_ / "nr.bin"), Memory(0, 512));

  file.Reset();
  file.probeFaults = {152};
  file.createFaults = {152};
  Run("0\r1FF\rnr2.bin\r\x1B");
  EXPECT_FALSE(fs::exists(dir_ / "nr2.bin"));
}

TEST_F(SaveFileDialogTest, OtherCreateFailuresAreShownOnceAndEndTheDialog) {
  // A folder that is not there: the create itself finds nothing.
  RunUntilWaiting("0\r1\rno/x.bin\r");
  ExpectWindow({" File Not Found", "  Strike any key..."});
  file.Reset();
  Run("0\r1\rno/x.bin\r ");
  EXPECT_EQ(file.creates, 1);

  // Refused after the overwrite question.
  std::ofstream(dir_ / "LOCKED.BIN") << "x";
  file.Reset();
  file.createFaults = {5};
  RunUntilWaiting("0\r1\rlocked.bin\ry");
  ExpectWindow({" File Access Denied", "  Strike any key..."});
  file.Reset();
  file.createFaults = {5};
  Run("0\r1\rlocked.bin\ry\x1B");
  EXPECT_EQ(file.creates, 1);
  EXPECT_EQ(FileBytes(dir_ / "LOCKED.BIN"), Bytes("x"));
}

// ---- faults of the real system: each run goes in a child that takes the fault on ----

using test::ChildFaults;
using test::ChildOutcome;
using test::RunInChild;

// The child's outcome as a test result: a refusal of the machine skips, not fails.
#define EXPECT_CHILD_PASSED(outcome)                                      \
  do {                                                                    \
    const ChildOutcome got = (outcome);                                   \
    if (got.kind == ChildOutcome::Skipped) GTEST_SKIP() << got.said;      \
    EXPECT_EQ(got.kind, ChildOutcome::Passed) << got.said;                \
  } while (0)

// Keys for a dialog of its own console over the test's screen, which see the screen as it is
// when a chosen key is asked for: the dialog waiting there.
class WatchedKeys : public KeySource {
 public:
  int ReadKey() override {
    if (reads++ == watchAt && atWatch) atWatch();
    if (keys.empty()) throw ScriptedKeys::ScriptExhausted();
    const int key = keys.front();
    keys.pop_front();
    return key;
  }
  std::deque<int> keys;
  int reads = 0, watchAt = -1;
  std::function<void()> atWatch;
};

// The dialog's window, rows 10 to 12 from column 29, each without its trailing blanks.
test::Rows WindowText(const VideoMemory& video) {
  test::Rows rows;
  for (int row = 9; row <= 11; ++row) {
    std::string text;
    for (int col = 28; col <= 75; ++col) text += static_cast<char>(video.Cell(col, row) & 0xFF);
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  return rows;
}

std::string Joined(const test::Rows& rows) {
  std::string all;
  for (const std::string& row : rows) all += "\n  [" + row + "]";
  return all;
}

std::string SaveFileDialogTest::SaveUntilItWaits(SaveFile& saveFile, const std::string& waited,
                                                 const test::Rows& window,
                                                 const std::string& ending) {
  WatchedKeys watched;
  for (const char c : waited + ending) watched.keys.push_back(static_cast<unsigned char>(c));
  FullScreenConsole ownConsole(video, watched);
  TextScreen ownText(ownConsole);
  ownText.Window(2, 5, 80, 24);  // the File menu's
  ownText.SetTextAttr(0x1F);
  Display ownDisplay{video, ownText};
  DetectVideo(ownDisplay);
  test::Rows seen;
  watched.watchAt = static_cast<int>(waited.size());
  watched.atWatch = [&] { seen = WindowText(video); };
  const auto before = video.Cells();
  try {
    SaveFileDialog(SaveWorld{ownDisplay, saveFile, Claim()});
  } catch (const ScriptedKeys::ScriptExhausted&) {
    return "the dialog still waits at its end:" + Joined(WindowText(video));
  }
  if (seen != window)
    return "waiting, the window reads" + Joined(seen) + "\ninstead of" + Joined(window);
  if (!watched.keys.empty()) return "the dialog ended before its last key";
  if (video.Cells() != before) return "the screen under the box is not restored";
  return "";
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A short write, a read-only mount, no write permission, a missing device and a folder named
// as the file, each made for real: its message, and nothing lost (an existing file untouched,
// no part of a new one left).
TEST_F(SaveFileDialogTest, RealFileFaultsGiveTheirMessagesAndLoseNothing) {
  const fs::path small = dir_ / "small", readOnly = dir_ / "ro";
  fs::create_directories(small);
  fs::create_directories(readOnly);
  // As nobody: the folder may be searched and read, but not written.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  std::ofstream(dir_ / "MINE.BIN") << "keep me";
  fs::permissions(dir_ / "MINE.BIN", fs::perms::owner_read | fs::perms::group_read |
                                         fs::perms::others_read);
  fs::create_directories(dir_ / "DIR.BIN");
  std::ofstream(dir_ / "DIR.BIN" / "inside") << "kept";
  {
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir_ / "SOCK.BIN").string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(sock);
  }
  const auto smallDisk = [&] {
    test::FileSystemAt(small.string(), 16384, false,
                       [&] { std::ofstream(small / "OLD.BIN") << "keep me"; });
  };
  const auto readOnlyDisk = [&] {
    test::FileSystemAt(readOnly.string(), 16384, true,
                       [&] { std::ofstream(readOnly / "OLD.BIN") << "keep me"; });
  };
  // A small disk whose folder takes no new file, holding a file anyone may write.
  ChildFaults shutSmallDisk = ChildFaults::OwnMounts([&] {
    test::FileSystemAt(small.string(), 16384, false, [&] {
      std::ofstream(small / "OPEN.BIN") << "keep me";
      fs::permissions(small / "OPEN.BIN", fs::perms::owner_read | fs::perms::owner_write |
                                              fs::perms::group_read | fs::perms::group_write |
                                              fs::perms::others_read | fs::perms::others_write);
      fs::permissions(small, fs::perms::owner_read | fs::perms::owner_exec |
                                 fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    });
  });
  shutSmallDisk.unprivileged = true;
  // What a small disk holds afterwards: only its old file, as it was.
  const auto onlyTheOldFile = [&](const std::string& name) -> std::string {
    std::string held;
    for (const auto& entry : fs::directory_iterator(small))
      held += " " + entry.path().filename().string();
    if (held != " " + name) return "the disk holds" + held;
    return ReadAll(small / name) == "keep me" ? "" : name + " changed";
  };

  const struct {
    const char* what;
    ChildFaults faults;
    std::string waited;
    test::Rows window;
    std::string ending;
    std::function<std::string()> lost;  // what was lost, or nothing
  } cases[] = {
      {"a short write: a small disk fills up, an existing file",
       ChildFaults::OwnMounts(smallDisk), "0\r1FFFF\rsmall/old.bin\ry",
       {" Writing...SMALL/OLD.BIN", "  Write Error or Disk Full", "  Strike any key..."}, " ",
       [&] { return onlyTheOldFile("OLD.BIN"); }},
      {"a short write: a small disk fills up, a new file", ChildFaults::OwnMounts(smallDisk),
       "0\r1FFFF\rsmall/big.bin\r",
       {" Writing...SMALL/BIG.BIN", "  Write Error or Disk Full", "  Strike any key..."}, " ",
       [&] { return onlyTheOldFile("OLD.BIN"); }},
      {"a small disk, a folder that takes no new file: the room is found missing first",
       shutSmallDisk, "0\r1FFFF\rsmall/open.bin\ry",
       {" Disk Write Error", "  Strike any key...", ""}, " ",
       [&] { return onlyTheOldFile("OPEN.BIN"); }},
      {"a read-only mount, a new file", ChildFaults::OwnMounts(readOnlyDisk),
       "0\r1FF\rro/new.bin\r", {" Disk Is Write Protected", " Strike any key when ready...", ""},
       // a key tries again at once, and the disk is still protected; Esc leaves
       " \x1B",
       [&]() -> std::string { return fs::exists(readOnly / "new.bin") ? "a file made" : ""; }},
      {"a read-only mount, an existing file", ChildFaults::OwnMounts(readOnlyDisk),
       "0\r1FF\rro/old.bin\r", {" Disk Is Write Protected", " Strike any key when ready...", ""},
       "\x1B",
       [&]() -> std::string {
         return ReadAll(readOnly / "OLD.BIN") == "keep me" ? "" : "OLD.BIN changed";
       }},
      {"no write permission: a read-only file, as a user", ChildFaults::Unprivileged(),
       "0\r1\rmine.bin\ry", {" File Access Denied", "  Strike any key...", ""}, " ",
       [&]() -> std::string {
         return ReadAll(dir_ / "MINE.BIN") == "keep me" ? "" : "MINE.BIN changed";
       }},
      {"no write permission: a new file in the folder, as a user", ChildFaults::Unprivileged(),
       "0\r1\rro.bin\r", {" File Access Denied", "  Strike any key...", ""}, " ",
       [&]() -> std::string { return fs::exists(dir_ / "ro.bin") ? "a file made" : ""; }},
      {"a missing device: a socket named as the file", {},
       "0\r1\rsock.bin\r", {" Drive Not Read", " Stricke any key when ready...", ""},
       // a key tests again whether it is there, and it still cannot be written; Esc leaves
       " \x1B",
       [&]() -> std::string {
         return fs::is_socket(dir_ / "SOCK.BIN") ? "" : "the socket is gone";
       }},
      {"a folder named as the file", {},
       "0\r1\rdir.bin\ry", {" File Access Denied", "  Strike any key...", ""}, " ",
       [&]() -> std::string {
         return ReadAll(dir_ / "DIR.BIN" / "inside") == "kept" ? "" : "the folder changed";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildOutcome outcome = RunInChild(
        [&]() -> std::string {
          DiskSaveFile disk;
          const std::string wrong = SaveUntilItWaits(disk, c.waited, c.window, c.ending);
          return !wrong.empty() ? wrong : c.lost();
        },
        c.faults);
    if (outcome.kind == ChildOutcome::Skipped) {
      std::cout << "[  SKIPPED ] " << c.what << ": " << outcome.said << "\n";
      continue;
    }
    EXPECT_EQ(outcome.kind, ChildOutcome::Passed) << outcome.said;
  }
}

// A disk that fills up while the file is written costs nothing: the file it would have
// replaced keeps what it held, and no part of the new one is left.
TEST_F(SaveFileDialogTest, AFullDiskLeavesTheOldFileWhole) {
  // Through the fault layer: the screen as it waits.
  std::ofstream(dir_ / "FULL.BIN") << "old content";
  file.room = 600;
  RunUntilWaiting("0\rFFF\rfull.bin\ry");
  // The three-row window scrolls as the lines are written.
  ExpectWindow({" Writing...FULL.BIN", "  Write Error or Disk Full", "  Strike any key..."});
  EXPECT_EQ(file.blocks, (std::vector<std::size_t>{512, 512}));  // nothing after the short one
  EXPECT_EQ(FileBytes(dir_ / "FULL.BIN"), Bytes("old content"));
  EXPECT_EQ(Names(), std::vector<std::string>{"FULL.BIN"});

  // For real: a file-size limit, and SIGXFSZ ignored, make the write past it fail; an existing
  // file and a new one.
  std::ofstream(dir_ / "LIMIT.BIN") << "old content";
  for (const std::string keyed : {"0\r1FFF\rlimit.bin\ry ", "0\r1FFF\rnew.bin\r "}) {
    SCOPED_TRACE(keyed);
    file.Reset();
    keys = ScriptedKeys();
    keys.Type(keyed);
    const auto before = video.Cells();
    EXPECT_CHILD_PASSED(RunInChild(
        [&]() -> std::string {
          const int bells = console.Bells();
          DiskSaveFile disk;
          SaveFileDialog(SaveWorld{display, disk, Claim()});
          if (!keys.Empty()) return "keys left";
          if (video.Cells() != before) return "the screen is not restored";
          return console.Bells() == bells + 1 ? "" : "no bell";
        },
        ChildFaults::FileSizeLimit(1000)));
    EXPECT_EQ(FileBytes(dir_ / "LIMIT.BIN"), Bytes("old content"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"FULL.BIN", "LIMIT.BIN"}));
  }
}

// Where the folder takes no new file, an existing file that may be written is written in
// place, as it always was; it keeps its mode.
TEST_F(SaveFileDialogTest, AFolderThatTakesNoNewFileIsWrittenInPlace) {
  std::ofstream(dir_ / "OPEN.BIN") << "old content, longer than the new";
  fs::permissions(dir_ / "OPEN.BIN", fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::group_write |
                                         fs::perms::others_read | fs::perms::others_write);
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  keys.Type("10\r13\ropen.bin\ry");
  const auto before = video.Cells();
  EXPECT_CHILD_PASSED(RunInChild(
      [&]() -> std::string {
        DiskSaveFile disk;
        SaveFileDialog(SaveWorld{display, disk, Claim()});
        if (!keys.Empty()) return "keys left";
        return video.Cells() == before ? "" : "the screen is not restored";
      },
      ChildFaults::Unprivileged()));
  EXPECT_EQ(FileBytes(dir_ / "OPEN.BIN"), Memory(0x10, 4));
  EXPECT_EQ(fs::status(dir_ / "OPEN.BIN").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  EXPECT_EQ(Names(), std::vector<std::string>{"OPEN.BIN"});
}

}  // namespace
}  // namespace velda
