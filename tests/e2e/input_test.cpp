// The built program on inputs that are not plain finite files: endless devices, huge and sparse
// files, lines without end. Each must end with a message, in bounded memory and time. The
// bounds are set on the child (address space, CPU seconds) so a fault shows as a failed run,
// not as a machine brought to its knees or a test that hangs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child.h"
#include "e2e/run_velda.h"
#include "e2e/velda_folder.h"
#include "support/shell_words.h"

namespace velda::e2e {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kImageSize = 0x20000;

class VeldaInput : public VeldaFolder {
 protected:
  VeldaInput() : VeldaFolder("velda-input") {}

  // velda under resource bounds: each limit is one option of the shell's ulimit ("-t 5").
  RunResult VeldaBounded(const std::vector<std::string>& limits, std::vector<std::string> args) {
    std::string script;
    for (const std::string& limit : limits) script += "ulimit " + limit + " && ";
    std::vector<std::string> argv{"/bin/sh", "-c", script + "exec \"$0\" \"$@\"", VELDA_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, Env(), dir_ + "/run");
  }

  // A sparse file of size bytes: head, then holes (NUL bytes) to the end.
  void Sparse(const std::string& path, const std::string& head, off_t size) {
    WriteAll(path, head);
    ASSERT_EQ(truncate(path.c_str(), size), 0);
  }

  // The writing end of a FIFO, as soon as velda has it open for reading: before that, an open
  // for writing without waiting fails with ENXIO. -1 when velda does not open it in time.
  static int WriterOnceRead(const std::string& fifo) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0 || errno != ENXIO || std::chrono::steady_clock::now() >= deadline) return fd;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  static bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  }

  // A command line for /bin/sh in the run folder, where "$0" is velda.
  RunResult Shell(const std::string& line) {
    return RunProcess({"/bin/sh", "-c", "cd " + test::Quoted(dir_ + "/run") + " && " + line,
                       VELDA_EXE},
                      Env(), dir_ + "/run");
  }
  // The image of an erased emulator with bytes stored at address.
  static std::string Erased(std::uint32_t address = 0, const std::string& bytes = "") {
    std::string image(kImageSize, '\xFF');
    image.replace(address, bytes.size(), bytes);
    return image;
  }
};

// The address space allowed a run: the program needs a few MB; a line kept whole would not fit.
// AddressSanitizer reserves terabytes of shadow memory, so it cannot run under this bound.
const std::vector<std::string> kSmallMemory{"-v 65536", "-t 10"};

