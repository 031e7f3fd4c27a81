// The memory tools of the built program, end to end on the simulated emulator: --save in every
// format read back by srec_cat, --checksum and --fill against the image file, --compare after
// a load, and their refusals; --save against real file faults.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <pwd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child.h"
#include "e2e/run_velda.h"
#include "e2e/velda_folder.h"
#include "support/fault_child.h"
#include "support/golden_screen.h"
#include "support/shell_words.h"

namespace velda::e2e {
namespace {

namespace fs = std::filesystem;
using test::Repeat;
constexpr std::size_t kImageSize = 0x20000;

std::string Banner() {
  const std::string bar = Repeat("\u2550", 42);
  return "\n\u2554" + bar + "\u2557\n" +
         "\u2551 QZ-VELDA                    Version 1.1  \u2551\n" +
         "\u2551" + std::string(42, ' ') + "\u2551\n" +
         "\u2551 Printer Port  LPT1  simulated emulator   \u2551\n" +
         "\u255A" + bar + "\u255D\n";
}

// The CRC-32 of zip, bit by bit: the test's own, not the program's library.
std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

class VeldaTools : public VeldaFolder {
 protected:
  VeldaTools() : VeldaFolder("velda-tools") {}
  void SetUp() override {
    VeldaFolder::SetUp();
    fs::create_directories(dir_ + "/state/velda");
    // A device that holds something else at every address.
    std::mt19937 rng(12);
    memory_.resize(kImageSize);
    for (char& c : memory_) c = static_cast<char>(rng() & 0xFF);
    WriteAll(ImagePath(), memory_);
  }

  std::string Memory(std::uint32_t start, std::uint32_t end) const {
    return memory_.substr(start, end - start + 1);
  }

  // Runs as nobody (test::ChildFaults::Unprivileged) must reach the program, its output files
  // and the folders below; nobody's own state folder "nobody" holds a copy of the image, since
  // the program takes none another user may write (UseStateFolder in the child).
  void ReadyForNobody() {
    RunACopyOthersCanReach();
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(Path("run"), fs::perms::all);
    fs::create_directories(Path("nobody/velda"));
    fs::copy_file(ImagePath(), Path("nobody/velda/lpt1.rom"));
    for (const char* own : {"nobody", "nobody/velda", "nobody/velda/lpt1.rom"})
      ASSERT_EQ(::chown(Path(own).c_str(), test::kNobody, test::kNobody), 0);
  }

  std::string memory_;
};

// ---- --save ----

TEST_F(VeldaTools, EverySaveFormatReadsBackThroughSrecCat) {
  struct Case {
    const char* name;
    std::uint32_t start, end;
    const char* srecFormat;  // srec_cat's input option
    const char* dataRecord;  // the data records' type, at the start of a line
  };
  const Case cases[] = {
      {"small.hex", 0x100, 0x1FF, "-intel", ":20"},
      {"across.ihx", 0xFFC5, 0x1003A, "-intel", ":"},  // 04 record in the middle
      {"high.ihex", 0x1F000, 0x1FFFF, "-intel", ":"},  // 04 record before the first
      {"whole.HEX", 0, 0x1FFFF, "-intel", ":"},
      {"low.s19", 0, 0xFFFF, "-motorola", "S1"},
      {"odd.s28", 0x12345, 0x1ABCD, "-motorola", "S2"},
      {"all.s37", 0, 0x1FFFF, "-motorola", "S3"},
      {"small.srec", 0x10, 0xFFFF, "-motorola", "S1"},
      {"big.mot", 0xFFF0, 0x10010, "-motorola", "S2"},
      {"one.bin", 0x1FFFF, 0x1FFFF, "-binary", ""},
      {"fw.img", 0x2000, 0x3FFF, "-binary", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Velda({"--save", Path(c.name), Hex(c.start, 1), Hex(c.end, 1)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::string saved = ReadAll(Path(c.name));
    if (*c.dataRecord) {
      EXPECT_NE(saved.find(std::string("\n") + c.dataRecord), std::string::npos)
          << saved.substr(0, 200);
      EXPECT_EQ(saved.find('\r'), std::string::npos);
    }
    const std::string back = Path(std::string(c.name) + ".back");
    // A binary file starts at START itself; the records carry their addresses.
    const unsigned shift = std::string(c.srecFormat) == "-binary" ? 0 : c.start;
    const RunResult cat = SrecCat({Path(c.name), c.srecFormat, "-offset", "-0x" + Hex(shift, 1),
                                   "-o", back, "-binary"});
    ASSERT_EQ(cat.status, 0) << cat.err;
    EXPECT_TRUE(ReadAll(back) == Memory(c.start, c.end)) << "saved bytes differ";
  }
  // Intel HEX: 32 data bytes a record, an 04 record where the addresses pass FFFF, an end record.
  const std::string across = ReadAll(Path("across.ihx"));
  EXPECT_EQ(across.rfind(":20FFC500", 0), 0u) << across.substr(0, 80);
  EXPECT_NE(across.find("\n:1BFFE500"), std::string::npos);  // the rest of the block, cut at FFFF
  EXPECT_NE(across.find("\n:020000040001F9\n:20000000"), std::string::npos);
  EXPECT_EQ(across.substr(across.size() - 13), "\n:00000001FF\n");
  EXPECT_EQ(ReadAll(Path("high.ihex")).rfind(":020000040001F9\n:20F00000", 0), 0u);
}

// "--save -" is the binary image on standard output, whatever the name would say, for a pipe
// (`velda --save - 0 FF | xxd`) or a redirection; no file named "-" is made.
TEST_F(VeldaTools, SaveToStandardOutput) {
  // In the run folder, where a file named "-" would be made.
  const auto shell = [&](const std::string& line) {
    return RunProcess({"/bin/sh", "-c", "cd " + test::Quoted(Path("run")) + " && " + line,
                       VELDA_EXE},
                      Env(), Path("run"));
  };
  RunResult r = shell("exec \"$0\" --save - 0 FF");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out == Memory(0, 0xFF));
  r = shell("exec \"$0\" --save - 0 1FFFF -1");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == memory_);
  r = shell("\"$0\" --save - 1F000 1FFFF | od -An -v -tx1 > dump");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string dump;
  const std::string bytes = Memory(0x1F000, 0x1FFFF);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    dump += " " + Hex(static_cast<unsigned char>(bytes[i]), 2);
    if (i % 16 == 15) dump += '\n';
  }
  std::transform(dump.begin(), dump.end(), dump.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  EXPECT_TRUE(ReadAll(Path("run/dump")) == dump);
  EXPECT_FALSE(fs::exists(Path("run/-")));
  EXPECT_TRUE(Image() == memory_);
}

// Binary bytes on a terminal would garble it: refused with the port untouched. A closed
// standard output is no output either.
TEST_F(VeldaTools, SaveToStandardOutputNeedsOneThatIsNoTerminal) {
  const int lock = ::open(ImagePath().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);  // a claim of the port would say "port busy"
  const int err = ::open(Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(err, 0);
  ChildSetup setup{{VELDA_EXE, "--save", "-", "0", "FF"}, Env()};
  setup.err = err;
  TerminalChild child(setup);
  ::close(err);
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.Finish(), 1);
  EXPECT_EQ(child.Output(), "");
  EXPECT_EQ(ReadAll(Path("err")),
            "velda: --save -: standard output is a terminal; redirect it to a file or a pipe\n");

  const RunResult r = RunProcess(
      {"/bin/sh", "-c", "cd " + test::Quoted(Path("run")) + " && exec \"$0\" --save - 0 FF >&-",
       VELDA_EXE},
      Env(), Path("run"));
  EXPECT_EQ(r.status, 6) << r.err;
  EXPECT_EQ(r.err, "velda: cannot write -: Bad file descriptor\n");
  ::close(lock);
  EXPECT_FALSE(fs::exists(Path("run/-")));
}

TEST_F(VeldaTools, AFailedSaveLeavesTheExistingFileAlone) {
  const std::string target = Path("keep.hex");
  WriteAll(target, "what was there\n");
  // A file-size limit makes every write past it fail (SIGXFSZ ignored, as the child inherits).
  struct rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 64 * 1024;
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const RunResult r = Velda({"--save", target, "0", "1FFFF"});
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(r.status, 101) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "velda: cannot write " + target + ": File too large\n");
  EXPECT_EQ(ReadAll(target), "what was there\n");
  // No temporary is left beside it.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"keep.hex", "run", "state"}));

  // Without the limit the same save replaces it.
  ASSERT_EQ(Velda({"--save", target, "0", "1FFFF"}).status, 0);
  EXPECT_NE(ReadAll(target), "what was there\n");
}

// What a folder holds, all the way down: every name with its type and mode, and what each
// regular file holds. Two equal pictures mean nothing was replaced, changed or left behind.
std::string Picture(const std::string& folder) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat st{};
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    char mode[16];
    std::snprintf(mode, sizeof mode, " %06o ", static_cast<unsigned>(st.st_mode));
    lines.push_back(fs::relative(entry.path(), folder).string() + mode +
                    (S_ISREG(st.st_mode) ? ReadAll(entry.path()) : std::string()));
  }
  std::sort(lines.begin(), lines.end());
  std::string picture;
  for (const std::string& line : lines) picture += line + "\n";
  return picture;
}

