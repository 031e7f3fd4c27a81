// The built program, end to end: real files written by srec_cat, loaded by `velda` into the
// simulated emulator, whose image file is then compared byte for byte.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "e2e/child.h"
#include "e2e/run_velda.h"
#include "e2e/velda_folder.h"
#include "support/golden_screen.h"
#include "support/records.h"
#include "support/usage_golden.h"
#include "terminal/vt_screen.h"

namespace velda::e2e {
namespace {

using test::Repeat;
namespace fs = std::filesystem;
constexpr std::size_t kImageSize = 0x20000;

// What every command-line run prints first, on the simulated emulator; noteLine, when given,
// is a box line below the port's.
std::string Banner(const std::string& portLine = " Printer Port  LPT1  simulated emulator   ",
                   const std::string& noteLine = "") {
  const std::string bar = Repeat("\u2550", 42);
  return "\n\u2554" + bar + "\u2557\n" +
         "\u2551 QZ-VELDA                    Version 1.1  \u2551\n" +
         "\u2551" + std::string(42, ' ') + "\u2551\n" +
         "\u2551" + portLine + "\u2551\n" +
         (noteLine.empty() ? "" : "\u2551" + noteLine + "\u2551\n") +
         "\u255A" + bar + "\u255D\n";
}

class VeldaCli : public VeldaFolder {
 protected:
  VeldaCli() : VeldaFolder("velda-e2e") {}

