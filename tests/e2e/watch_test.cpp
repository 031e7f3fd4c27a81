// `velda FILE ... --watch`, the built program, on the simulated emulator and on /dev/parport0
// through the ppdev stand-in: it loads, then sends only what changes in the file. Through the
// stand-in every register access is counted (a write is 148, a read-back 178), so a byte sent
// that did not change, or a read too many, shows.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child.h"
#include "e2e/run_velda.h"
#include "support/fake_ppdev/fake_ppdev.h"
#include "support/records.h"

namespace velda::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr std::size_t kImageSize = 0x20000;
constexpr std::uint32_t kBase = 0x1000;
constexpr std::size_t kFileBytes = 4096;
constexpr long kWriteAccesses = 148;
constexpr long kReadAccesses = 178;  // 170 writes and 8 status reads
constexpr long kSample = 16 * kReadAccesses;
constexpr milliseconds kPatience{10000};

enum class Backend { Simulated, Ppdev };

std::string IntelHexOf(const std::string& data, std::uint32_t base) {
  std::string text;
  for (std::size_t at = 0; at < data.size(); at += 16) {
    std::vector<std::uint8_t> chunk(data.begin() + static_cast<long>(at),
                                    data.begin() + static_cast<long>(std::min(at + 16, data.size())));
    text += test::Intel(0, static_cast<std::uint16_t>(base + at), chunk) + "\n";
  }
  return text + test::Intel(1, 0, {}) + "\n";
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class VeldaWatch : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velda-watch-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::mt19937 rng(11);
    data_.resize(kFileBytes);
    for (char& c : data_) c = static_cast<char>(rng() & 0xFF);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      WaitChild(pid_);
    }
    fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  bool OnPort() const { return GetParam() == Backend::Ppdev; }
  std::string ImagePath() const {
    return OnPort() ? Path("parport0.rom") : Path("state/velda/lpt1.rom");
  }

  std::vector<std::string> Env(const std::vector<std::string>& more) const {
    std::vector<std::string> env{"XDG_STATE_HOME=" + Path("state")};
    if (OnPort()) {
      // Found as on a machine with a parallel port: the stand-in makes the node exist.
      env.insert(env.end(), {"VELDA_SIMULATE=", std::string("LD_PRELOAD=") + FAKE_PPDEV_LIB,
                             "FAKE_PPDEV_IMAGE=" + Path("parport0.rom"),
                             "FAKE_PPDEV_COUNT_FILE=" + Path("counts")});
    } else {
      env.push_back("VELDA_SIMULATE=1");
    }
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }

  // velda FILE args..., its output in a file, stdin from /dev/null.
  void Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{VELDA_EXE, Path("fw.hex")};
    argv.insert(argv.end(), args.begin(), args.end());
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open(Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = StartChild(ChildSetup{argv, Env(env), in, out, err});
    close(in);
    close(out);
    close(err);
    ASSERT_GT(pid_, 0);
  }

  std::string Out() const { return ReadAll(Path("out")); }

  // Waits until the output holds text count times; the output so far on failure.
  ::testing::AssertionResult WaitFor(const std::string& text, std::size_t count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (Occurrences(Out(), text) < count) {
      if (std::chrono::steady_clock::now() > deadline)
        return ::testing::AssertionFailure() << "no \"" << text << "\" in:\n" << Out() << ReadAll(Path("err"));
      std::this_thread::sleep_for(milliseconds(5));
    }
    return ::testing::AssertionSuccess();
  }

  // The exit status, once it has ended (killed after the patience).
  int Finish() {
    int st = 0;
    const pid_t pid = pid_;
    pid_ = -1;
    if (!WaitUntil(pid, std::chrono::steady_clock::now() + kPatience, st)) {
      ADD_FAILURE() << "the watch did not end:\n" << Out();
      kill(pid, SIGKILL);
      WaitChild(pid);
      return -1;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }

  // Register accesses the stand-in counted so far; 0 on the simulated emulator.
  long Accesses() const {
    return OnPort() ? fake_ppdev::CountsIn(ReadAll(Path("counts"))).registerAccesses : 0;
  }
  // What the accesses since `before` should be, where they can be counted.
  long Expected(long before, long accesses) const { return OnPort() ? before + accesses : 0; }

  std::string Image() const { return ReadAll(ImagePath()); }
  std::string ImageWith(const std::string& data) const {
    std::string image(kImageSize, '\xFF');
    image.replace(kBase, data.size(), data);
    return image;
  }

  // Rewrites the file in place (same inode, cut and written) or by a rename into place.
  void WriteInPlace(const std::string& data) { WriteAll(Path("fw.hex"), IntelHexOf(data, kBase)); }
  void WriteByRename(const std::string& data) {
    WriteAll(Path("fw.hex.new"), IntelHexOf(data, kBase));
    fs::rename(Path("fw.hex.new"), Path("fw.hex"));
  }

  // The line of a reload: the name, the counts (time and duration not compared).
  std::string SentLine(std::size_t sent, std::size_t unchanged) const {
    return "  " + Path("fw.hex") + "  " + std::to_string(sent) + " bytes sent, " +
           std::to_string(unchanged) + " unchanged, ";
  }

  std::string dir_;
  std::string data_;
  pid_t pid_ = -1;
};

