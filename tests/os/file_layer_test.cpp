#include "os/file_layer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime_failure.h"
#include "os/text_reader.h"

namespace velda {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh folder, so files of the same name in two tests cannot meet.
class FileLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X in place, so it needs a string it may write to, and templ holds
    // the real name only afterwards.
    std::string templ = (fs::temp_directory_path() / "velda-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    std::error_code ec;
    // A folder without write permission could not be emptied. Only dir_ itself is widened, not the
    // folders in it, and the error code keeps a failure here from throwing out of TearDown.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  // The stream is a temporary, so the file is flushed and closed before the path is returned, and
  // a test can open it at once. An existing file is overwritten, which the loops rely on when they
  // reuse one name. A folder in the name must exist already.
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // A file that cannot be opened gives an empty string, the same as an empty file.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

// ---- names typed in either case ---------------------------------------------------------------

TEST_F(FileLayerTest, TypedNameFindsTheFileWhateverItsCase) {
  Write("rom.bin", "a");
  Write("Mixed.Hex", "b");
  Write("TWIN.s19", "c");
  Write("twin.S19", "d");
  Write("EXACT.TXT", "e");
  Write("exact.txt", "f");
  Write("Foo.bin", "h");
  Write("foo.bin", "i");
  Write("FOO.BIN", "j");
  fs::create_directory(dir_ / "Sub");
  Write("Sub/inner.srec", "g");
  const std::string d = dir_.string() + "/";
  struct Case {
    std::string typed, found;
  } cases[] = {
      {d + "ROM.BIN", d + "rom.bin"},
      {d + "MIXED.HEX", d + "Mixed.Hex"},
      {d + "rom.bin", d + "rom.bin"},
      // the exact name wins over another spelling
      {d + "EXACT.TXT", d + "EXACT.TXT"},
      {d + "exact.txt", d + "exact.txt"},
      // the name as typed, then as upper-cased, before any other spelling
      {d + "foo.bin", d + "foo.bin"},
      {d + "Foo.bin", d + "Foo.bin"},
      {d + "fOO.bin", d + "FOO.BIN"},
      {d + "exact.TXT", d + "EXACT.TXT"},
      // several other spellings and neither of those: none is guessed
      {d + "TWIN.S19", d + "TWIN.S19"},
      {d + "twin.s19", d + "twin.s19"},
      {d + "Sub/INNER.SREC", d + "Sub/inner.srec"},
      // the folders are typed in upper case too
      {d + "SUB/INNER.SREC", d + "Sub/inner.srec"},
      {d + "SUB/NONE.SREC", d + "Sub/NONE.SREC"},
      {d + "SUB/./INNER.SREC", d + "Sub/./inner.srec"},
      // no such file: the name as typed, for the open to report
      {d + "NONE.BIN", d + "NONE.BIN"},
      {d + "NOFOLDER/ROM.BIN", d + "NOFOLDER/ROM.BIN"},
      {d + "ROM.BI", d + "ROM.BI"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindFileIgnoringCase(c.typed), c.found) << c.typed;
}

TEST_F(FileLayerTest, RelativeTypedNameLooksFromTheWorkingFolder) {
  Write("lower.bin", "a");
  // The working folder belongs to the whole process, so it is put back before the checks and
  // before TearDown removes the folder the test stood in.
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  fs::create_directory("Fw");
  Write("Fw/app.s19", "b");
  const std::string found = FindFileIgnoringCase("LOWER.BIN");
  const std::string inFolder = FindFileIgnoringCase("FW/APP.S19");
  const std::string missing = FindFileIgnoringCase("FW/LIB.S19");
  fs::current_path(before);
  // A relative name stays relative: no "./" and no absolute folder is put in front of it.
  EXPECT_EQ(found, "lower.bin");
  EXPECT_EQ(inFolder, "Fw/app.s19");
  EXPECT_EQ(missing, "Fw/LIB.S19");
}

// ---- errno mapping ---------------------------------------------------------------------------

TEST(ErrnoToResultTest, MapsToFileLayerNumbers) {
  // The two columns differ only for EIO, which gives 100 when reading and 101 when writing; every
  // other errno here has one number for both.
  const struct {
    int err;
    int read, write;
  } cases[] = {
      {0, 0, 0},           {ENOENT, 2, 2},      {ENOTDIR, 3, 3},     {EMFILE, 4, 4},
      {ENFILE, 4, 4},      {EACCES, 5, 5},      {EPERM, 5, 5},       {EISDIR, 5, 5},
      {EBADF, 6, 6},       {EROFS, 150, 150},   {ENOMEDIUM, 152, 152}, {ENXIO, 152, 152},
      {ENODEV, 152, 152},  {EIO, 100, 101},     {ENOSPC, 101, 101},  {EDQUOT, 101, 101},
      {EINVAL, 5, 5},      {ELOOP, 3, 3},       {ENAMETOOLONG, 3, 3}, {ETXTBSY, 5, 5},
      {EFBIG, 101, 101},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrnoToResult(c.err), c.read) << "errno " << c.err << " reading";
    // The call with false must agree with the one above, which pins down reading as the default.
    EXPECT_EQ(ErrnoToResult(c.err, false), c.read) << "errno " << c.err << " reading";
    EXPECT_EQ(ErrnoToResult(c.err, true), c.write) << "errno " << c.err << " writing";
  }
}

// ---- opening ---------------------------------------------------------------------------------

TEST_F(FileLayerTest, OpenReportsWhyItFailed) {
  const std::string file = Write("plain", "x");
  InputFile in;
  // One object goes through all the failures, so a failed Open must leave it fit for the next try;
  // the last Open in this test succeeds on it.
  EXPECT_EQ(in.Open((dir_ / "missing").string()), 2);
  EXPECT_EQ(in.Open((dir_ / "nodir" / "x").string()), 2);
  EXPECT_EQ(in.Open(file + "/x"), 3);  // a file used as a folder
  EXPECT_EQ(in.Open(""), 2);
  // The system lets a directory be opened for reading, so the refusal cannot be left to the plain
  // open call.
  EXPECT_EQ(in.Open(dir_.string()), 5);  // a directory is refused, never read
  // A path that cannot lead anywhere: a name longer than the system takes, a symlink loop.
  EXPECT_EQ(in.Open((dir_ / std::string(300, 'n')).string()), 3);
  // The first link is made while its target does not exist yet, which is allowed; the second
  // closes the circle and following it gives ELOOP.
  fs::create_symlink(dir_ / "loop-b", dir_ / "loop-a");
  fs::create_symlink(dir_ / "loop-a", dir_ / "loop-b");
  EXPECT_EQ(in.Open((dir_ / "loop-a").string()), 3);
  EXPECT_EQ(in.Open(file), 0);
  EXPECT_EQ(in.Path(), file);
}

TEST_F(FileLayerTest, UnreadableFileIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const std::string file = Write("secret", "x");
  // Mode 0200 leaves the owner the right to write but not to read, so the open fails with EACCES,
  // number 5.
  ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
  InputFile in;
  EXPECT_EQ(in.Open(file), 5);
}

TEST_F(FileLayerTest, CreateReportsWhyItFailed) {
  const std::string file = Write("plain", "x");
  OutputFile out;
  // Opening a folder for writing fails with EISDIR, which the errno table above maps to 5.
  EXPECT_EQ(out.Create(dir_.string()), 5);
  EXPECT_EQ(out.Create((dir_ / "nodir" / "x").string()), 2);
  EXPECT_EQ(out.Create(file + "/x"), 3);
  EXPECT_EQ(out.Create((dir_ / std::string(300, 'n')).string()), 3);
}

TEST_F(FileLayerTest, CreateInReadOnlyFolderIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  const fs::path locked = dir_ / "locked";
  fs::create_directory(locked);
  // The folder can be listed and entered, but no name can be added to it, so creating a file gives
  // EACCES.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  OutputFile out;
  EXPECT_EQ(out.Create((locked / "x").string()), 5);
  // TearDown widens only dir_, so this inner folder gets its rights back here; otherwise a file
  // left in it could not be removed.
  fs::permissions(locked, fs::perms::owner_all);
}

// ---- raw blocks and the end of the file ------------------------------------------------------

TEST_F(FileLayerTest, EmptyFileIsAtEndAtOnce) {
  InputFile in;
  ASSERT_EQ(in.Open(Write("empty", "")), 0);
  // Nothing has been read yet, so Eof has to look at the file itself to answer.
  EXPECT_TRUE(in.Eof());
  std::uint8_t buf[512];
  EXPECT_EQ(in.ReadBlock(buf, sizeof buf), 0u);
  EXPECT_TRUE(in.Eof());
}

TEST_F(FileLayerTest, EofIsExactAfterTheLastBlock) {
  // The sizes lie on and beside multiples of the 512-byte block. With 512 the first block takes
  // everything and Eof must turn true at once, or the next read would give 0 and fail the check;
  // 700 comes as 512 and then 188.
  for (const std::size_t size : {1u, 511u, 512u, 700u, 1024u, 4096u, 4097u, 10000u}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + 3);
    InputFile in;
    ASSERT_EQ(in.Open(Write("f", content)), 0);
    std::string got;
    std::uint8_t buf[512];
    while (!in.Eof()) {
      const std::size_t n = in.ReadBlock(buf, sizeof buf);
      ASSERT_GT(n, 0u) << "Eof said more data, size " << size;
      // Only the last block may be short.
      if (n < sizeof buf) {
        EXPECT_TRUE(in.Eof()) << size;
      }
      got.append(reinterpret_cast<char*>(buf), n);
    }
    EXPECT_EQ(got, content) << size;
    EXPECT_EQ(in.ReadBlock(buf, sizeof buf), 0u);
    in.Close();
  }
}

TEST_F(FileLayerTest, EofLooksAheadWithoutLosingBytes) {
  // Mixed block sizes around the look-ahead keep every byte in order.
  std::string content(20000, '\0');
  // The pattern repeats every 251 bytes, and 4096 % 251 is 80, so a 4096-byte piece lost, doubled
  // or swapped shows up in the comparison.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  InputFile in;
  ASSERT_EQ(in.Open(Write("f", content)), 0);
  // The first seven sizes add up to 12821, so with full blocks the eighth read asks for 9000 and
  // gets the remaining 7179, ending the loop within one round of the table.
  const std::size_t sizes[] = {1, 3, 512, 4095, 4096, 4097, 17, 9000};
  std::string got;
  std::vector<std::uint8_t> buf(9000);
  for (std::size_t i = 0; got.size() < content.size(); ++i) {
    ASSERT_FALSE(in.Eof());
    if (i % 2) {
      ASSERT_FALSE(in.Eof());  // asking twice changes nothing
    }
    const std::size_t n = in.ReadBlock(buf.data(), sizes[i % std::size(sizes)]);
    ASSERT_GT(n, 0u);
    got.append(reinterpret_cast<char*>(buf.data()), n);
  }
  EXPECT_EQ(got, content);
  EXPECT_TRUE(in.Eof());
}

TEST_F(FileLayerTest, EofWorksOnAPipe) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const std::string data = "pipe data";
  // The nine bytes fit into the pipe's buffer, so this write does not block although nobody is
  // reading yet.
  ASSERT_EQ(::write(p[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  InputFile in;
  // Opening the /proc name gives the InputFile a descriptor of its own, so p[0] still has to be
  // closed separately.
  ASSERT_EQ(in.Open("/proc/self/fd/" + std::to_string(p[0])), 0);
  ::close(p[1]);
  EXPECT_FALSE(in.Eof());
  std::uint8_t buf[512];
  ASSERT_EQ(in.ReadBlock(buf, sizeof buf), data.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), data.size()), data);
  EXPECT_TRUE(in.Eof());
  in.Close();
  ::close(p[0]);
}

TEST_F(FileLayerTest, EofOnAPipeAnswersOnceAByteIsThere) {
  // The writer keeps the pipe open until Eof has answered; should Eof wait for more than the
  // bytes available, the writer gives up after a while and the test fails instead of hanging.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  InputFile in;
  ASSERT_EQ(in.Open("/proc/self/fd/" + std::to_string(p[0])), 0);
  std::mutex m;
  std::condition_variable cv;
  bool answered = false, gaveUp = false;
  // The descriptor is copied into the thread, which alone closes it.
  std::thread writer([&, fd = p[1]] {
    if (::write(fd, "ab", 2) != 2) return;
    std::unique_lock lock(m);
    // wait_for returns the predicate's value, so a timeout with no answer gives false and sets
    // gaveUp. An answer that came before the wait began is seen too, as the predicate is tested
    // first.
    gaveUp = !cv.wait_for(lock, std::chrono::seconds(20), [&] { return answered; });
    lock.unlock();
    ::close(fd);
  });
  const bool eof = in.Eof();
  {
    // The flag is set under the lock so that the change cannot slip in between the writer's test
    // of it and its going to sleep, where the notification would be lost.
    std::lock_guard lock(m);
    answered = true;
  }
  cv.notify_one();
  // After the join gaveUp can be read without the lock, and the write end is closed, so the
  // eight-byte read below gets two bytes and then the end instead of waiting.
  writer.join();
  EXPECT_FALSE(gaveUp) << "Eof waited for more than the bytes available";
  EXPECT_FALSE(eof);
  std::uint8_t buf[8];
  EXPECT_EQ(in.ReadBlock(buf, sizeof buf), 2u);
  EXPECT_TRUE(in.Eof());
  ::close(p[0]);
}

// All an InputFile holds, read to its end.
std::string ReadToEnd(InputFile& in) {
  std::string got;
  std::uint8_t buf[64];
  while (!in.Eof()) got.append(reinterpret_cast<char*>(buf), in.ReadBlock(buf, sizeof buf));
  return got;
}

// A FIFO whose writer comes after the open is waited for, as cat waits, and read to its end: the
// writer opens once the reader has the FIFO open (until then an open for writing without
// waiting fails with ENXIO), and writes at once, or closes without writing (an empty file).
TEST_F(FileLayerTest, FifoWaitsForItsWriter) {
  for (const std::string data : {"late data", ""}) {
    SCOPED_TRACE(data.empty() ? "nothing written" : "written");
    const std::string path = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::thread writer([&] {
      // Bounded, so a reader that never opens fails the test instead of leaving it waiting.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      int fd;
      while ((fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
             errno == ENXIO && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (fd < 0) return;
      if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
        ADD_FAILURE() << "write failed";
      ::close(fd);
    });
    InputFile in;
    const ResultCode opened = in.Open(path);
    const std::string got = opened == 0 ? ReadToEnd(in) : "";
    writer.join();
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(got, data);
    fs::remove(path);
  }
}

// What a writer left before the open is read at once: a FIFO's writer that wrote and went while
// another reader kept the pipe, a pipe whose writer has gone (a shell's <(...) once its command
// has ended), with or without data.
TEST_F(FileLayerTest, InputLeftByAWriterGoneBeforeTheOpenIsRead) {
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int held = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const int fifoWriter = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifoWriter, 0);
  ASSERT_EQ(::write(fifoWriter, "gone", 4), 4);
  ::close(fifoWriter);
  int full[2], empty[2];
  ASSERT_EQ(::pipe2(full, O_CLOEXEC), 0);
  ASSERT_EQ(::write(full[1], "piped", 5), 5);
  ::close(full[1]);
  ASSERT_EQ(::pipe2(empty, O_CLOEXEC), 0);
  ::close(empty[1]);
  const struct {
    const char* name;
    std::string path, data;
  } cases[] = {
      {"FIFO", fifo, "gone"},
      {"pipe", "/proc/self/fd/" + std::to_string(full[0]), "piped"},
      {"empty pipe", "/proc/self/fd/" + std::to_string(empty[0]), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputFile in;
    ASSERT_EQ(in.Open(c.path), 0);
    EXPECT_EQ(ReadToEnd(in), c.data);
  }
  ::close(held);
  ::close(full[0]);
  ::close(empty[0]);
}

// A wait given up leaves nothing open: the FIFO has no reader again.
TEST_F(FileLayerTest, FifoWaitGivenUpOpensNothing) {
  const std::string path = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  InputFile in;
  bool waitedOnTheFifo = false;
  const std::optional<ResultCode> opened = in.Open(path, [&](int fd) {
    struct stat st{};
    waitedOnTheFifo = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
    return ECANCELED;
  });
  EXPECT_TRUE(waitedOnTheFifo);
  EXPECT_FALSE(opened.has_value());
  EXPECT_LT(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), 0);
  EXPECT_EQ(errno, ENXIO);
  std::uint8_t buf[1];
  EXPECT_THROW(in.ReadBlock(buf, 1), RuntimeFailure);
}

TEST_F(FileLayerTest, ReopenStartsAfresh) {
  const std::string a = Write("a", std::string(5000, 'a'));
  const std::string b = Write("b", "bb");
  InputFile in;
  ASSERT_EQ(in.Open(a), 0);
  std::uint8_t buf[16];
  ASSERT_EQ(in.ReadBlock(buf, 10), 10u);
  ASSERT_FALSE(in.Eof());  // fills the look-ahead with bytes of a
  // Opened again without a Close: the bytes of a already looked ahead must be dropped, or the next
  // read would begin with "aa" instead of "bb".
  ASSERT_EQ(in.Open(b), 0);
  ASSERT_EQ(in.ReadBlock(buf, sizeof buf), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "bb");
  EXPECT_TRUE(in.Eof());
}

TEST_F(FileLayerTest, ReadFailureIsARuntimeFailure) {
  // Reading the process's own memory at address 0 fails with EIO.
  InputFile in;
  ASSERT_EQ(in.Open("/proc/self/mem"), 0);
  std::uint8_t buf[512];
  try {
    in.ReadBlock(buf, sizeof buf);
    FAIL() << "no failure";
  } catch (const RuntimeFailure& f) {
    EXPECT_EQ(f.code(), 100);
    // The message must name both the file and the system's reason, so a user can tell which file
    // failed and why.
    EXPECT_NE(std::string(f.what()).find("/proc/self/mem"), std::string::npos) << f.what();
    EXPECT_NE(std::string(f.what()).find(std::strerror(EIO)), std::string::npos) << f.what();
  }
  // Here Eof is the first call to touch the data, so the failure comes from its look-ahead and
  // must be thrown, not taken for the end of the file.
  InputFile again;
  ASSERT_EQ(again.Open("/proc/self/mem"), 0);
  EXPECT_THROW(again.Eof(), RuntimeFailure);
}

TEST_F(FileLayerTest, UseWithoutOpenIsFileNotOpen) {
  InputFile in;
  std::uint8_t buf[4] = {};
  // Using a file that was not opened has its own number, 103, which appears nowhere in the errno
  // table.
  try {
    in.ReadBlock(buf, sizeof buf);
    FAIL() << "no failure";
  } catch (const RuntimeFailure& f) {
    EXPECT_EQ(f.code(), 103);
  }
  OutputFile out;
  try {
    out.WriteBlock(buf, sizeof buf);
    FAIL() << "no failure";
  } catch (const RuntimeFailure& f) {
    EXPECT_EQ(f.code(), 103);
  }
  in.Close();  // closing what is not open is harmless
  out.Close();
}

// ---- text lines ------------------------------------------------------------------------------

struct LineCase {
  // Also becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  std::string name;
  std::string content;
  // The expected lines, without their line ends.
  std::vector<std::string> lines;
};

// gtest finds this by argument type and uses it in its messages; without it, it would dump the
// object's raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// The rules in these cases: a run of CRs followed by an LF is one line end, otherwise each CR is
// one, so "\r\r\n" ends one line and "\r\r" two. An LF takes in the CR after it only if no CR
// stood before the LF and no LF follows the CR. Ctrl-Z ends the text wherever it stands, and text
// after the last line end counts as a line only if there is some.
std::vector<LineCase> LineCases() {
  const std::string big(100000, 'x');
  const std::string fill(65535, 'a');  // puts the next byte last in the first 64 KB block
  // Literals are split after \x1A where a letter such as b follows, as the escape would take it
  // for another hex digit. The text with a NUL is given its length, 10, since it would otherwise
  // stop at the NUL. With 65534 characters in front, "\r\r" fills the block to 65536 and the LF
  // starts the next one.
  return {
      {"Empty", "", {}},
      {"OneLineNoEnd", "abc", {"abc"}},
      {"Lf", "a\n", {"a"}},
      {"Cr", "a\r", {"a"}},
      {"CrLf", "a\r\n", {"a"}},
      {"OnlyLineEnd", "\n", {""}},
      {"OnlyCrLf", "\r\n", {""}},
      {"TwoLfs", "\n\n", {"", ""}},
      {"EmptyLineBetween", "a\n\nb", {"a", "", "b"}},
      {"CrCr", "a\r\rb", {"a", "", "b"}},
      {"CrLfCrLf", "a\r\n\r\nb\r\n", {"a", "", "b"}},
      // As editors show them: doubled CRs before an LF (text-mode conversions) and a CR after a
      // lone LF belong to that one line end.
      {"LfCrIsOneEnd", "a\n\rb", {"a", "b"}},
      {"CrCrLfIsOneEnd", "a\r\r\nb", {"a", "b"}},
      {"CrCrCrLfIsOneEnd", "a\r\r\r\nb\r\r\n", {"a", "b"}},
      {"LfCrLf", "a\n\r\nb", {"a", "", "b"}},
      {"LfCrCr", "a\n\r\rb", {"a", "", "b"}},
      {"LfCrCrLf", "a\n\r\r\nb", {"a", "", "b"}},
      {"CrLfCrIsOneEndThenCr", "a\r\n\rb", {"a", "", "b"}},
      {"CrCrAtEnd", "a\r\r", {"a", ""}},
      {"CrCrThenCtrlZ", "a\r\r\x1A" "b", {"a", ""}},
      {"LeadingCrCrLf", "\r\r\na", {"", "a"}},
      {"ManyCrsThenText", "a" + std::string(5, '\r') + "b", {"a", "", "", "", "", "b"}},
      {"CrLfLf", "a\r\n\nb", {"a", "", "b"}},
      {"Mixed", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"KeepsSpacesTabsNul", std::string(" a\tb \0c \r\n", 10), {std::string(" a\tb \0c ", 8)}},
      {"HighBytes", "\x80\xFF\xB0\n", {"\x80\xFF\xB0"}},
      {"CtrlZMidLine", "ab\x1A" "cd\nef\n", {"ab"}},
      {"CtrlZAfterLineEnd", "ab\n\x1A" "cd", {"ab"}},
      {"CtrlZMidFile", "ab\ncd\n\x1A\nef\n", {"ab", "cd"}},
      {"CtrlZFirst", "\x1A" "abc\n", {}},
      {"CtrlZBetweenCrAndLf", "ab\r\x1A\n", {"ab"}},
      {"CtrlZAfterEmptyLine", "a\n\n\x1A", {"a", ""}},
      {"LongLine", big + "\n" + "y", {big, "y"}},
      {"LongLineNoEnd", big, {big}},
      {"CrLfSplitAtBlock", fill + "\r\nb", {fill, "b"}},
      {"CrAtBlockEndThenText", fill + "\rb", {fill, "b"}},
      {"CrAtBlockEndThenCr", fill + "\r\rb", {fill, "", "b"}},
      {"CrEndsFileAtBlockEnd", fill + "\r", {fill}},
      {"CrCrLfSplitAtBlock", fill + "\r\r\nb", {fill, "b"}},
      {"CrCrLfSplitBeforeLf", std::string(65534, 'a') + "\r\r\nb", {std::string(65534, 'a'), "b"}},
      {"LfCrSplitAtBlock", fill + "\n\rb", {fill, "b"}},
      {"CrLfFillsBlock", std::string(65534, 'a') + "\r\n" + "\nb", {std::string(65534, 'a'), "", "b"}},
      {"LfFirstInSecondBlock", std::string(65536, 'a') + "\nb", {std::string(65536, 'a'), "b"}},
      {"CtrlZFirstInSecondBlock", std::string(65536, 'a') + "\x1A" "b", {std::string(65536, 'a')}},
      {"LineAcrossThreeBlocks", std::string(200000, 'q') + "\r\n", {std::string(200000, 'q')}},
  };
}

// Joins the temporary folder with a LineCase as parameter.
class TextReaderTest : public FileLayerTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(TextReaderTest, SplitsLines) {
  const LineCase& c = GetParam();
  InputFile in;
  ASSERT_EQ(in.Open(Write("t", c.content)), 0);
  TextReader reader(in);
  std::vector<std::string> lines;
  // Starts with old text, so a ReadLine that adds to the string or leaves it alone at the end is
  // caught.
  std::string line = "stale";
  while (reader.ReadLine(line)) {
    lines.push_back(line);
    // Stops a reader that hands back lines for ever before it fills the memory.
    ASSERT_LE(lines.size(), c.lines.size() + 1) << "too many lines";
  }
  EXPECT_TRUE(line.empty()) << "no line left, yet text handed back";
  // Must be fatal, since the loop below uses the same index for both lists.
  ASSERT_EQ(lines.size(), c.lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), c.lines[i].size()) << "line " << i;
    // Compared inside EXPECT_TRUE so that a failure does not print lines of up to 200000
    // characters.
    EXPECT_TRUE(lines[i] == c.lines[i]) << "line " << i;
  }
  // The end stays the end.
  EXPECT_FALSE(reader.ReadLine(line));
}