TEST_F(VeldaInput, TextInputWithoutLineEndsIsRefusedAtOnce) {
#ifdef VELDA_SANITIZED
  GTEST_SKIP() << "an address-space bound does not work with the sanitizers";
#endif
  Sparse(Path("nul.hex"), "", off_t{300} << 20);
  const struct {
    std::string name, file, type;
  } cases[] = {
      {"endless device as Intel HEX", "/dev/zero", "-h"},
      {"endless device as S-records", "/dev/zero", "-s"},
      {"300 MB of NUL bytes", Path("nul.hex"), "-h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = VeldaBounded(kSmallMemory, {c.file, c.type});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(EndsWith(r.out, "\n Loading...Invalid file type\n\n")) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(VeldaInput, TooLongRecordLineIsRefused) {
  std::string line = ":0100000011EE";
  line.resize(601, ' ');
  WriteAll(Path("long.hex"), ":0100010022DC\n" + line + "\n");
  RunResult r = VeldaBounded({"-t 10"}, {Path("long.hex"), "-h"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(EndsWith(r.out, "\n Loading...Invalid record in line 2\n\n")) << r.out;
  std::string expected(kImageSize, '\xFF');
  expected[1] = '\x22';
  EXPECT_TRUE(Image() == expected);
}

// What lies past 1FFFF in a regular file is counted from its size: a few CPU seconds would not
// even read 2 GB, let alone 8.
TEST_F(VeldaInput, HugeSparseBinaryIsCountedNotRead) {
  const struct {
    const char* name;
    off_t size;
    std::string beyond;
  } cases[] = {
      {"2 GB", off_t{2} << 30, " 7FFE0000 bytes beyond 1FFFF not loaded"},
      {"8 GB, count at its largest", off_t{8} << 30, " FFFFFFFF bytes beyond 1FFFF not loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sparse(Path("big.bin"), "\x11\x22", c.size);
    RunResult r = VeldaBounded({"-t 3"}, {Path("big.bin")});
    EXPECT_EQ(r.status, 254) << r.err;
    EXPECT_TRUE(EndsWith(r.out, "\n Loading...\n" + c.beyond + "\n\n")) << r.out;
    std::string expected(kImageSize, '\0');
    expected[0] = '\x11';
    expected[1] = '\x22';
    EXPECT_TRUE(Image() == expected);
    fs::remove(Path("big.bin"));
  }
}

// An endless binary input loads what the emulator holds, then stops with a message: its data
// beyond 1FFFF is not loaded, so the exit status is that of data beyond 1FFFF.
TEST_F(VeldaInput, EndlessBinaryInputStopsWithAMessage) {
  RunResult r = VeldaBounded({"-t 10"}, {"/dev/zero"});
  EXPECT_EQ(r.status, 254) << r.err;
  EXPECT_TRUE(EndsWith(r.out,
                       "\n Loading...\n 1000000 bytes beyond 1FFFF not loaded\n"
                       " The input does not end: reading stopped 16 MB beyond 1FFFF\n\n"))
      << r.out;
  EXPECT_TRUE(Image() == std::string(kImageSize, '\0'));
}

// A named FIFO is loaded whichever comes first, the writer or velda:
// - the writer opened, wrote and closed before velda started: the test's own reader kept the
//   pipe, and the data in it, meanwhile;
// - velda opened first: the writer comes once velda has the FIFO open (until then an open for
//   writing without waiting fails with ENXIO) and writes and closes at once, as a quick
//   producer does.
TEST_F(VeldaInput, FifoIsLoadedWhicheverComesFirst) {
  const struct {
    const char* name;
    std::string type, data;
  } files[] = {
      {"Intel HEX", "-h", ":020000001122CB\n:00000001FF\n"},
      {"binary", "-b", "\x11\x22"},
  };
  const auto writeAndClose = [](int fd, const std::string& data) {
    EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
  };
  for (const bool writerFirst : {true, false}) {
    for (const auto& c : files) {
      SCOPED_TRACE(std::string(writerFirst ? "writer gone first, " : "velda first, ") + c.name);
      const std::string fifo = Path("fifo");
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      RunResult r;
      if (writerFirst) {
        const int held = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(held, 0);
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        writeAndClose(writer, c.data);
        r = VeldaBounded({"-t 10"}, {fifo, c.type});
        close(held);
      } else {
        std::thread velda([&] { r = VeldaBounded({"-t 10"}, {fifo, c.type}); });
        const int writer = WriterOnceRead(fifo);
        EXPECT_GE(writer, 0) << "velda never opened the FIFO: " << std::strerror(errno);
        if (writer >= 0) writeAndClose(writer, c.data);
        velda.join();
      }
      EXPECT_FALSE(r.killed) << "velda hung on a FIFO with its data in it";
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      std::string expected(kImageSize, '\xFF');
      expected.replace(0, 2, "\x11\x22");
      EXPECT_TRUE(Image() == expected);
      fs::remove(fifo);
      fs::remove(ImagePath());
    }
  }
}

// "-" is standard input, as a build server's `ssh lab velda - -h < fw.hex` gives it: a pipe, a
// redirected file (read from where the shell left it), a socket; never a file named "-".
TEST_F(VeldaInput, DashIsStandardInput) {
  std::string data(0x800, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
  WriteAll(Path("fw.bin"), data);
  for (const char* format : {"-intel", "-motorola"}) {
    const std::vector<std::string> argv{
        "srec_cat", Path("fw.bin"), "-binary", "-offset", "0x1000", "-o",
        Path(std::string("fw") + (format[1] == 'i' ? ".hex" : ".s28")), format};
    ASSERT_EQ(RunProcess(argv, {}, Path("run")).status, 0);
  }
  const std::string beyond(kImageSize + 0x10, '\x5A');
  WriteAll(Path("beyond.bin"), beyond);
  WriteAll(Path("skip.bin"), std::string(16, '\x01') + beyond);
  WriteAll(Path("run/-"), "\x77\x77");  // what must not be loaded
  const auto q = [&](const char* name) { return test::Quoted(Path(name)); };
  const std::string complete = "\n Loading...  complete       \n\n";
  const std::string binary = "\n Loading...  Complete\n\n";
  const std::string past = "\n Loading...\n 00010 bytes beyond 1FFFF not loaded\n\n";
  const struct {
    std::string line;
    int status;
    std::string ending, image;
  } cases[] = {
      {"cat " + q("fw.hex") + " | \"$0\" - -h", 0, complete, Erased(0x1000, data)},
      {"cat " + q("fw.s28") + " | \"$0\" - -s 100", 0, complete, Erased(0x1100, data)},
      {"cat " + q("fw.bin") + " | \"$0\" - 200", 0, binary, Erased(0x200, data)},
      {"\"$0\" - -v < " + q("fw.bin"), 0, binary, Erased(0, data)},
      // Data past 1FFFF is counted on a stream as on a file.
      {"cat " + q("beyond.bin") + " | \"$0\" -", 254, past, beyond.substr(0, kImageSize)},
      {"{ dd bs=16 count=1 of=/dev/null 2>/dev/null; \"$0\" -; } < " + q("skip.bin"), 254, past,
       beyond.substr(0, kImageSize)},
      // A closed standard input is no file to read (velda holds /dev/null there, write-only).
      {"\"$0\" - <&-", 6, " Invalid File Handle\n\n", Erased()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fs::remove(ImagePath());
    const RunResult r = Shell(c.line);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_TRUE(EndsWith(r.out, c.ending)) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Image() == c.image);
  }

  // A socket, as an ssh session may hand it over: read to its end.
  fs::remove(ImagePath());
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const std::string hex = ReadAll(Path("fw.hex"));
  ASSERT_EQ(write(ends[0], hex.data(), hex.size()), static_cast<ssize_t>(hex.size()));
  close(ends[0]);
  ChildSetup setup{{VELDA_EXE, "-", "-h"}, Env()};
  setup.in = ends[1];
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  setup.out = setup.err = null;
  const pid_t pid = StartChild(setup);
  close(ends[1]);
  close(null);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitChild(pid), 0);
  EXPECT_TRUE(Image() == Erased(0x1000, data));

  // --compare reads it as a load does.
  RunResult r = Shell("cat " + q("fw.hex") + " | \"$0\" - -h --compare");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(EndsWith(r.out, complete + " Identical\n")) << r.out;
  r = Shell("\"$0\" - --compare < " + q("beyond.bin"));
  EXPECT_EQ(r.status, 255) << r.out << r.err;

  // A stream cannot be watched: refused before anything is read or claimed.
  fs::remove(ImagePath());
  r = Shell("\"$0\" - --watch < " + q("fw.bin"));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(EndsWith(r.out, " --watch needs a file: standard input (-) cannot be watched\n"))
      << r.out;
  EXPECT_FALSE(fs::exists(ImagePath()));
  EXPECT_EQ(ReadAll(Path("run/-")), "\x77\x77");
}

// The image file cut short by another program while a load runs: a run-time error naming
// the image, not a silent death by SIGBUS. The file comes from a FIFO, so the image is
// mapped and the load under way, waiting for data, when the image is cut.
TEST_F(VeldaInput, ImageCutShortDuringALoadIsARuntimeError) {
  WriteAll(Path("first.bin"), "\x11");
  ASSERT_EQ(VeldaBounded({"-t 10"}, {Path("first.bin")}).status, 0);  // makes the image
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  RunResult r;
  std::thread velda([&] { r = VeldaBounded({"-t 10"}, {fifo}); });
  // Blocks until velda opens the FIFO, which it does with the image mapped.
  const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(truncate(ImagePath().c_str(), 0), 0);
  const std::string data(1000, '\x5A');
  EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(fd);
  velda.join();
  EXPECT_EQ(r.status, 101) << r.out << r.err;
  EXPECT_TRUE(EndsWith(r.out, "\n Loading...\n")) << r.out;
  EXPECT_EQ(r.err.rfind("Runtime error 101: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(ImagePath() + " was cut to 0 bytes"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace velda::e2e