TEST_P(VeldaWatch, SendsOnlyTheChangedBytesAndEndsWithCtrlC) {
  WriteInPlace(data_);
  Start({"-h", "--watch"});
  ASSERT_TRUE(WaitFor(" Watching "));
  EXPECT_NE(Out().find("\n Loading...  complete       \n\n"), std::string::npos) << Out();
  EXPECT_TRUE(Image() == ImageWith(data_));
  const long loaded = Accesses();
  EXPECT_EQ(loaded, Expected(0, kFileBytes * kWriteAccesses));

  data_[100] = static_cast<char>(data_[100] ^ 0x5A);
  WriteInPlace(data_);
  ASSERT_TRUE(WaitFor(SentLine(1, kFileBytes - 1)));
  EXPECT_TRUE(Image() == ImageWith(data_));
  const long once = Accesses();
  EXPECT_EQ(once, Expected(loaded, kSample + 1 * kWriteAccesses));

  data_[7] = static_cast<char>(data_[7] ^ 0x01);
  data_[4000] = static_cast<char>(data_[4000] ^ 0x80);
  WriteByRename(data_);
  ASSERT_TRUE(WaitFor(SentLine(2, kFileBytes - 2)));
  EXPECT_TRUE(Image() == ImageWith(data_));
  EXPECT_EQ(Accesses(), Expected(once, kSample + 2 * kWriteAccesses));

  kill(pid_, SIGINT);
  EXPECT_EQ(Finish(), 0);
  EXPECT_TRUE(Out().ends_with("\n Watch ended\n")) << Out();
}

TEST_P(VeldaWatch, ABrokenFileKeepsTheOldStateAndTheWatchGoesOn) {
  WriteInPlace(data_);
  Start({"-h", "--watch"});
  ASSERT_TRUE(WaitFor(" Watching "));
  const long loaded = Accesses();

  // Changed data before a bad line: none of it may go out.
  std::string changed = data_;
  changed[0] = static_cast<char>(changed[0] ^ 0xFF);
  std::string text = IntelHexOf(changed, kBase);
  const std::size_t third = text.find('\n', text.find('\n', text.find('\n') + 1) + 1);
  text[third - 1] = text[third - 1] == '0' ? '1' : '0';  // the checksum of line 3
  WriteAll(Path("fw.hex"), text);
  ASSERT_TRUE(WaitFor("  Checksum error in line 3\n"));
  ASSERT_TRUE(WaitFor("  nothing sent\n"));
  EXPECT_TRUE(Image() == ImageWith(data_));
  EXPECT_EQ(Accesses(), Expected(loaded, 0));

  // The next good file is compared with what the last good one left.
  data_[2] = static_cast<char>(data_[2] ^ 0x10);
  WriteByRename(data_);
  ASSERT_TRUE(WaitFor(SentLine(1, kFileBytes - 1)));
  EXPECT_TRUE(Image() == ImageWith(data_));
  EXPECT_EQ(Accesses(), Expected(loaded, kSample + kWriteAccesses));
  kill(pid_, SIGINT);
  EXPECT_EQ(Finish(), 0);
}