std::string LineCaseName(const ::testing::TestParamInfo<LineCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, TextReaderTest, ::testing::ValuesIn(LineCases()), LineCaseName);

// The reader looks for line ends several bytes at a time: a line end at any place of a line,
// behind any byte value, ends it there, also across the block boundary.
TEST_F(FileLayerTest, TextReaderFindsLineEndsAtEveryPlace) {
  std::string others;
  // Collects the 252 byte values other than NUL and the three that end a line or the text.
  for (int c = 1; c < 256; ++c) {
    if (c != '\r' && c != '\n' && c != 0x1A) others += static_cast<char>(c);
  }
  // With 65516 bytes in front, lengths 0 to 39 move the line end across the block boundary at
  // 65536. At length 19 the CR is the last byte of the first block and its LF the first of the
  // second.
  const std::string block(65536 - 20, 'k');
  for (const std::string& before : {std::string(), block}) {
    for (std::size_t length = 0; length < 40; ++length) {
      for (const char* end : {"\n", "\r", "\r\n", "\x1A"}) {
        // Each length starts at another place, so the line end comes behind changing byte values.
        // The start is at most 195, and 195 + 39 is 234, so the 252 bytes always suffice for the
        // full length.
        const std::string first = before + others.substr(length * 5 % 200, length);
        if (first.empty() && end[0] == 0x1A) continue;  // an empty file: no line at all
        InputFile in;
        ASSERT_EQ(in.Open(Write("t", first + end + "next\n")), 0);
        TextReader reader(in);
        std::string line;
        ASSERT_TRUE(reader.ReadLine(line));
        ASSERT_TRUE(line == first) << length << " " << int(end[0]);
        // After Ctrl-Z there must be no second line, although "next" follows it in the file.
        ASSERT_EQ(reader.ReadLine(line), end[0] != 0x1A) << length;
        if (end[0] != 0x1A) {
          EXPECT_EQ(line, "next");
        }
      }
    }
  }
}

