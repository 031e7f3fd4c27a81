// The built program on inputs that are not plain finite files: endless devices, huge and sparse
// files, lines without end. Each must end with a message, in bounded memory and time. The
// bounds are set on the child (address space, CPU seconds) so a fault shows as a failed run,
// not as a machine brought to its knees or a test that hangs.
#include <gtest/gtest.h>
#include <fcntl.h>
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

#include "e2e/run_velda.h"
#include "e2e/velda_folder.h"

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