// Tells when the file has been read to its close by someone: velda staging it.
class ReadsOf {
 public:
  explicit ReadsOf(const std::string& path) : fd_(inotify_init1(IN_CLOEXEC)) {
    if (fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_CLOSE_NOWRITE) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~ReadsOf() {
    if (fd_ >= 0) close(fd_);
  }
  ReadsOf(const ReadsOf&) = delete;
  ReadsOf& operator=(const ReadsOf&) = delete;
  bool Wait() const {
    pollfd p{fd_, POLLIN, 0};
    return fd_ >= 0 && poll(&p, 1, static_cast<int>(kPatience.count())) == 1;
  }

 private:
  int fd_;
};

// A build that writes the file in two parts: the first, without its end record, is held back,
// and the whole file goes in one reload. A file that never gets its end record goes as it is
// 2 s after it changed, and says so.
TEST_P(VeldaWatch, AFileWithoutItsEndRecordWaitsForIt) {
  WriteInPlace(data_);
  Start({"-h", "--watch"});
  ASSERT_TRUE(WaitFor(" Watching "));

  // A change in each half.
  data_[100] = static_cast<char>(data_[100] ^ 0x5A);
  data_[4000] = static_cast<char>(data_[4000] ^ 0x01);
  std::string text = IntelHexOf(data_, kBase);
  const std::size_t half = text.find('\n', text.size() / 2) + 1;
  {
    const ReadsOf reads(Path("fw.hex"));
    WriteAll(Path("fw.hex"), text.substr(0, half));
    ASSERT_TRUE(reads.Wait()) << "the first part was not read";
  }
  std::ofstream(Path("fw.hex"), std::ios::binary | std::ios::app) << text.substr(half);
  ASSERT_TRUE(WaitFor(" bytes sent, "));
  EXPECT_NE(Out().find(SentLine(2, kFileBytes - 2)), std::string::npos) << "not whole:\n" << Out();
  EXPECT_TRUE(Image() == ImageWith(data_));

  data_[200] = static_cast<char>(data_[200] ^ 0x22);
  text = IntelHexOf(data_, kBase);
  WriteAll(Path("fw.hex"), text.substr(0, text.rfind(':')));
  ASSERT_TRUE(WaitFor("  " + Path("fw.hex") + "  no end record after 2 s; sent as it is\n"));
  ASSERT_TRUE(WaitFor(SentLine(1, kFileBytes - 1)));
  EXPECT_TRUE(Image() == ImageWith(data_));

  kill(pid_, SIGINT);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(Occurrences(Out(), " bytes sent, "), 2u) << Out();
}

TEST_P(VeldaWatch, MemoryChangedBehindItsBackIsSeenAndEverythingResent) {
  WriteInPlace(data_);
  Start({"-h", "--watch"});
  ASSERT_TRUE(WaitFor(" Watching "));

  // A power cycle of the board: the emulator's memory is not what velda left there.
  {
    std::string image = Image();
    for (std::size_t i = kBase; i < kBase + kFileBytes; ++i) image[i] = static_cast<char>(image[i] ^ 0x33);
    const int fd = open(ImagePath().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, image.data(), image.size(), 0), static_cast<ssize_t>(image.size()));
    close(fd);
  }
  const long before = Accesses();
  data_[9] = static_cast<char>(data_[9] ^ 0x42);
  WriteInPlace(data_);
  ASSERT_TRUE(WaitFor("  emulator memory changed outside velda; sending everything\n"));
  ASSERT_TRUE(WaitFor(SentLine(kFileBytes, 0)));
  EXPECT_TRUE(Image() == ImageWith(data_));
  const long resent = Accesses();
  EXPECT_EQ(resent, Expected(before, kSample + kFileBytes * kWriteAccesses));