void WriteWithMode(const std::string& path, const std::string& data, mode_t mode) {
  WriteAll(path, data);
  ::chmod(path.c_str(), mode);
}

// A short write, no write permission, a read-only mount, a missing device and a folder named
// as the file, each made for real: its message on stderr, the file layer's number as the exit
// status, and nothing replaced or left behind in the folder.
TEST_F(VeldaTools, RealFileFaultsGiveTheirMessagesAndReplaceNothing) {
  using test::ChildFaults;
  using test::ChildOutcome;
  ASSERT_NO_FATAL_FAILURE(ReadyForNobody());
  // A folder anyone may write, so only a file's own mode refuses a rename over it.
  fs::create_directories(Path("files/dir.bin"));
  fs::permissions(Path("files"), fs::perms::all);
  WriteWithMode(Path("files/readonly.hex"), "keep me\n", 0444);
  WriteAll(Path("files/dir.bin/inside"), "kept");
  {
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = Path("files/sock.bin");
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(sock);
  }
  // A folder no one may write.
  fs::create_directories(Path("closed"));
  fs::permissions(Path("closed"), fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(Path("small"));
  fs::create_directories(Path("ro"));
  const auto smallDisk = [&] {
    test::FileSystemAt(Path("small"), 16384, false,
                       [&] { WriteWithMode(Path("small/old.hex"), "keep me\n", 0640); });
  };
  const auto readOnlyDisk = [&] {
    test::FileSystemAt(Path("ro"), 16384, true,
                       [&] { WriteWithMode(Path("ro/old.bin"), "keep me\n", 0640); });
  };
  // A small disk whose folder takes no new file, holding a file anyone may write.
  fs::create_directories(Path("shut"));
  ChildFaults shutSmallDisk = ChildFaults::OwnMounts([&] {
    test::FileSystemAt(Path("shut"), 16384, false, [&] {
      WriteWithMode(Path("shut/open.hex"), "keep me\n", 0666);
      ::chmod(Path("shut").c_str(), 0555);
    });
  });
  shutSmallDisk.unprivileged = true;

  const struct {
    const char* what;
    ChildFaults faults;
    std::string folder, file, end;  // the folder pictured, the file saved in it, the end address
    int status;
    std::string err;  // after "velda: "
  } cases[] = {
      {"a short write: a small disk fills up, an existing file", ChildFaults::OwnMounts(smallDisk),
       "small", "old.hex", "1FFFF", 101,
       "cannot write " + Path("small/old.hex") + ": No space left on device"},
      {"a short write: a small disk fills up, a new file", ChildFaults::OwnMounts(smallDisk),
       "small", "new.hex", "1FFFF", 101,
       "cannot write " + Path("small/new.hex") + ": No space left on device"},
      {"a read-only mount, a new file", ChildFaults::OwnMounts(readOnlyDisk), "ro", "new.bin",
       "1FF", 150, "cannot create a temporary file in " + Path("ro") + ": Read-only file system"},
      {"a read-only mount, an existing file", ChildFaults::OwnMounts(readOnlyDisk), "ro",
       "old.bin", "1FF", 150, "cannot write " + Path("ro/old.bin") + ": Read-only file system"},
      {"no write permission: a read-only file, as a user", ChildFaults::Unprivileged(), "files",
       "readonly.hex", "1FF", 5,
       "cannot write " + Path("files/readonly.hex") + ": Permission denied"},
      {"no write permission: a new file in the folder, as a user", ChildFaults::Unprivileged(),
       "closed", "new.bin", "1FF", 5,
       "cannot create a temporary file in " + Path("closed") + ": Permission denied"},
      {"a small disk, a folder that takes no new file: the room is found missing first",
       shutSmallDisk, "shut", "open.hex", "1FFFF", 101,
       "cannot write " + Path("shut/open.hex") + ": No space left on device"},
      {"a missing device: a socket named as the file", {}, "files", "sock.bin", "1FF", 152,
       "cannot open " + Path("files/sock.bin") + ": No such device or address"},
      {"a folder named as the file", {}, "files", "dir.bin", "1FF", 5,
       "cannot write " + Path("files/dir.bin") + ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildOutcome outcome = test::RunInChild(
        [&]() -> std::string {
          if (c.faults.unprivileged) UseStateFolder("nobody");
          const std::string folder = Path(c.folder), before = Picture(folder);
          // The output files of an earlier run may be another user's.
          fs::remove(Path("run/stdout"));
          fs::remove(Path("run/stderr"));
          const RunResult r = Velda({"--save", folder + "/" + c.file, "0", c.end});
          std::string wrong;
          if (r.status != c.status) wrong += "status " + std::to_string(r.status) + "\n";
          if (r.out != "") wrong += "stdout: " + r.out;
          if (r.err != "velda: " + c.err + "\n") wrong += "stderr: " + r.err;
          const std::string after = Picture(folder);
          if (after != before) wrong += "the folder held\n" + before + "and holds\n" + after;
          return wrong;
        },
        c.faults);
    if (outcome.kind == ChildOutcome::Skipped) {
      std::cout << "[  SKIPPED ] " << c.what << ": " << outcome.said << "\n";
      continue;
    }
    EXPECT_EQ(outcome.kind, ChildOutcome::Passed) << outcome.said;
  }
  fs::permissions(Path("closed"), fs::perms::owner_all, fs::perm_options::add);
  EXPECT_TRUE(Image() == memory_);
}

// Where the folder takes no new file, a file that may be written is written in place: over a
// longer one it is cut to its length, and it keeps its mode.
TEST_F(VeldaTools, ASaveIntoAFolderThatTakesNoNewFileWritesInPlace) {
  // Root writes in any folder: the save runs as nobody.
  const bool asNobody = ::geteuid() == 0;
  if (asNobody) {
    ASSERT_NO_FATAL_FAILURE(ReadyForNobody());
  }
  fs::create_directories(Path("closed"));
  WriteWithMode(Path("closed/writable.bin"), std::string(0x400, 'x'), 0666);
  ::chmod(Path("closed").c_str(), 0555);
  const test::ChildOutcome outcome = test::RunInChild(
      [&]() -> std::string {
        if (asNobody) UseStateFolder("nobody");
        fs::remove(Path("run/stdout"));
        fs::remove(Path("run/stderr"));
        const RunResult r = Velda({"--save", Path("closed/writable.bin"), "100", "1FF"});
        return r.status == 0 && r.out + r.err == "" ? "" : "status " + std::to_string(r.status) +
                                                              ": " + r.err;
      },
      test::ChildFaults::Unprivileged());
  ASSERT_NE(outcome.kind, test::ChildOutcome::Skipped) << outcome.said;
  EXPECT_EQ(outcome.kind, test::ChildOutcome::Passed) << outcome.said;
  ::chmod(Path("closed").c_str(), 0755);
  EXPECT_TRUE(ReadAll(Path("closed/writable.bin")) == Memory(0x100, 0x1FF));
  struct stat st{};
  ASSERT_EQ(::stat(Path("closed/writable.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Path("closed")))
    names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"writable.bin"});
}

// Whether pid sleeps in an open for writing: /proc/PID/syscall names the call and its flags.
bool WaitsInAnOpenForWriting(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long call = -1;
  unsigned long dir = 0, path = 0, flags = 0;
  in >> call >> std::hex >> dir >> path >> flags;
  return in && call == SYS_openat && (flags & O_ACCMODE) == O_WRONLY;
}

// A FIFO with no reader yet is waited for only once the range is read and the port released:
// another velda may use the emulator meanwhile, and a reader then gets the bytes.
TEST_F(VeldaTools, ASaveToAFifoWaitsForItsReaderWithThePortReleased) {
  const std::string fifo = Path("out.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ChildSetup setup;
  setup.argv = {VELDA_EXE, "--save", fifo, "0", "F"};
  setup.env = Env();
  setup.in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  setup.err = ::open(Path("run/saving").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t saving = StartChild(setup);
  ::close(setup.in);
  ::close(setup.err);
  ASSERT_GT(saving, 0);
  const auto deadline = std::chrono::steady_clock::now() + kChildDeadline;
  int status = 0;
  bool ended = false;
  while (!WaitsInAnOpenForWriting(saving) && std::chrono::steady_clock::now() < deadline) {
    if ((ended = ::waitpid(saving, &status, WNOHANG) == saving)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a poll, not a wait for time
  }
  ASSERT_FALSE(ended) << ReadAll(Path("run/saving"));
  ASSERT_TRUE(WaitsInAnOpenForWriting(saving));

  const RunResult other = Velda({"--checksum", "0", "F"});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.out.rfind("Sum ", 0), 0u) << other.out;

  const std::string got = ReadAll(fifo);
  EXPECT_EQ(WaitChild(saving), 0) << ReadAll(Path("run/saving"));
  EXPECT_TRUE(got == Memory(0, 0xF)) << got.size() << " bytes";
}

// The file is opened before the port: one that cannot be written is refused as such, even
// while another program has the port.
TEST_F(VeldaTools, AnUnwritableSaveIsRefusedBeforeThePort) {
  const int fd = ::open(ImagePath().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const RunResult r = Velda({"--save", Path("no/such.bin"), "0", "F"});
  ::close(fd);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "velda: cannot create a temporary file in " + Path("no") +
                       ": No such file or directory\n");
}

// ---- signals at each step of a replacement ----

// Names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveAllBut(const std::string& folder, const std::vector<std::string>& kept) {
  for (const std::string& name : Names(folder))
    if (std::find(kept.begin(), kept.end(), name) == kept.end())
      fs::remove_all(folder + "/" + name);
}

class VeldaSignalledAtAStep : public VeldaTools {
 protected:
  // Runs velda with args held at the first call of `call` (see step_gate.cpp), sends it sig
  // there, lets the call go on and waits for the end: the exit status, or -1 when the call was
  // never made.
  int SignalledAt(const std::vector<std::string>& args, const std::string& call, int sig,
                  bool unnamed, const std::function<void()>& atTheCall) {
    int reached[2], go[2];
    if (::pipe2(reached, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0) return -1;
    // The child's ends survive its exec.
    ::fcntl(reached[1], F_SETFD, 0);
    ::fcntl(go[0], F_SETFD, 0);
    ChildSetup setup;
    setup.argv = {VELDA_EXE};
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    setup.env = Env();
    setup.env.push_back(std::string("LD_PRELOAD=") + STEP_GATE_LIB);
    setup.env.push_back("STEP_GATE=" + call);
    setup.env.push_back("STEP_GATE_REACHED=" + std::to_string(reached[1]));
    setup.env.push_back("STEP_GATE_GO=" + std::to_string(go[0]));
    setup.env.push_back(std::string("STEP_GATE_NO_TMPFILE=") + (unnamed ? "0" : "1"));
    const int out =
        ::open(Path("run/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    setup.in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    setup.out = setup.err = out;
    const pid_t pid = StartChild(setup);
    for (const int fd : {reached[1], go[0], out, setup.in}) ::close(fd);
    // The end of the pipe, without the byte, is a run that never made the call.
    pollfd p{reached[0], POLLIN, 0};
    char byte = 0;
    const bool reachedIt = ::poll(&p, 1, static_cast<int>(kChildDeadline.count())) == 1 &&
                           ::read(reached[0], &byte, 1) == 1;
    if (reachedIt) {
      atTheCall();
      ::kill(pid, sig);
    }
    ::close(go[1]);  // the call goes on
    ::close(reached[0]);
    int st = 0;
    if (!WaitUntil(pid, std::chrono::steady_clock::now() + kChildDeadline, st)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      ADD_FAILURE() << "velda did not end";
    }
    if (!reachedIt) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
};

// SIGINT, SIGTERM and SIGHUP at each step of --save over an existing file end the program with
// 128 + the signal and leave no temporary: before the new file is complete the old one stays;
// from the link or the rename on, the signal waits until the new file has its name. So also
// where the file system has no unnamed files and the temporary has a name.
TEST_F(VeldaSignalledAtAStep, ASaveLeavesTheOldFileOrTheNewAndNoTemporary) {
  const std::string target = Path("held.bin");
  const struct {
    const char* call;
    bool unnamed;
    std::size_t named;  // temporaries with a name at the call
    bool replaced;
  } steps[] = {
      {"write", true, 0, false},  {"fsync", true, 0, false},  {"linkat", true, 0, true},
      {"rename", true, 1, true},  {"write", false, 1, false}, {"fsync", false, 1, false},
      {"rename", false, 1, true},
  };
  for (const auto& step : steps) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(step.unnamed ? "unnamed, " : "named, ") + step.call + ", " +
                   strsignal(sig));
      WriteAll(target, "old content");
      const auto named = [&] { EXPECT_EQ(Names(dir_).size(), 3 + step.named); };
      EXPECT_EQ(SignalledAt({"--save", target, "0", "FFF"}, step.call, sig, step.unnamed, named),
                128 + sig)
          << ReadAll(Path("run/stdout"));
      EXPECT_TRUE(ReadAll(target) == (step.replaced ? Memory(0, 0xFFF) : "old content"));
      EXPECT_EQ(Names(dir_), (std::vector<std::string>{"held.bin", "run", "state"}));
      RemoveAllBut(dir_, {"held.bin", "run", "state"});  // each case on its own
    }
  }
  EXPECT_TRUE(Image() == memory_);
}

// The same for the image's first creation: no image, or the whole erased one, and nothing else.
TEST_F(VeldaSignalledAtAStep, TheImagesFirstCreationLeavesNoTemporary) {
  const struct {
    const char* call;
    bool unnamed, made;
  } steps[] = {
      {"write", true, false},  {"fsync", true, false},  {"linkat", true, true},
      {"write", false, false}, {"fsync", false, false}, {"renameat2", false, true},
  };
  for (const auto& step : steps) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(step.unnamed ? "unnamed, " : "named, ") + step.call + ", " +
                   strsignal(sig));
      fs::remove(ImagePath());
      const auto named = [&] {
        EXPECT_EQ(Names(dir_ + "/state/velda").size(), step.unnamed ? 0u : 1u);
      };
      EXPECT_EQ(SignalledAt({"--checksum", "0", "F"}, step.call, sig, step.unnamed, named),
                128 + sig)
          << ReadAll(Path("run/stdout"));
      if (step.made) {
        EXPECT_TRUE(Image() == std::string(kImageSize, '\xFF'));
        EXPECT_EQ(Names(dir_ + "/state/velda"), std::vector<std::string>{"lpt1.rom"});
      } else {
        EXPECT_TRUE(fs::is_empty(dir_ + "/state/velda")) << Names(dir_ + "/state/velda")[0];
      }
      RemoveAllBut(dir_ + "/state/velda", {});
    }
  }
}

// A symbolic link of the given owner at link, pointing to target.
void LinkOf(uid_t owner, const std::string& target, const std::string& link) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
  ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0) << link;
}