// A line longer than the reader's limit is handed back cut one character past it, so the
// caller knows; the rest of it is passed over, and the lines after it read as usual.
TEST_F(FileLayerTest, TextReaderCutsLinesLongerThanItsLimit) {
  const std::string fill(65530, 'a');  // the long line reaches into the second block
  const struct {
    const char* name;
    std::string content;
    // The flag belongs to the line just read: after a cut line, the short "b" must come back with
    // false.
    std::vector<std::pair<std::string, bool>> lines;  // text, too long
  } cases[] = {
      {"AtTheLimit", "12345\nb", {{"12345", false}, {"b", false}}},
      {"OnePast", "123456\nb", {{"123456", true}, {"b", false}}},
      {"FarPast", std::string(100, 'x') + "\r\r\nb\r\n", {{"xxxxxx", true}, {"b", false}}},
      {"RestAcrossBlocks", "ab\r\n" + fill + "\n\rb",
       {{"ab", false}, {"aaaaaa", true}, {"b", false}}},
      {"LastLine", "ab\n" + std::string(9, 'y'), {{"ab", false}, {"yyyyyy", true}}},
      {"CtrlZInTheRest", std::string(9, 'y') + "\x1A" "b\n", {{"yyyyyy", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputFile in;
    ASSERT_EQ(in.Open(Write("t", c.content)), 0);
    // With a limit of 5, five characters come back whole; six are handed back as six but marked
    // too long, and a hundred are cut to six.
    TextReader reader(in, 5);
    std::vector<std::pair<std::string, bool>> lines;
    std::string line;
    // Reading stops one line past the expected number, so a surplus line shows up in the
    // comparison and a reader without an end does not hang the test.
    while (reader.ReadLine(line) && lines.size() <= c.lines.size())
      lines.emplace_back(line, reader.LineTooLong());
    EXPECT_EQ(lines, c.lines);
  }
}

// An input without line ends is not taken in whole: the reader stops once it is past the limit.
TEST_F(FileLayerTest, TextReaderEndsAnEndlessLine) {
  InputFile in;
  // This device gives zero bytes without end, so ReadLine can only return by stopping at its
  // limit. It is called just once, as a second call would have to get past a line that has no end.
  ASSERT_EQ(in.Open("/dev/zero"), 0);
  TextReader reader(in, 600);
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_TRUE(reader.LineTooLong());
  // The limit of 600 plus the one character that tells the line is too long.
  EXPECT_EQ(line, std::string(601, '\0'));
}

TEST_F(FileLayerTest, TextReaderOverAPipe) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  InputFile in;
  ASSERT_EQ(in.Open("/proc/self/fd/" + std::to_string(p[0])), 0);
  std::thread writer([fd = p[1]] {
    // Many small writes: the reader must join them into lines.
    for (int i = 0; i < 200; ++i) {
      // Even rounds write the text and odd ones its CR and then its LF, so each of the 100 lines
      // arrives in three writes: rounds 6 and 7 give "line3", "\r" and "\n". A reader that meets
      // the CR alone must still join the LF to it.
      const std::string part = i % 2 ? "\r" : "line" + std::to_string(i / 2);
      if (::write(fd, part.data(), part.size()) < 0) break;
      if (i % 2 && ::write(fd, "\n", 1) < 0) break;
    }
    ::close(fd);
  });
  TextReader reader(in);
  std::string line;
  int count = 0;
  while (reader.ReadLine(line)) {
    EXPECT_EQ(line, "line" + std::to_string(count));
    ++count;
  }
  writer.join();
  EXPECT_EQ(count, 100);
  ::close(p[0]);
}

// ---- writing ---------------------------------------------------------------------------------

TEST_F(FileLayerTest, CreateTruncatesAndWritesEverything) {
  // The old content is there to be cut off by Create.
  const std::string path = Write("out", std::string(10000, 'z'));
  OutputFile out;
  ASSERT_EQ(out.Create(path), 0);
  std::vector<std::uint8_t> data(3 * 1024 * 1024 + 17);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13);
  EXPECT_EQ(out.WriteBlock(data.data(), 5), 5u);
  // One call must write the whole rest, over 3 MB, however many system calls that takes.
  EXPECT_EQ(out.WriteBlock(data.data() + 5, data.size() - 5), data.size() - 5);
  EXPECT_EQ(out.WriteBlock(data.data(), 0), 0u);
  out.Close();
  EXPECT_EQ(Slurp(path), std::string(data.begin(), data.end()));

  ASSERT_EQ(out.Create(path), 0);  // an existing file is cut to length 0
  out.Close();
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(FileLayerTest, CreatedFileModeFollowsUmask) {
  // The umask holds for the whole process, so it is put back straight after Create, before an
  // ASSERT can leave the test.
  const mode_t old = ::umask(027);
  OutputFile out;
  const std::string path = (dir_ / "new").string();
  const ResultCode rc = out.Create(path);
  ::umask(old);
  ASSERT_EQ(rc, 0);
  out.Close();
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // 0666 without the bits of 027 is 0640, so Create must ask for 0666 and leave the rest to the
  // umask.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FileLayerTest, FullDiskIsDiskWriteError) {
  OutputFile out;
  // This device opens normally and fails each write with ENOSPC. The single byte must therefore
  // reach the system within WriteBlock; kept in a buffer, it would fail only later.
  ASSERT_EQ(out.Create("/dev/full"), 0);
  const std::uint8_t byte = 1;
  try {
    out.WriteBlock(&byte, 1);
    FAIL() << "no failure";
  } catch (const RuntimeFailure& f) {
    EXPECT_EQ(f.code(), 101);
    EXPECT_NE(std::string(f.what()).find("/dev/full"), std::string::npos) << f.what();
    EXPECT_NE(std::string(f.what()).find(std::strerror(ENOSPC)), std::string::npos) << f.what();
  }
}

// Does nothing, but has to be there: an ignored signal interrupts no system call, and the default
// action of SIGALRM would end the process.
extern "C" void OnAlarm(int) {}

TEST_F(FileLayerTest, WriteSurvivesSignalsAndShortWrites) {
  // A slow reader on a pipe and a 1 ms timer signal without SA_RESTART give the writer
  // interrupted and partial writes.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // Far more than a pipe holds by default, so the writer has to block many times while the reader
  // slowly empties it.
  std::vector<std::uint8_t> data(512 * 1024);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);

  sigset_t alarmOnly, old;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  // The timer's signal goes to the process, and any thread that does not block it may receive it.
  // Blocking it while the reader is started, and unblocking it here afterwards, steers it to the
  // writing thread.
  pthread_sigmask(SIG_BLOCK, &alarmOnly, &old);  // the reader thread inherits the block
  std::string got;
  std::thread reader([&] {
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(p[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);

  struct sigaction sa{}, oldSa{};
  sa.sa_handler = OnAlarm;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART
  // The handler must be in place before the timer starts, or the first signal would end the
  // process.
  sigaction(SIGALRM, &sa, &oldSa);
  itimerval timer{{0, 1000}, {0, 1000}}, oldTimer{};
  setitimer(ITIMER_REAL, &timer, &oldTimer);

  std::size_t written = 0;
  {
    OutputFile out;
    const ResultCode rc = out.Create("/proc/self/fd/" + std::to_string(p[1]));
    // A failed Create is not fatal here, because the timer must still be stopped and the reader
    // joined.
    if (rc == 0) {
      written = out.WriteBlock(data.data(), data.size());
      out.Close();
    }
    EXPECT_EQ(rc, 0);
  }
  itimerval off{};
  // The timer is stopped before the old handler comes back, so no late signal meets the default
  // action.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &oldSa, nullptr);
  ::close(p[1]);
  // The reader ends only when each write descriptor is closed, both the OutputFile's own and p[1];
  // joining earlier would wait for ever.
  reader.join();
  ::close(p[0]);
  EXPECT_EQ(written, data.size());
  EXPECT_TRUE(got == std::string(data.begin(), data.end())) << "got " << got.size() << " bytes";
}

}  // namespace
}  // namespace velda