  // SIGUSR1 asks for the same without a sample.
  kill(pid_, SIGUSR1);
  ASSERT_TRUE(WaitFor("  full reload asked for (SIGUSR1); sending everything\n"));
  ASSERT_TRUE(WaitFor(SentLine(kFileBytes, 0), 2));
  EXPECT_EQ(Accesses(), Expected(resent, kFileBytes * kWriteAccesses));
  kill(pid_, SIGINT);
  EXPECT_EQ(Finish(), 0);
}

TEST_P(VeldaWatch, AMissingFileIsWaitedForAndThePortStaysClaimed) {
  Start({"-h", "--watch"});
  ASSERT_TRUE(WaitFor(" File Not Found\n"));
  ASSERT_TRUE(WaitFor(" Watching "));
  if (!OnPort()) {
    // The image stays locked: a second program is refused, not let in between.
    WriteAll(Path("other.bin"), "\x01");
    const RunResult other = RunProcess({VELDA_EXE, Path("other.bin")}, Env({}), dir_);
    EXPECT_NE(other.status, 0);
    EXPECT_NE(other.out.find("port busy"), std::string::npos) << other.out;
  }
  WriteByRename(data_);
  ASSERT_TRUE(WaitFor(SentLine(kFileBytes, 0)));
  EXPECT_TRUE(Image() == ImageWith(data_));
  kill(pid_, SIGINT);
  EXPECT_EQ(Finish(), 0);
}

TEST_P(VeldaWatch, SignalsWhileWaiting) {
  WriteInPlace(data_);
  struct Case {
    int sig;
    int status;
    bool ignoredAtStart;  // as under nohup: it changes nothing, Ctrl-C still ends the watch
  };
  for (const Case c : {Case{SIGINT, 0, false}, Case{SIGTERM, 128 + SIGTERM, false},
                       Case{SIGHUP, 128 + SIGHUP, false}, Case{SIGHUP, 0, true}}) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.ignoredAtStart ? " ignored" : ""));
    if (c.ignoredAtStart) {
      // Inherited by the program; the test's own action back once it is started.
      struct sigaction ignore {}, before {};
      ignore.sa_handler = SIG_IGN;
      sigaction(c.sig, &ignore, &before);
      Start({"-h", "--watch"});
      sigaction(c.sig, &before, nullptr);
    } else {
      Start({"-h", "--watch"});
    }
    ASSERT_TRUE(WaitFor(" Watching "));
    kill(pid_, c.sig);
    if (c.ignoredAtStart) kill(pid_, SIGINT);
    EXPECT_EQ(Finish(), c.status);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, VeldaWatch, ::testing::Values(Backend::Simulated, Backend::Ppdev),
                         [](const ::testing::TestParamInfo<Backend>& backend) {
                           return backend.param == Backend::Ppdev ? "PpdevStandIn" : "Simulated";
                         });

// A port as slow as a real one: Ctrl-C in the middle of a reload ends it with the signal's
// status, and what was sent before it stays sent.
class VeldaWatchSlowPort : public VeldaWatch {};

TEST_P(VeldaWatchSlowPort, InterruptDuringAReloadIsTheSignalsStatus) {
  const std::string small = data_.substr(0, 1);
  WriteInPlace(small);
  Start({"-h", "--watch"}, {"FAKE_PPDEV_DELAY_US=20"});
  ASSERT_TRUE(WaitFor(" Watching "));
  const long loaded = Accesses();
  WriteByRename(data_);
  // Well into the sending: past the sample and a few bytes.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (Accesses() < loaded + kSample + 10 * kWriteAccesses &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(5));
  kill(pid_, SIGINT);
  EXPECT_EQ(Finish(), 128 + SIGINT);
  EXPECT_EQ(Out().find(" Watch ended"), std::string::npos) << Out();
  EXPECT_EQ(Out().find(" bytes sent"), std::string::npos) << Out();
}

INSTANTIATE_TEST_SUITE_P(Backends, VeldaWatchSlowPort, ::testing::Values(Backend::Ppdev),
                         [](const ::testing::TestParamInfo<Backend>&) { return "PpdevStandIn"; });