// A folder of the given owner and mode (sticky bit included), made whatever the umask.
void FolderOf(uid_t owner, mode_t mode, const std::string& folder) {
  fs::create_directories(folder);
  ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0) << folder;
  ASSERT_EQ(::chmod(folder.c_str(), mode), 0) << folder;
}

bool IsLinkTo(const std::string& link, const std::string& target) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(link, ec)) && fs::read_symlink(link, ec) == target;
}

// --save follows a link as the kernel's rule for them does, whatever the machine's setting:
// in a sticky folder anyone may write (/tmp), a link planted by another user is not followed,
// so it cannot make the save replace or create the file it names; the user's own links, and
// links anywhere else, lead to the file they name, which is replaced while the link stays.
TEST_F(VeldaTools, SaveFollowsALinkOnlyWhereTheKernelsRuleWould) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user takes root";
  const uid_t me = ::geteuid(), other = test::kNobody;
  FolderOf(me, 01777, Path("sticky"));          // /tmp
  FolderOf(other, 01777, Path("theirs"));       // a sticky folder of the link owner's own
  FolderOf(me, 0777, Path("open"));             // anyone may write, not sticky
  FolderOf(me, 01775, Path("group"));           // sticky, only a group may write
  const std::string saved = Memory(0, 0xFF);
  const std::string refused = ": another user's link in a sticky folder anyone may write\n";

  const struct {
    const char* what;
    std::string folder;
    uid_t owner;        // of the link
    bool targetExists;  // the file the link names
    bool followed;
  } cases[] = {
      {"another user's link in a sticky folder anyone may write", "sticky", other, true, false},
      {"the same, dangling: nothing is created", "sticky", other, false, false},
      {"the user's own link there", "sticky", me, true, true},
      {"the user's own dangling link there: the file is made", "sticky", me, false, true},
      {"a link of the folder owner's", "theirs", other, true, true},
      {"a folder anyone may write, not sticky", "open", other, true, true},
      {"a sticky folder only a group may write", "group", other, true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = Path("target" + std::to_string(++n) + ".bin");
    const std::string link = Path(c.folder + "/out" + std::to_string(n) + ".bin");
    if (c.targetExists) WriteWithMode(target, "root's own\n", 0600);
    LinkOf(c.owner, target, link);
    const RunResult r = Velda({"--save", link, "0", "FF"});
    EXPECT_EQ(r.out, "");
    if (c.followed) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(ReadAll(target) == saved) << "the file the link names was not replaced";
    } else {
      EXPECT_EQ(r.status, 5);
      EXPECT_EQ(r.err, "velda: cannot follow " + link + refused);
      if (c.targetExists) {
        EXPECT_EQ(ReadAll(target), "root's own\n");
      } else {
        EXPECT_FALSE(fs::exists(target)) << "the link made the save create a file";
      }
    }
    EXPECT_TRUE(IsLinkTo(link, target)) << "the link itself was changed";
  }

  // A chain: the user's link in a folder of its own leads to another user's in the sticky
  // folder, whose name (the first link's text) is shown made printable.
  WriteWithMode(Path("secret"), "root's own\n", 0600);
  const std::string planted = Path("sticky/\x1b]0;owned\a.bin");
  LinkOf(other, Path("secret"), planted);
  LinkOf(me, planted, Path("run/fw.bin"));
  const RunResult r = Velda({"--save", Path("run/fw.bin"), "0", "FF"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "velda: cannot follow " + Path("sticky/?]0;owned?.bin") + refused);
  EXPECT_EQ(ReadAll(Path("secret")), "root's own\n");
  EXPECT_TRUE(IsLinkTo(Path("run/fw.bin"), planted));
  EXPECT_TRUE(Image() == memory_);
}