  // Every file these tests convert must convert.
  void SrecCat(const std::vector<std::string>& args) {
    const RunResult r = VeldaFolder::SrecCat(args);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // The image a device holds after the given bytes were stored at address.
  static std::string Expected(const std::vector<std::pair<std::uint32_t, std::string>>& pieces) {
    std::string image(kImageSize, '\xFF');
    for (const auto& [address, data] : pieces) image.replace(address, data.size(), data);
    return image;
  }

  std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
  }
};

TEST_F(VeldaCli, WholeMemoryAsIntelHexWithExtendedAddressRecords) {
  const std::string data = RandomBytes(kImageSize, 1);
  WriteAll(Path("fw.bin"), data);
  for (const char* ending : {"lf", "crlf"}) {
    SCOPED_TRACE(ending);
    std::vector<std::string> args{Path("fw.bin"), "-binary", "-o", Path("fw.hex"), "-intel"};
    if (std::string(ending) == "crlf") args.push_back("-CRLF");
    SrecCat(args);
    const std::string hex = ReadAll(Path("fw.hex"));
    ASSERT_NE(hex.find(":020000040001F9"), std::string::npos);
    ASSERT_EQ(hex.find('\r') != std::string::npos, std::string(ending) == "crlf");
    fs::remove(ImagePath());

    RunResult r = Velda({Path("fw.hex"), "-h"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, Banner() + "\n Loading...  complete       \n\n");
    EXPECT_TRUE(Image() == data) << "image differs from the file";
  }
}

TEST_F(VeldaCli, IntelHexWithLongRecordsAndVerify) {
  const std::string data = RandomBytes(5000, 2);
  WriteAll(Path("fw.bin"), data);
  SrecCat({Path("fw.bin"), "-binary", "-offset", "0x3000", "-o", Path("fw.hex"), "-intel",
           "-Output_Block_Size", "255"});
  ASSERT_NE(ReadAll(Path("fw.hex")).find(":FF3000"), std::string::npos);
  RunResult r = Velda({Path("fw.hex"), "-h", "-v"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Image() == Expected({{0x3000, data}}));
}

TEST_F(VeldaCli, MotorolaRecordsOfEachAddressLength) {
  const std::string data = RandomBytes(3000, 3);
  WriteAll(Path("fw.bin"), data);
  struct Case {
    const char* name;
    const char* length;
    const char* offsetArg;  // velda's offset argument, or "" for none
    std::uint32_t at;       // where the data must land
  };
  for (const Case& c : {Case{"s19 with an offset", "2", "10000", 0x11000},
                        Case{"s28", "3", "", 0x11000}, Case{"s37", "4", "", 0x11000}}) {
    SCOPED_TRACE(c.name);
    // S19 carries 0x1000, the offset adds 0x10000; S28 and S37 carry 0x11000 themselves.
    const bool shortAddress = std::string(c.length) == "2";
    SrecCat({Path("fw.bin"), "-binary", "-offset", shortAddress ? "0x1000" : "0x11000", "-o",
             Path("fw.s"), "-motorola", std::string("-address-length=") + c.length});
    fs::remove(ImagePath());
    std::vector<std::string> args{Path("fw.s"), "-s"};
    if (*c.offsetArg) args.push_back(c.offsetArg);
    RunResult r = Velda(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, Banner() + "\n Loading...  complete       \n\n");
    EXPECT_TRUE(Image() == Expected({{c.at, data}}));
  }
}

TEST_F(VeldaCli, BinaryEvenOddAndOffset) {
  const std::string data = RandomBytes(1001, 4);
  WriteAll(Path("fw.bin"), data);
  std::string even, odd;
  for (std::size_t i = 0; i < data.size(); ++i) (i % 2 ? odd : even) += data[i];

  RunResult r = Velda({Path("fw.bin"), "-e", "1F000"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Banner() + "\n Loading...  Complete\n\n");
  EXPECT_TRUE(Image() == Expected({{0x1F000, even}}));

  r = Velda({Path("fw.bin"), "-O", "-v", "200"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Image() == Expected({{0x200, odd}, {0x1F000, even}}));

  r = Velda({Path("fw.bin")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Image() == Expected({{0x200, odd}, {0, data}, {0x1F000, even}}));
}

TEST_F(VeldaCli, ImagePersistsBetweenRuns) {
  WriteAll(Path("a.bin"), "\x11\x22\x33");
  WriteAll(Path("b.bin"), "\x44");
  ASSERT_EQ(Velda({Path("a.bin"), "100"}).status, 0);
  ASSERT_EQ(Velda({Path("b.bin"), "101"}).status, 0);
  EXPECT_TRUE(Image() == Expected({{0x100, "\x11\x44\x33"}}));
}

TEST_F(VeldaCli, SecondUserOfThePortIsRefused) {
  WriteAll(Path("a.bin"), "\x11");
  ASSERT_EQ(Velda({Path("a.bin")}).status, 0);
  const std::string before = Image();

  // Another program holds the simulated emulator, as a running velda does.
  const int fd = open(ImagePath().c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  WriteAll(Path("b.bin"), "\x22\x33");
  RunResult r = Velda({Path("b.bin")});
  close(fd);

  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out.rfind(Banner(), 0), 0u);
  EXPECT_NE(r.out.find("port busy"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Loading"), std::string::npos) << r.out;
  EXPECT_TRUE(Image() == before);
}

TEST_F(VeldaCli, MissingFile) {
  RunResult r = Velda({Path("nothing.bin")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, Banner() + " File Not Found\n\n");
  r = Velda({Path("nothing.hex"), "-h"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, Banner() + " File Not Found\n");
}

TEST_F(VeldaCli, RefusedRecordStopsTheLoad) {
  WriteAll(Path("bad.hex"), ":0100000011EE\n:01000100AA00\n:01000200BB42\n");
  RunResult r = Velda({Path("bad.hex"), "-h"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Banner() + "\n Loading...Checksum error in line 2\n\n");
  EXPECT_TRUE(Image() == Expected({{0, "\x11"}}));

  WriteAll(Path("bad.s19"), "S104000011EA\nX\n");
  r = Velda({Path("bad.s19"), "-s"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Banner() + "\n Loading...Invalid file type\n\n");
}

TEST_F(VeldaCli, BadArgumentsLoadNothing) {
  WriteAll(Path("fw.bin"), "\x11");
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string portLine;
  };
  const std::vector<Case> cases{
      {{"12345G"}, " Invalid offset \"12345G\": give 1 to 5 hex digits\n", ""},
      {{"123456"}, " Invalid offset \"123456\": give 1 to 5 hex digits\n", ""},
      {{"-2"}, " Printer port LPT2 is not present\n",
       " Printer Port  LPT2  not present          "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args{Path("fw.bin")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Velda(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, (c.portLine.empty() ? Banner() : Banner(c.portLine)) + c.message);
    EXPECT_FALSE(fs::exists(ImagePath()));
  }
}

// An option velda does not know, or one that does not fit the file type, loads nothing: the
// user meant something the command line did not say.
TEST_F(VeldaCli, UnknownOrUnfitOptionsLoadNothing) {
  WriteAll(Path("fw.bin"), "\x11\x22");
  ASSERT_EQ(Velda({Path("fw.bin"), "100"}).status, 0);
  const std::string before = Image();
  WriteAll(Path("fw.hex"), ":0100000033CC\n");
  WriteAll(Path("fw.s19"), "S104000033C8\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases{
      {{Path("fw.bin"), "-4"}, " Unknown option -4\n"},
      {{Path("fw.bin"), "-x"}, " Unknown option -x\n"},
      {{Path("fw.bin"), "-0"}, " Unknown option -0\n"},
      {{Path("fw.bin"), "-?"}, " Unknown option -?\n"},
      {{Path("fw.bin"), "--"}, " Unknown option --\n"},
      {{Path("fw.bin"), "--frob"}, " Unknown option --frob\n"},
      {{Path("fw.bin"), "--verify"}, " Unknown option --verify\n"},
      {{"--frob"}, " Unknown option --frob\n"},
      {{Path("fw.bin"), "-4", "-v", "-5x"}, " Unknown option -4\n Unknown option -5x\n"},
      {{Path("fw.bin"), "-\x1b]0;title\a"}, " Unknown option -?]0;title?\n"},
      {{Path("fw.bin"), "--help"}, " --help must come first: velda --help\n"},
      {{Path("fw.hex"), "-h", "-e"}, " -e and -o apply to binary files only\n"},
      {{Path("fw.s19"), "-o", "-s"}, " -e and -o apply to binary files only\n"},
      // Several option letters in one argument: given one by one, not the first alone.
      {{Path("fw.hex"), "-hv"}, " -hv: give the options one by one: -h -v\n"},
      {{Path("fw.bin"), "-v2", "-EO"},
       " -v2: give the options one by one: -v -2\n -EO: give the options one by one: -E -O\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RunResult r = Velda(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, Banner() + c.message);
    EXPECT_TRUE(Image() == before);
  }

  // --version after a file name is the version alone: nothing is loaded.
  RunResult r = Velda({Path("fw.bin"), "-v", "--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "velda 1.1\n");
  EXPECT_TRUE(Image() == before);

  // The long spellings of one letter, and "-" alone, still load.
  r = Velda({Path("fw.hex"), "-hex", "-verify", "-"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, Banner() + "\n Loading...  complete       \n\n");
  EXPECT_TRUE(Image() == Expected({{0x100, "\x11\x22"}, {0, "\x33"}}));
  // A later -b makes the file binary again, where -e applies.
  r = Velda({Path("fw.bin"), "-e", "-h", "-b", "200"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Image() == Expected({{0x100, "\x11\x22"}, {0, "\x33"}, {0x200, "\x11"}}));
}

// A file named for records whose first line is one, loaded by the binary default: loaded as
// asked, with the exit status of that load, and one line more that names the option it wants.
TEST_F(VeldaCli, RecordFileLoadedAsBinaryIsToldOnce) {
  WriteAll(Path("fw.bin"), RandomBytes(0x40, 9));
  SrecCat({Path("fw.bin"), "-binary", "-o", Path("fw.hex"), "-intel"});
  SrecCat({Path("fw.bin"), "-binary", "-o", Path("FW.S19"), "-motorola"});
  SrecCat({Path("fw.bin"), "-binary", "-o", Path("fw.mot"), "-motorola",
           "-address-length=4"});
  fs::copy_file(Path("fw.hex"), Path("hex.s37"));  // HEX, named as S-records
  fs::copy_file(Path("fw.hex"), Path("hex.bin"));
  WriteAll(Path("image.hex"), std::string("\x02\x10:0000000000\n") + RandomBytes(64, 3));
  WriteAll(Path("bad.ihx"), ":0100000011EF\n");  // its checksum is wrong
  const std::string loaded = Banner() + "\n Loading...  Complete\n\n";
  const struct {
    std::vector<std::string> args;
    std::string hint;
  } cases[] = {
      {{"fw.hex"}, " looks like Intel HEX: load it with -h\n"},
      {{"FW.S19", "100"}, " looks like Motorola S-records: load it with -s\n"},
      {{"fw.mot", "-v"}, " looks like Motorola S-records: load it with -s\n"},
      {{"hex.s37"}, ""},
      {{"hex.bin"}, ""},
      {{"image.hex"}, ""},
      {{"bad.ihx"}, ""},
      {{"fw.hex", "-b"}, ""},  // binary by choice
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = c.args;
    args[0] = Path(args[0]);  // the hint names the file as it was given
    const RunResult r = Velda(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, loaded + (c.hint.empty() ? "" : " " + args[0] + c.hint));
  }
  // The hint follows the load's report, whatever the load's outcome.
  const RunResult r = Velda({Path("fw.hex"), "1FFF0"});
  EXPECT_EQ(r.status, 254);
  EXPECT_NE(r.out.find("bytes beyond 1FFFF not loaded\n\n " + Path("fw.hex") + " looks like "),
            std::string::npos)
      << r.out;
}

TEST_F(VeldaCli, DataBeyondTheTopIsNotLoaded) {
  WriteAll(Path("fw.bin"), std::string(0x100, '\x5A'));
  RunResult r = Velda({Path("fw.bin"), "1FF80"});
  EXPECT_EQ(r.status, 254);
  EXPECT_EQ(r.out, Banner() + "\n Loading...\n 00080 bytes beyond 1FFFF not loaded\n\n");
  EXPECT_TRUE(Image() == Expected({{0x1FF80, std::string(0x80, '\x5A')}}));
}

// 256 KB as Intel HEX: the extended linear records 0 to 3 fold onto the 128 KB of memory, so
// the upper half is written over the lower. It loads in record order and says so.
TEST_F(VeldaCli, IntelFileBiggerThanMemoryReportsTheOverwrite) {
  const std::string data = RandomBytes(2 * kImageSize, 6);
  WriteAll(Path("img.bin"), data);
  SrecCat({Path("img.bin"), "-binary", "-o", Path("img.hex"), "-intel"});
  ASSERT_NE(ReadAll(Path("img.hex")).find(":020000040003F7"), std::string::npos);

  RunResult r = Velda({Path("img.hex"), "-h"});
  EXPECT_EQ(r.status, 253) << r.err;
  EXPECT_EQ(r.out, Banner() + "\n Loading...  complete       \n\n" +
                       " 20000 bytes overwrote earlier data of this file\n");
  EXPECT_TRUE(Image() == data.substr(kImageSize)) << "the later records must win";

  // The same data placed once loads cleanly.
  WriteAll(Path("half.bin"), data.substr(kImageSize));
  SrecCat({Path("half.bin"), "-binary", "-o", Path("half.hex"), "-intel"});
  r = Velda({Path("half.hex"), "-h"});
  EXPECT_EQ(r.status, 0) << r.out;
}

// A text file that holds no data loads "complete" and then says so, with exit 1; the image
// is left as it was.
TEST_F(VeldaCli, TextFileWithoutDataSaysSo) {
  WriteAll(Path("fw.bin"), "\x11\x22");
  ASSERT_EQ(Velda({Path("fw.bin")}).status, 0);
  const std::string before = Image();
  WriteAll(Path("empty"), "");
  WriteAll(Path("ctrlz.hex"), "\x1a:0100000011EE\n");
  WriteAll(Path("end.hex"), ":00000001FF\n");
  WriteAll(Path("header.s19"), "S00600004844521B\nS9030000FC\n");
  struct Case {
    std::string file, type;
  };
  for (const Case& c : {Case{Path("empty"), "-h"}, Case{"/dev/null", "-h"},
                        Case{"/dev/null", "-s"}, Case{Path("ctrlz.hex"), "-h"},
                        Case{Path("end.hex"), "-h"}, Case{Path("header.s19"), "-s"}}) {
    SCOPED_TRACE(c.file + " " + c.type);
    RunResult r = Velda({c.file, c.type});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, Banner() + "\n Loading...  complete       \n\n No data records in file\n");
    EXPECT_TRUE(Image() == before);
  }

  // A listing given as S-records: its "S" lines are no S-record type, so the first is refused.
  WriteAll(Path("fw.lst"), "Symbol table\nSection .text\n");
  RunResult r = Velda({Path("fw.lst"), "-s"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Banner() + "\n Loading...Invalid record in line 1\n\n");
  EXPECT_TRUE(Image() == before);
}

// Outcomes that meet in one load: every message is printed, and the exit status is the
// first in the order of the README's table.
TEST_F(VeldaCli, OutcomesThatMeetInOneLoad) {
  using test::Intel;
  using test::SRec;
  std::vector<std::uint8_t> sixteen(16);
  for (std::size_t i = 0; i < sixteen.size(); ++i) sixteen[i] = static_cast<std::uint8_t>(i);
  // Bases 10000 and 30000 both put the record at 1FFF8: 8 bytes land and 8 pass 1FFFF, twice.
  WriteAll(Path("both.hex"), ":020000040001F9\n" + Intel(0, 0xFFF8, sixteen) +
                                 "\n:020000040003F7\n" + Intel(0, 0xFFF8, sixteen) + "\n");
  WriteAll(Path("twice.s19"), SRec('1', 0x100, {1, 2}) + "\n" + SRec('1', 0x100, {3, 4}) +
                                  "\nS1zz\n" + SRec('1', 0x200, {5}) + "\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const std::vector<Case> cases{
      {{Path("both.hex"), "-h"}, 254,
       "\n Loading...  complete       \n\n 00010 bytes beyond 1FFFF not loaded\n"
       " 00008 bytes overwrote earlier data of this file\n"},
      {{Path("twice.s19"), "-s"}, 1,
       "\n Loading...Invalid record in line 3\n\n"
       " 00002 bytes overwrote earlier data of this file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunResult r = Velda(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, Banner() + c.out);
  }
  EXPECT_TRUE(Image() == Expected({{0x100, "\x03\x04"},
                                   {0x1FFF8, std::string(sixteen.begin(), sixteen.begin() + 8)}}));
}

TEST_F(VeldaCli, PipedOutputHasNoEscapes) {
  WriteAll(Path("fw.bin"), "\x01\x02");
  RunResult r = Velda({Path("fw.bin"), "-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.out.find('\a'), std::string::npos);
}

TEST_F(VeldaCli, ReadFailureAfterOpenIsARuntimeError) {
  // Reading a process's own memory at offset 0 fails with EIO after a successful open.
  RunResult r = Velda({"/proc/self/mem"});
  EXPECT_EQ(r.status, 100);
  EXPECT_EQ(r.out, Banner() + "\n Loading...\n");
  EXPECT_EQ(r.err.rfind("Runtime error 100", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(VeldaCli, ModeSelection) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // Menu mode without a terminal says so and fails.
  const std::vector<Case> cases{
      {{}, 1, ""},
      {{"-?"}, 0, test::UsageText()},
      {{"-?", "fw.bin", "-h"}, 0, test::UsageText()},
      {{"--help"}, 0, test::HelpText()},
      {{"-?x"}, 2, Banner() + " File Not Found\n\n"},
      {{"/?"}, 2, Banner() + " File Not Found\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    RunResult r = Velda(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    if (c.status == 1) {
      EXPECT_NE(r.err.find("menu mode needs a terminal"), std::string::npos) << r.err;
    }
  }
}

TEST_F(VeldaCli, UsageOnAPipeIsTextAndLoadsNothing) {
  WriteAll(Path("fw.bin"), "\x01\x02");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Only the first argument counts: a file and options after it are not looked at.
  const std::vector<Case> cases{
      {{"-?"}, test::UsageText()},
      {{"-?", Path("fw.bin"), "-v", "--frob"}, test::UsageText()},
      {{"--help"}, test::HelpText()},
      {{"--help", Path("fw.bin"), "-2"}, test::HelpText()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() == 1 ? c.args[0] : c.args[0] + " ...");
    RunResult r = Velda(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_FALSE(fs::exists(ImagePath()));
  }
}

TEST_F(VeldaCli, VersionAndAlteredExecutable) {
  // One line, as GNU tools give it; no port is looked for and no image made.
  fs::create_directories(Path("state"));
  RunResult r = Velda({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "velda 1.1\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::is_empty(Path("state")));

  // A copy with one byte changed refuses to run.
  const std::string copy = Path("velda-copy");
  std::string exe = ReadAll(VELDA_EXE);
  exe[exe.size() / 2] = static_cast<char>(exe[exe.size() / 2] ^ 0x01);
  WriteAll(copy, exe);
  chmod(copy.c_str(), 0755);
  r = RunProcess({copy, "--version"}, {"VELDA_SIMULATE=1"}, dir_ + "/run");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// The same program on a real port: /dev/parport0 through ppdev, answered by the stand-in node.
// The port is found as on a machine with parallel ports (the stand-in makes the node exist), so
// these runs must not be told to simulate.
class VeldaPpdev : public VeldaCli {
 protected:
  RunResult VeldaOnPort(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), VELDA_EXE);
    env.insert(env.begin(), {"XDG_STATE_HOME=" + dir_ + "/state", "VELDA_SIMULATE",
                             std::string("LD_PRELOAD=") + FAKE_PPDEV_LIB,
                             "FAKE_PPDEV_IMAGE=" + Path("parport0.rom")});
    return RunProcess(args, env, dir_ + "/run");
  }
  const std::string portLine_ = " Printer Port  LPT1  /dev/parport0        ";
};

TEST_F(VeldaPpdev, LoadsThroughTheRealSystemCalls) {
  const std::string data = RandomBytes(2000, 5);
  WriteAll(Path("fw.bin"), data);
  RunResult r = VeldaOnPort({Path("fw.bin"), "-v", "1000"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, Banner(portLine_) + "\n Loading...  Complete\n\n");
  EXPECT_TRUE(ReadAll(Path("parport0.rom")) == Expected({{0x1000, data}}));
  EXPECT_FALSE(fs::exists(ImagePath())) << "the simulated emulator was used";
}

TEST_F(VeldaPpdev, VerifyCatchesADeviceThatDoesNotReadBack) {
  WriteAll(Path("fw.bin"), "\x11\x22");
  WriteAll(Path("fw.hex"), ":020000001122CB\n:00000001FF\n");
  RunResult r = VeldaOnPort({Path("fw.bin"), "-v"}, {"FAKE_PPDEV_BUSY=stuck-high"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, Banner(portLine_) + "\n Loading...Writing VELDA error...\n");
  r = VeldaOnPort({Path("fw.hex"), "-h", "-v"}, {"FAKE_PPDEV_BUSY=stuck-high"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, Banner(portLine_) + "\n Loading...Writing VELDA error...\n\n");
  // Without verify the same device takes the load silently: only read-back can tell.
  r = VeldaOnPort({Path("fw.bin")}, {"FAKE_PPDEV_BUSY=stuck-high"});
  EXPECT_EQ(r.status, 0);
}

TEST_F(VeldaPpdev, SimulateOneTakesTheSimulatedEmulatorDespiteThePort) {
  WriteAll(Path("fw.bin"), "\x11\x22");
  RunResult r = VeldaOnPort({Path("fw.bin"), "-v", "40"}, {"VELDA_SIMULATE=1"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, Banner() + "\n Loading...  Complete\n\n");
  EXPECT_TRUE(Image() == Expected({{0x40, "\x11\x22"}}));
  EXPECT_FALSE(fs::exists(Path("parport0.rom"))) << "the port was used";
}

// A read-back mismatch outranks data beyond 1FFFF; both are said.
TEST_F(VeldaPpdev, VerifyMismatchAfterDataBeyondTheTop) {
  WriteAll(Path("fw.s28"), test::SRec('2', 0x30000, {1, 2}) + "\n" +
                               test::SRec('1', 0x100, {3}) + "\n");
  RunResult r = VeldaOnPort({Path("fw.s28"), "-s", "-v"}, {"FAKE_PPDEV_BUSY=stuck-high"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, Banner(portLine_) + "\n Loading...Writing VELDA error...\n\n"
                                        " 00002 bytes beyond 1FFFF not loaded\n");
}

// A load as slow as a real port's (3000 bytes, each of their 148 register accesses held 3 us):
// on a terminal it shows how far it is, and ends on the line it has always ended on; on a pipe
// the output is what it has always been.
TEST_F(VeldaPpdev, ASlowLoadShowsHowFarItIsOnATerminalOnly) {
  const std::string data = RandomBytes(3000, 7);
  WriteAll(Path("fw.bin"), data);
  const std::vector<std::string> slow{"FAKE_PPDEV_DELAY_US=3"};

  std::vector<std::string> env{"XDG_STATE_HOME=" + dir_ + "/state", "VELDA_SIMULATE=",
                               std::string("LD_PRELOAD=") + FAKE_PPDEV_LIB,
                               "FAKE_PPDEV_IMAGE=" + Path("parport0.rom"), "LC_ALL=C.UTF-8",
                               slow[0]};
  TerminalChild child(ChildSetup{{VELDA_EXE, Path("fw.bin")}, env});
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.Finish(), 0) << test::Printable(child.Output());
  const std::string& out = child.Output();
  const std::size_t figure = out.find("%\r");
  ASSERT_NE(figure, std::string::npos) << "no figure: " << test::Printable(out);
  EXPECT_NE(std::string("0123456789").find(out[figure - 1]), std::string::npos)
      << test::Printable(out);
  test::VtScreen vt(80, 25);
  vt.Feed(out);
  const test::ScreenImage seen = vt.Image();
  EXPECT_EQ(seen.Text(5), "\u2551" + portLine_ + "\u2551");
  EXPECT_EQ(seen.Text(8), " Loading...  Complete");
  EXPECT_TRUE(ReadAll(Path("parport0.rom")) == Expected({{0, data}}));

  RunResult piped = VeldaOnPort({Path("fw.bin")}, slow);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, Banner(portLine_) + "\n Loading...  Complete\n\n");
}

TEST_F(VeldaPpdev, PortRefusals) {
  WriteAll(Path("fw.bin"), "\x11");
  RunResult r = VeldaOnPort({Path("fw.bin")}, {"FAKE_PPDEV_FAIL=open-eacces"});
  EXPECT_EQ(r.status, 5);
  EXPECT_NE(r.out.find(" /dev/parport0: Permission denied"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("lp group"), std::string::npos) << r.out;

  r = VeldaOnPort({Path("fw.bin"), "-2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Banner(" Printer Port  LPT2  not present          ") +
                       " Printer port LPT2 is not present\n");
}

// The program deciding for itself which ports the machine has: the places Linux names its
// printer ports (/sys/class/parport, /proc/sys/dev/parport, /dev/parportN, /dev/usb) come from
// a tree of the test's, through the fake_root preload, so no run sees this machine's ports.
class VeldaMachine : public VeldaCli {
 protected:
  // A file, or a folder when path ends in "/", in the tree.
  void Make(const std::string& path) {
    const fs::path place = fs::path(Path("root")) / path;
    if (path.back() == '/') {
      fs::create_directories(place);
    } else {
      fs::create_directories(place.parent_path());
      WriteAll(place.string(), "");
    }
  }
  RunResult VeldaOnMachine(std::vector<std::string> args) {
    fs::create_directories(Path("root"));
    args.insert(args.begin(), VELDA_EXE);
    return RunProcess(args,
                      {"XDG_STATE_HOME=" + dir_ + "/state", "VELDA_SIMULATE",
                       std::string("LD_PRELOAD=") + FAKE_ROOT_LIB, "FAKE_ROOT=" + Path("root")},
                      dir_ + "/run");
  }
};

TEST_F(VeldaMachine, OnlyAMachineWithoutPortsGetsTheSimulatedEmulator) {
  const std::string simulated = " Printer Port  LPT1  simulated emulator   ";
  const std::string loaded = "\n Loading...  Complete\n\n";
  const std::string noPpdev = " Printer Port  LPT1  no /dev/parport0     ";
  const std::string loadPpdev =
      " Printer port LPT1 is not present: load the ppdev module: sudo modprobe ppdev\n";
  struct Case {
    const char* machine;
    std::vector<std::string> paths;  // in the tree
    int status;
    std::string out;
  };
  const std::vector<Case> cases{
      {"no port at all", {}, 0, Banner(simulated) + loaded},
      {"parport0 known to /proc, ppdev not loaded", {"proc/sys/dev/parport/parport0/"}, 1,
       Banner(noPpdev) + loadPpdev},
      {"parport0 known to /sys, ppdev not loaded", {"sys/class/parport/parport0/"}, 1,
       Banner(noPpdev) + loadPpdev},
      {"a USB printer adapter, no parallel port", {"dev/usb/lp0"}, 0,
       Banner(simulated, " (USB printer adapters can't drive VELDA) ") + loaded},
  };
  WriteAll(Path("fw.bin"), "\x11\x22");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    fs::remove_all(Path("root"));
    fs::remove_all(dir_ + "/state");
    for (const std::string& path : c.paths) Make(path);
    RunResult r = VeldaOnMachine({Path("fw.bin")});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (c.status == 0)
      EXPECT_TRUE(Image() == Expected({{0, "\x11\x22"}}));
    else
      EXPECT_FALSE(fs::exists(ImagePath())) << "loaded into the simulated emulator";
  }
}

TEST_F(VeldaMachine, ANodeInTheTreeIsOpenedThereNeverOnThisMachine) {
  // The tree's node is a plain file, so the claim fails: proof that these runs cannot reach a
  // port of the machine the suite runs on.
  Make("sys/class/parport/parport0/");
  Make("dev/parport0");
  WriteAll(Path("fw.bin"), "\x11");
  RunResult r = VeldaOnMachine({Path("fw.bin")});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out.rfind(Banner(" Printer Port  LPT1  /dev/parport0        "), 0), 0u) << r.out;
  EXPECT_NE(r.out.find(" /dev/parport0: cannot claim the port exclusively"), std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(ImagePath()));
}

}  // namespace
}  // namespace velda::e2e