// The simulated emulator's image is a file anyone can put another in the place of, or delete.
// Before each reload the watch sees that the image it holds open is no longer the one its path
// names, says so, and claims the one there now (or a new one), whose memory it does not know:
// everything is sent to it. While another velda holds that one, it says so, sends nothing, and
// tries again at the next change.
class VeldaWatchImage : public VeldaWatch {};

TEST_P(VeldaWatchImage, AReplacedOrDeletedImageIsClaimedAgainAndSentEverything) {
  const std::string image = ImagePath();
  struct Case {
    const char* what;
    bool deleted;       // else a copy of it is renamed over it
    bool heldByAnother; // the new one, until the second change
    std::string notice;
  };
  const Case cases[] = {
      {"a copy renamed over it", false, false,
       "simulated emulator image " + image + " was replaced; claiming the new one"},
      {"deleted", true, false,
       "simulated emulator image " + image + " was deleted; claiming a new one"},
      {"a copy renamed over it, held by another velda", false, true,
       "simulated emulator image " + image + " was replaced; claiming the new one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(image);
    WriteInPlace(data_);
    Start({"-h", "--watch"});
    ASSERT_TRUE(WaitFor(" Watching "));
    ASSERT_TRUE(Image() == ImageWith(data_));

    std::string onDisk = std::string(kImageSize, '\xFF');  // what a new image holds
    if (c.deleted) {
      fs::remove(image);
    } else {
      // As `cp lpt1.rom x; mv x lpt1.rom` does it.
      onDisk = Image();
      WriteAll(Path("copy.rom"), onDisk);
      fs::rename(Path("copy.rom"), image);
    }
    int held = -1;
    if (c.heldByAnother) {
      held = open(image.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(held, 0);
      ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);  // as another velda locks it
    }

    data_[100] = static_cast<char>(data_[100] ^ 0x5A);
    WriteInPlace(data_);
    ASSERT_TRUE(WaitFor("  " + c.notice + "\n"));
    if (c.heldByAnother) {
      ASSERT_TRUE(WaitFor("  Simulated emulator: port busy (another velda is using " + image +
                          "); trying again at the next change\n"));
      EXPECT_TRUE(Image() == onDisk) << "written into an image another velda holds";
      close(held);
      data_[101] = static_cast<char>(data_[101] ^ 0x5A);
      WriteInPlace(data_);
    }
    ASSERT_TRUE(WaitFor(SentLine(kFileBytes, 0)));
    EXPECT_TRUE(Image() == ImageWith(data_)) << "the image on disk was not sent to";
    EXPECT_EQ(Occurrences(Out(), c.notice), 1u) << Out();

    // The watch holds the new image now: a second program is refused.
    WriteAll(Path("other.bin"), "\x01");
    const RunResult other = RunProcess({VELDA_EXE, Path("other.bin")}, Env({}), dir_);
    EXPECT_EQ(other.status, 5);
    EXPECT_NE(other.out.find("port busy"), std::string::npos) << other.out;

    // And the next change goes to it as changes do.
    data_[7] = static_cast<char>(data_[7] ^ 0x01);
    WriteInPlace(data_);
    ASSERT_TRUE(WaitFor(SentLine(1, kFileBytes - 1)));
    EXPECT_TRUE(Image() == ImageWith(data_));
    kill(pid_, SIGINT);
    EXPECT_EQ(Finish(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, VeldaWatchImage, ::testing::Values(Backend::Simulated),
                         [](const ::testing::TestParamInfo<Backend>&) { return "Simulated"; });

// --watch is an option of a load: before the file name it is refused, nothing is loaded.
TEST(VeldaWatchCommandLine, TheFileComesFirst) {
  char pattern[] = "/tmp/velda-watch-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  WriteAll(dir + "/fw.hex", IntelHexOf("\x01", kBase));
  const RunResult r = RunProcess({VELDA_EXE, "--watch", dir + "/fw.hex", "-h"},
                                 {"XDG_STATE_HOME=" + dir + "/state", "VELDA_SIMULATE=1"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(" --watch follows the file name: velda FILE [options] [offset] --watch\n"),
            std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir + "/state/velda/lpt1.rom")) << "something was loaded";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velda::e2e