// The simulated emulator keeps its image in a state folder of the user's alone: a velda/
// folder or an image another user owns or may write is refused, and so is a link there that
// the kernel's rule would not follow, before a byte of the image is touched; the user's own
// links (to /dev/shm, say) keep working. Each case has a state folder of its own.
TEST_F(VeldaTools, TheImageIsKeptOnlyWhereNoOtherUserCanReachIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user takes root";
  const uid_t me = ::geteuid(), other = test::kNobody;
  const std::string filled(kImageSize, '\0');
  const auto image = [&](uid_t owner, mode_t mode, const std::string& path) {
    WriteWithMode(path, memory_, mode);
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
  };
  FolderOf(me, 01777, Path("shm"));  // /dev/shm
  const std::string mend = "; remove it or set XDG_STATE_HOME\n";
  const std::string closeIt = "; chmod go-w it or set XDG_STATE_HOME\n";
  const std::string notFollowed = ": another user's link in a sticky folder anyone may write";

  const auto velda = [&](const char* state) { return Path(state) + "/velda"; };
  const auto rom = [&](const char* state) { return Path(state) + "/velda/lpt1.rom"; };
  struct Case {
    const char* what;
    const char* state;            // the case's XDG_STATE_HOME, in the test's folder
    std::function<void()> make;
    std::string file;  // the file that is the device's memory, or must be kept as it was
    std::string err;   // after "velda: Simulated emulator: "; empty where the fill is done
  };
  const std::vector<Case> cases{
      {"another user's velda/ anyone may write, its lpt1.rom a link to root's file", "s1",
       [&] {
         image(me, 0600, Path("root1.bin"));
         FolderOf(other, 0777, velda("s1"));
         LinkOf(other, Path("root1.bin"), rom("s1"));
       },
       Path("root1.bin"), velda("s1") + " is another user's (uid 65534)" + mend},
      {"another user's velda/ only its owner may write", "s2",
       [&] {
         FolderOf(other, 0700, velda("s2"));
         image(other, 0600, rom("s2"));
       },
       rom("s2"), velda("s2") + " is another user's (uid 65534)" + mend},
      {"the user's velda/ others may write", "s3",
       [&] {
         FolderOf(me, 0757, velda("s3"));
         image(me, 0600, rom("s3"));
       },
       rom("s3"), velda("s3") + " may be written by other users (mode 0757)" + closeIt},
      {"the user's velda/ its group may write", "s4",
       [&] {
         FolderOf(me, 0770, velda("s4"));
         image(me, 0600, rom("s4"));
       },
       rom("s4"), velda("s4") + " may be written by other users (mode 0770)" + closeIt},
      {"another user's image", "s5",
       [&] {
         FolderOf(me, 0700, velda("s5"));
         image(other, 0600, rom("s5"));
       },
       rom("s5"), rom("s5") + " is another user's (uid 65534)" + mend},
      {"the user's image others may write", "s6",
       [&] {
         FolderOf(me, 0700, velda("s6"));
         image(me, 0606, rom("s6"));
       },
       rom("s6"), rom("s6") + " may be written by other users (mode 0606)" + closeIt},
      {"velda/ another user's link in a sticky state folder, to root's folder", "s7",
       [&] {
         FolderOf(me, 01777, Path("s7"));
         FolderOf(me, 0700, Path("private"));
         image(me, 0600, Path("private/lpt1.rom"));
         LinkOf(other, Path("private"), velda("s7"));
       },
       Path("private/lpt1.rom"), "cannot follow " + velda("s7") + notFollowed + mend},
      {"the user's lpt1.rom a link to another user's link in /dev/shm", "s8",
       [&] {
         image(me, 0600, Path("root2.bin"));
         FolderOf(me, 0700, velda("s8"));
         LinkOf(other, Path("root2.bin"), Path("shm/planted.rom"));
         LinkOf(me, Path("shm/planted.rom"), rom("s8"));
       },
       Path("root2.bin"), "cannot follow " + Path("shm/planted.rom") + notFollowed + mend},
      {"the user's lpt1.rom a link to its image in /dev/shm", "s9",
       [&] {
         FolderOf(me, 0700, velda("s9"));
         image(me, 0600, Path("shm/mine.rom"));
         LinkOf(me, Path("shm/mine.rom"), rom("s9"));
       },
       Path("shm/mine.rom"), ""},
      {"the same link dangling: the image is made where it points", "s10",
       [&] {
         FolderOf(me, 0700, velda("s10"));
         LinkOf(me, Path("shm/new.rom"), rom("s10"));
       },
       Path("shm/new.rom"), ""},
      {"velda/ the user's link in a sticky state folder, to its own folder", "s11",
       [&] {
         FolderOf(me, 01777, Path("s11"));
         FolderOf(me, 0700, Path("shm/velda"));
         image(me, 0600, Path("shm/velda/lpt1.rom"));
         LinkOf(me, Path("shm/velda"), velda("s11"));
       },
       Path("shm/velda/lpt1.rom"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const bool existed = fs::exists(c.file);
    const std::vector<std::string> env{"XDG_STATE_HOME=" + Path(c.state), "VELDA_SIMULATE=1"};
    const RunResult r = RunProcess({VELDA_EXE, "--fill", "0", "1FFFF", "0"}, env, Path("run"));
    EXPECT_EQ(r.out, "");
    if (!c.err.empty()) {
      EXPECT_EQ(r.status, 5);
      EXPECT_EQ(r.err, "velda: Simulated emulator: " + c.err);
      EXPECT_EQ(fs::exists(c.file), existed);
      if (existed) {
        EXPECT_TRUE(ReadAll(c.file) == memory_) << "the refused image was written";
      }
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(ReadAll(c.file) == filled) << "the fill is not in " << c.file;
    }
  }

  // A load shows the refusal under the banner.
  WriteAll(Path("run/fw.bin"), "\x11");
  const RunResult r = RunProcess({VELDA_EXE, Path("run/fw.bin")},
                                 {"XDG_STATE_HOME=" + Path("s1"), "VELDA_SIMULATE=1"}, Path("run"));
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, Banner() + " Simulated emulator: " + cases[0].err);
  EXPECT_TRUE(ReadAll(Path("root1.bin")) == memory_);
}

// With neither a home nor XDG_STATE_HOME there is no folder of the user's for the image: a
// shared one (/tmp) would let any user reach it. As a user without a passwd entry, HOME unset.
TEST_F(VeldaTools, WithoutAHomeOrAStateFolderTheImageIsRefused) {
  constexpr uid_t kNoEntry = 4000000;
  if (::geteuid() != 0) GTEST_SKIP() << "running as a user without a passwd entry takes root";
  if (::getpwuid(kNoEntry) != nullptr) GTEST_SKIP() << "uid " << kNoEntry << " has an entry";
  RunACopyOthersCanReach();
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(Path("run"), fs::perms::all);
  const test::ChildOutcome outcome = test::RunInChild([&]() -> std::string {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNoEntry) != 0 || ::setuid(kNoEntry) != 0)
      throw test::Unavailable{"cannot become uid " + std::to_string(kNoEntry)};
    const RunResult r =
        RunProcess({dir_ + "/bin/velda", "--fill", "0", "1FFFF", "0"},
                   {"HOME", "XDG_STATE_HOME", "VELDA_SIMULATE=1"}, Path("run"));
    std::string wrong;
    if (r.status != 2) wrong += "status " + std::to_string(r.status) + "\n";
    if (r.out != "") wrong += "stdout: " + r.out;
    if (r.err != "velda: Simulated emulator: no home folder for the image: set XDG_STATE_HOME\n")
      wrong += "stderr: " + r.err;
    return wrong;
  });
  if (outcome.kind == test::ChildOutcome::Skipped) GTEST_SKIP() << outcome.said;
  EXPECT_EQ(outcome.kind, test::ChildOutcome::Passed) << outcome.said;
}

// ---- closed standard descriptors ----

// A descriptor of 0 to 2 closed by the caller must not become the image: the program's own
// texts would be written into the emulator. Each use of the closed one fails instead.
TEST_F(VeldaTools, ClosedStandardDescriptorsNeverReceiveTheImage) {
  WriteAll(Path("run/fw.bin"), std::string(16, '\x11'));
  const struct {
    const char* redirect;  // as a shell writes it
    std::vector<std::string> args;
    int status;
    std::string err;  // the start of standard error, where it is open
  } cases[] = {
      {">&-", {"--checksum", "0", "1"}, 101, "Runtime error 101: console output: "},
      {"2>&-", {"--save", "/nonexistent/x", "0", "1"}, 2, ""},
      {">&- 2>&-", {"--checksum", "0", "1"}, 101, ""},
      {">&-", {"fw.bin"}, 101, "Runtime error 101: console output: "},
      {"<&- >&- 2>&-", {"--fill", "0", "1", "5A"}, 0, ""},
  };
  for (const auto& c : cases) {
    std::string trace = c.redirect;
    for (const auto& a : c.args) trace += " " + a;
    SCOPED_TRACE(trace);
    WriteAll(ImagePath(), memory_);
    std::vector<std::string> argv{"sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirect,
                                  VELDA_EXE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult r = RunProcess(argv, Env(), Path("run"));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    std::string expected = memory_;
    if (c.args[0] == "--fill") expected.replace(0, 2, "\x5A\x5A");
    EXPECT_TRUE(Image() == expected) << "the image was written where it must not be";
  }
}

// ---- --checksum and --fill ----

TEST_F(VeldaTools, ChecksumOfARange) {
  struct Case {
    std::uint32_t start, end;
  };
  for (const Case& c : {Case{0, 0x1FFFF}, Case{0x100, 0x1FF}, Case{0x1FFFF, 0x1FFFF}}) {
    SCOPED_TRACE(Hex(c.start, 5));
    const std::string bytes = Memory(c.start, c.end);
    unsigned sum = 0;
    for (const unsigned char b : bytes) sum += b;
    const RunResult r = Velda({"--checksum", Hex(c.start, 1), Hex(c.end, 5), "-1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Sum " + Hex(sum & 0xFFFF, 4) + "  CRC-32 " + Hex(Crc32(bytes), 8) + "\n");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(Image() == memory_) << "a checksum wrote to the emulator";
}

TEST_F(VeldaTools, FillWritesTheRangeOnly) {
  RunResult r = Velda({"--fill", "100", "1FF", "a5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  std::string expected = memory_;
  expected.replace(0x100, 0x100, std::string(0x100, '\xA5'));
  EXPECT_TRUE(Image() == expected);

  r = Velda({"--fill", "1FFFF", "1FFFF", "0", "-verify"});
  EXPECT_EQ(r.status, 0) << r.err;
  expected[0x1FFFF] = '\0';
  EXPECT_TRUE(Image() == expected);
}

// A device whose Busy line is stuck: every byte reads back as 00.
TEST_F(VeldaTools, FillWithVerifyCatchesADeviceThatDoesNotReadBack) {
  const std::vector<std::string> env{"XDG_STATE_HOME=" + dir_ + "/state", "VELDA_SIMULATE",
                                     std::string("LD_PRELOAD=") + FAKE_PPDEV_LIB,
                                     "FAKE_PPDEV_IMAGE=" + Path("parport0.rom"),
                                     "FAKE_PPDEV_BUSY=stuck-high"};
  RunResult r = RunProcess({VELDA_EXE, "--fill", "10", "2F", "FF", "-v"}, env, dir_ + "/run");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "velda: read back: 00020 bytes differ from FF, the first at 00010 (00)\n");
  // The same fill of 00 reads back as written; without -v nothing is read.
  r = RunProcess({VELDA_EXE, "--fill", "10", "2F", "00", "-v"}, env, dir_ + "/run");
  EXPECT_EQ(r.status, 0) << r.err;
  r = RunProcess({VELDA_EXE, "--fill", "10", "2F", "FF"}, env, dir_ + "/run");
  EXPECT_EQ(r.status, 0) << r.err;
}

// ---- refusals ----

TEST_F(VeldaTools, RefusedArgumentsTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string saveUsage = "velda --save FILE START END [-1|-2|-3]";
  const std::vector<Case> cases{
      {{"--fill", "200", "100", "00"}, "start address 00200 is above end address 00100\n"},
      {{"--checksum", "0", "20000"}, "end address 20000 is outside 0 to 1FFFF\n"},
      {{"--checksum", "100000000", "0"}, "start address 100000000 is outside 0 to 1FFFF\n"},
      {{"--checksum", "0x10", "x"},
       "invalid start address \"0x10\": give hex digits, 0 to 1FFFF\n"
       "invalid end address \"x\": give hex digits, 0 to 1FFFF\n"},
      {{"--fill", "0", "10", "100"}, "invalid byte \"100\": give 1 or 2 hex digits\n"},
      {{"--fill", "0", "10", ""}, "invalid byte \"\": give 1 or 2 hex digits\n"},
      {{"--save", Path("a.bin"), "0"}, "usage: " + saveUsage + "\n"},
      {{"--save"}, "usage: " + saveUsage + "\n"},
      {{"--checksum", "0", "1", "2"}, "usage: velda --checksum START END [-1|-2|-3]\n"},
      {{"--checksum", "0", "1", "-v"},
       "unknown option -v (velda --checksum START END [-1|-2|-3])\n"},
      {{"--fill", "0", "1", "2", "--frob"},
       "unknown option --frob (velda --fill START END BYTE [-v] [-1|-2|-3])\n"},
      {{"--save", Path("a.s19"), "0", "10000"},
       Path("a.s19") + ": S19 records hold addresses up to FFFF: save as .s28, .s37 or .srec\n"},
      {{"--checksum", "0", "1", "-2"}, "printer port LPT2 is not present\n"},
      {{"--fill", "0", "1", "2", "-v2"}, "-v2: give the options one by one: -v -2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0]);
    const RunResult r = Velda(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::string expected;
    for (std::size_t at = 0; at < c.err.size();) {
      const std::size_t end = c.err.find('\n', at) + 1;
      expected += "velda: " + c.err.substr(at, end - at);
      at = end;
    }
    EXPECT_EQ(r.err, expected);
  }
  EXPECT_FALSE(fs::exists(Path("a.bin")));
  EXPECT_FALSE(fs::exists(Path("a.s19")));
  EXPECT_TRUE(Image() == memory_);

  // After a file name, a tool is no option: the load refuses it as it refuses any other.
  WriteAll(Path("fw.bin"), "\x11");
  const RunResult r = Velda({Path("fw.bin"), "--fill"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Banner() +
                       " --fill must come first: velda --fill START END BYTE [-v] [-1|-2|-3]\n");
  EXPECT_TRUE(Image() == memory_);
}

// A claim that writes excludes every other, one that only reads excludes those that write: a
// --fill is refused while another program reads or writes the image, a --checksum while one
// writes; two that read share it.
TEST_F(VeldaTools, ABusyPortIsRefused) {
  const std::vector<std::string> fill{"--fill", "0", "1FFFF", "00"};
  const std::vector<std::string> checksum{"--checksum", "0", "1FFFF"};
  const struct {
    const char* what;
    int lock;  // as a velda that writes (exclusive) holds the image, or a reader over NFS
    std::vector<std::string> args;
    bool busy;
  } cases[] = {
      {"--fill while another writes", LOCK_EX, fill, true},
      {"--fill while another reads", LOCK_SH, fill, true},
      {"--checksum while another writes", LOCK_EX, checksum, true},
      {"--checksum while another reads", LOCK_SH, checksum, true},
  };
  unsigned sum = 0;
  for (const unsigned char b : memory_) sum += b;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = open(ImagePath().c_str(), c.lock == LOCK_EX ? O_RDWR : O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, c.lock | LOCK_NB), 0);
    const RunResult r = Velda(c.args);
    close(fd);
    if (c.busy) {
      EXPECT_EQ(r.status, 5);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("port busy"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "Sum " + Hex(sum & 0xFFFF, 4) + "  CRC-32 " + Hex(Crc32(memory_), 8) + "\n");
    }
    EXPECT_TRUE(Image() == memory_);
  }
}

// --save, --checksum and --compare only read the emulator: an image its owner may read but not
// write (mode 0444) serves them. --fill and a load write, and are refused as before. Run as the
// image's owner and never as root, whom no mode refuses: as nobody, on its own copy, when the
// test runs as root.
TEST_F(VeldaTools, ReadingNeedsNoWriteAccessToTheImage) {
  const bool asNobody = ::geteuid() == 0;
  if (asNobody) {
    ASSERT_NO_FATAL_FAILURE(ReadyForNobody());
  }
  const std::string image = asNobody ? Path("nobody/velda/lpt1.rom") : ImagePath();
  ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
  const std::uint32_t at = 0x1C3E0;
  WriteAll(Path("run/fw.bin"), Memory(at, at + 0x3F));
  unsigned sum = 0;
  for (const unsigned char b : memory_) sum += b;
  const std::string denied = "Simulated emulator: cannot open " + image + ": Permission denied\n";

  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {"--checksum", {"--checksum", "0", "1FFFF"}, 0,
       "Sum " + Hex(sum & 0xFFFF, 4) + "  CRC-32 " + Hex(Crc32(memory_), 8) + "\n", ""},
      {"--compare", {Path("run/fw.bin"), "1C3E0", "--compare"}, 0,
       Banner() + "\n Loading...  Complete\n\n Identical\n", ""},
      {"--save", {"--save", Path("run/saved.bin"), "1C3E0", "1C41F"}, 0, "", ""},
      {"--fill", {"--fill", "0", "F", "00"}, 5, "", "velda: " + denied},
      {"a load", {Path("run/fw.bin"), "1C3E0"}, 5, Banner() + " " + denied, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::ChildOutcome outcome = test::RunInChild(
        [&]() -> std::string {
          if (asNobody) UseStateFolder("nobody");
          // The output files of an earlier run may be another user's.
          fs::remove(Path("run/stdout"));
          fs::remove(Path("run/stderr"));
          const RunResult r = Velda(c.args);
          std::string wrong;
          if (r.status != c.status) wrong += "status " + std::to_string(r.status) + "\n";
          if (r.out != c.out) wrong += "stdout: " + r.out;
          if (r.err != c.err) wrong += "stderr: " + r.err;
          return wrong;
        },
        test::ChildFaults::Unprivileged());
    if (outcome.kind == test::ChildOutcome::Skipped) {
      GTEST_SKIP() << "cannot run as a user: " << outcome.said;
    }
    EXPECT_EQ(outcome.kind, test::ChildOutcome::Passed) << outcome.said;
  }
  EXPECT_TRUE(ReadAll(Path("run/saved.bin")) == Memory(at, at + 0x3F));
  EXPECT_TRUE(ReadAll(image) == memory_);
  EXPECT_EQ(fs::status(image).permissions(),
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// ---- --compare ----

TEST_F(VeldaTools, CompareReadsBackAndWritesNothing) {
  // The file as the emulator holds it: 0x40 bytes at 1C3E0, as Intel HEX.
  const std::uint32_t at = 0x1C3E0;
  WriteAll(Path("fw.bin"), Memory(at, at + 0x3F));
  ASSERT_EQ(SrecCat({Path("fw.bin"), "-binary", "-offset", "0x1C3E0", "-o", Path("fw.hex"),
                     "-intel"}).status, 0);
  const std::string loaded = Banner() + "\n Loading...  complete       \n\n";

  RunResult r = Velda({Path("fw.hex"), "-h", "--compare"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, loaded + " Identical\n");
  // The binary file at its offset is the same data.
  r = Velda({Path("fw.bin"), "1C3E0", "--compare", "-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Banner() + "\n Loading...  Complete\n\n Identical\n");

  // One byte changed in the emulator.
  std::string image = memory_;
  image[0x1C3F0] = static_cast<char>(~image[0x1C3F0]);
  WriteAll(ImagePath(), image);
  r = Velda({Path("fw.hex"), "-h", "--compare"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, loaded + " 00001 bytes differ\n1C3F0  file " + Hex(memory_[0x1C3F0] & 0xFF, 2) +
                       "  emulator " + Hex(image[0x1C3F0] & 0xFF, 2) + "\n");

  // Twenty changed: the count of all, the first sixteen in address order.
  for (std::uint32_t a = at + 0x20; a < at + 0x34; ++a) image[a] = static_cast<char>(~memory_[a]);
  WriteAll(ImagePath(), image);
  r = Velda({Path("fw.hex"), "-h", "--compare"});
  EXPECT_EQ(r.status, 255);
  std::string expected = loaded + " 00015 bytes differ\n";
  expected += "1C3F0  file " + Hex(memory_[0x1C3F0] & 0xFF, 2) + "  emulator " +
              Hex(image[0x1C3F0] & 0xFF, 2) + "\n";
  for (std::uint32_t a = at + 0x20; a < at + 0x2F; ++a)
    expected += Hex(a, 5) + "  file " + Hex(memory_[a] & 0xFF, 2) + "  emulator " +
                Hex(image[a] & 0xFF, 2) + "\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_TRUE(Image() == image) << "a compare wrote to the emulator";
}

TEST_F(VeldaTools, CompareOfAFileWithDataBeyondTheTop) {
  // 0x10 bytes below 1FFFF, 0x10 above: the part that lands is compared, the rest reported.
  WriteAll(Path("fw.bin"), Memory(0x1FFF0, 0x1FFFF) + std::string(0x10, '\x55'));
  RunResult r = Velda({Path("fw.bin"), "1FFF0", "--compare"});
  EXPECT_EQ(r.status, 254);
  EXPECT_EQ(r.out,
            Banner() + "\n Loading...\n 00010 bytes beyond 1FFFF not loaded\n\n Identical\n");

  // A difference outranks data beyond the top.
  WriteAll(Path("fw.bin"), std::string(0x20, static_cast<char>(~memory_[0x1FFF0])));
  r = Velda({Path("fw.bin"), "1FFF0", "--compare"});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find(" 00010 bytes beyond 1FFFF not loaded\n\n 00010 bytes differ\n1FFF0  file "),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(Image() == memory_);
}

TEST_F(VeldaTools, CompareRefusalsAndErrors) {
  // Where a file places an address twice, its later byte is what the emulator would hold.
  const unsigned later = memory_[0x100] & 0xFF;
  const unsigned earlier = later ^ 0xFF;
  const auto record = [](unsigned value) {
    const unsigned sum = 0x01 + 0x01 + 0x00 + value;
    return ":01010000" + Hex(value, 2) + Hex((0x100 - (sum & 0xFF)) & 0xFF, 2) + "\n";
  };
  WriteAll(Path("twice.hex"), record(earlier) + record(later) + ":00000001FF\n");
  RunResult r = Velda({Path("twice.hex"), "-h", "--compare"});
  EXPECT_EQ(r.status, 253) << r.out;
  EXPECT_EQ(r.out, Banner() + "\n Loading...  complete       \n\n"
                              " 00001 bytes overwrote earlier data of this file\n Identical\n");

  r = Velda({Path("missing.hex"), "-h", "--compare"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, Banner() + " File Not Found\n");

  r = Velda({"--compare"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Banner() +
                       " --compare follows the file name: velda FILE [options] [offset] --compare\n");

  r = Velda({Path("twice.hex"), "-h", "--compare", "-x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Banner() + " Unknown option -x\n");

  r = Velda({Path("twice.hex"), "-h", "--compare", "--watch"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Banner() + " --compare and --watch do not go together\n");
  EXPECT_TRUE(Image() == memory_);
}

}  // namespace
}  // namespace velda::e2e
