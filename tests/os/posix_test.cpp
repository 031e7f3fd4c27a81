// The POSIX pieces under the file layer, the self-check and the simulated image: descriptor
// ownership, full reads and writes through signals and short transfers, atomic replacement.
#include "os/posix.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace velda {
namespace {

namespace fs = std::filesystem;

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

// ---- descriptor ownership --------------------------------------------------------------------

TEST(UniqueFdTest, ClosesWhatItOwnsExactlyOnce) {
  const int a = OpenNull();
  ASSERT_GE(a, 0);
  {
    UniqueFd fd(a);
    EXPECT_TRUE(fd);
    EXPECT_EQ(fd.get(), a);
  }
  EXPECT_FALSE(IsOpen(a)) << "left open by its owner";

  UniqueFd first(OpenNull());
  const int n = first.get();
  UniqueFd second(std::move(first));
  EXPECT_FALSE(first);
  EXPECT_EQ(second.get(), n);
  EXPECT_TRUE(IsOpen(n)) << "closed by a move";

  UniqueFd third(OpenNull());
  const int m = third.get();
  third = std::move(second);
  EXPECT_FALSE(IsOpen(m)) << "the descriptor replaced by a move stays open";
  EXPECT_FALSE(second);
  EXPECT_EQ(third.get(), n);
  EXPECT_TRUE(IsOpen(n));

  const int k = OpenNull();
  third.reset(k);
  EXPECT_FALSE(IsOpen(n)) << "reset kept the old descriptor open";
  EXPECT_EQ(third.get(), k);
  third.reset(k);  // the same descriptor again is no reason to close it
  EXPECT_TRUE(IsOpen(k));

  EXPECT_EQ(third.release(), k);
  EXPECT_FALSE(third);
  EXPECT_TRUE(IsOpen(k)) << "release closed it";
  ::close(k);
}

TEST(UniqueFdTest, QuietCloseLeavesErrnoAndCloseFdReports) {
  // A close that fails (a stale number) must not overwrite the errno an error path is about to
  // report.
  const int stale = OpenNull();
  ASSERT_EQ(::close(stale), 0);
  errno = ENOENT;
  { UniqueFd fd(stale); }
  EXPECT_EQ(errno, ENOENT);

  EXPECT_EQ(CloseFd(UniqueFd()), 0);
  const int fd = OpenNull();
  EXPECT_EQ(CloseFd(UniqueFd(fd)), 0);
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_EQ(CloseFd(UniqueFd(stale)), EBADF);
}

// ---- full reads and writes -------------------------------------------------------------------

std::atomic<int> gSignals{0};
extern "C" void CountSignal(int) { gSignals.fetch_add(1); }

// A pipe between the test and a helper thread that interrupts the test's system calls with a
// signal whose handler has no SA_RESTART: a blocked read or write then returns EINTR, or a short
// count when it had moved some bytes. The helper signals only once the test's thread sleeps in
// the call, so each interruption is sure to land.
class InterruptedIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction sa{};
    sa.sa_handler = CountSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ASSERT_EQ(::sigaction(SIGUSR1, &sa, &oldAction_), 0);
    ASSERT_EQ(::pipe2(pipe_, O_CLOEXEC), 0);
    signalsBefore_ = gSignals.load();
  }
  void TearDown() override {
    ::sigaction(SIGUSR1, &oldAction_, nullptr);
    for (int& fd : pipe_) {
      if (fd >= 0) ::close(fd);
    }
  }

  int Signals() const { return gSignals.load() - signalsBefore_; }

  bool SleepingIn(long call) const {
    // "running" while on a processor; the number of the system call while blocked in one.
    std::ifstream in("/proc/self/task/" + std::to_string(tid_) + "/syscall");
    long number = -1;
    return static_cast<bool>(in >> number) && number == call;
  }

  // Helper thread: waits until the test's thread sleeps in the system call, signals it and waits
  // for the handler to have run (so that call has ended). False when the test finished first.
  bool InterruptIn(long call) {
    while (!done_) {
      if (SleepingIn(call)) {
        const int before = gSignals.load();
        ::pthread_kill(testThread_, SIGUSR1);
        while (gSignals.load() == before) std::this_thread::yield();
        return true;
      }
      std::this_thread::yield();
    }
    return false;
  }

  void Put(const std::string& bytes) {
    ASSERT_EQ(WriteFull(pipe_[1], bytes.data(), bytes.size()).err, 0);
  }

  // Helper thread: waits until the test's thread has taken everything from the pipe.
  void WaitDrained() {
    int pending = 1;
    while (!done_ && ::ioctl(pipe_[0], FIONREAD, &pending) == 0 && pending > 0) {
      std::this_thread::yield();
    }
  }

  int pipe_[2] = {-1, -1};
  std::atomic<bool> done_{false};
  const pthread_t testThread_ = ::pthread_self();
  const pid_t tid_ = ::gettid();

 private:
  struct sigaction oldAction_{};
  int signalsBefore_ = 0;
};

TEST_F(InterruptedIoTest, ReadFullGoesOnThroughSignalsAndShortReads) {
  const std::string first = "the first part, ", second = "and then the rest";
  std::thread helper([&] {
    if (!InterruptIn(SYS_read)) return;  // nothing there yet: EINTR
    Put(first);
    WaitDrained();  // the first part came alone: a short read
    if (!InterruptIn(SYS_read)) return;
    Put(second);
  });
  std::string got(first.size() + second.size(), '\0');
  const IoResult r = ReadFull(pipe_[0], got.data(), got.size());
  done_ = true;
  helper.join();
  EXPECT_EQ(r.err, 0) << std::strerror(r.err);
  EXPECT_EQ(r.done, got.size());
  EXPECT_EQ(got, first + second);
  EXPECT_EQ(Signals(), 2);
}

TEST_F(InterruptedIoTest, WriteFullGoesOnThroughSignalsAndShortWrites) {
  // A one-page pipe: the first write stops when the page is full, so the first signal cuts it
  // short; the second finds the page still full and interrupts a write that moved nothing.
  const int capacity = ::fcntl(pipe_[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0) << std::strerror(errno);
  std::string data(16 * static_cast<std::size_t>(capacity), '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 251);
  std::string got;
  std::thread helper([&] {
    if (InterruptIn(SYS_write)) InterruptIn(SYS_write);
    char buffer[8192];
    for (;;) {
      const ssize_t n = ReadSome(pipe_[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  });
  const IoResult r = WriteFull(pipe_[1], data.data(), data.size());
  done_ = true;
  ::close(pipe_[1]);  // the helper reads to the end
  pipe_[1] = -1;
  helper.join();
  EXPECT_EQ(r.err, 0) << std::strerror(r.err);
  EXPECT_EQ(r.done, data.size());
  EXPECT_TRUE(got == data) << "got " << got.size() << " of " << data.size() << " bytes";
  EXPECT_EQ(Signals(), 2);
}

TEST_F(InterruptedIoTest, ReadSomeWaitsThroughSignalsButNotForMore) {
  std::thread helper([&] {
    if (InterruptIn(SYS_read)) Put("abc");
  });
  char buffer[100];
  const ssize_t n = ReadSome(pipe_[0], buffer, sizeof buffer);
  done_ = true;
  helper.join();
  ASSERT_EQ(n, 3) << std::strerror(errno);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(Signals(), 1);

  Put("xy");
  ::close(pipe_[1]);
  pipe_[1] = -1;
  EXPECT_EQ(ReadSome(pipe_[0], buffer, sizeof buffer), 2);
  EXPECT_EQ(ReadSome(pipe_[0], buffer, sizeof buffer), 0) << "the end of the file";
}

TEST(FullIoTest, StopsOnlyAtTheEndOrAFailure) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  ASSERT_EQ(WriteFull(p[1], "abc", 3).err, 0);
  ::close(p[1]);
  char buffer[10];
  IoResult r = ReadFull(p[0], buffer, sizeof buffer);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.done, 3u) << "the end of the file ends a full read";
  EXPECT_EQ(ReadSome(p[0], buffer, 1), 0);
  ::close(p[0]);

  // Failures come back as errno, with what was moved before them.
  r = ReadFull(p[0], buffer, sizeof buffer);
  EXPECT_EQ(r.err, EBADF);
  EXPECT_EQ(r.done, 0u);
  r = WriteFull(p[1], "abc", 3);
  EXPECT_EQ(r.err, EBADF);
  errno = 0;
  EXPECT_EQ(ReadSome(p[0], buffer, 1), -1);
  EXPECT_EQ(errno, EBADF);
  const UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full);
  r = WriteFull(full.get(), "abc", 3);
  EXPECT_EQ(r.err, ENOSPC);
  EXPECT_EQ(r.done, 0u);
}

TEST(FullIoTest, PreadFullReadsAtItsPositionOnly) {
  std::string dir = (fs::temp_directory_path() / "velda-posix-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/digits";
  std::ofstream(path, std::ios::binary) << "0123456789";
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  const struct {
    off_t offset;
    std::size_t size;
    const char* expected;
  } cases[] = {
      {0, 4, "0123"}, {3, 4, "3456"}, {8, 4, "89"}, {10, 4, ""}, {20, 4, ""}, {5, 0, ""},
  };
  for (const auto& c : cases) {
    char buffer[8] = {};
    const IoResult r = PreadFull(fd.get(), buffer, c.size, c.offset);
    EXPECT_EQ(r.err, 0) << "at " << c.offset;
    EXPECT_EQ(std::string(buffer, r.done), c.expected) << "at " << c.offset;
  }
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0) << "the file offset moved";

  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  char buffer[4];
  EXPECT_EQ(PreadFull(p[0], buffer, sizeof buffer, 0).err, ESPIPE);
  ::close(p[0]);
  ::close(p[1]);
  fs::remove_all(dir);
}

// ---- following links -------------------------------------------------------------------------

// The kernel's protected_symlinks rule, case by case: the folder's sticky and world-write bits
// against whose link it is.
TEST(MayFollowLinkTest, OnlyASharedStickyFolderStopsALinkOfAnotherUsers) {
  constexpr uid_t kRoot = 0, kMe = 1000, kOther = 2000, kThird = 3000;
  const struct {
    mode_t folderMode;
    uid_t folderOwner, linkOwner, follower;
    bool followed;
  } cases[] = {
      // /tmp: sticky and world-writable, root's.
      {01777, kRoot, kMe, kMe, true},         // the follower's own link
      {01777, kRoot, kRoot, kMe, true},       // the folder owner's
      {01777, kRoot, kOther, kMe, false},     // planted by another user
      {01777, kRoot, kOther, kRoot, false},   // root is stopped as well
      // A shared sticky folder of a user's.
      {01777, kOther, kOther, kMe, true},
      {01777, kOther, kThird, kMe, false},
      {01777, kMe, kOther, kMe, false},
      {01773, kRoot, kOther, kMe, false},     // others may write without reading
      // Not both bits: a link anywhere else is followed whoever owns it.
      {00777, kRoot, kOther, kMe, true},      // world-writable, not sticky
      {01775, kRoot, kOther, kMe, true},      // sticky, only the group may write
      {01770, kOther, kThird, kMe, true},
      {00755, kOther, kThird, kRoot, true},
      {00700, kMe, kOther, kMe, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.folderMode << std::dec << " owner "
                                    << c.folderOwner << ", link " << c.linkOwner
                                    << ", follower " << c.follower);
    EXPECT_EQ(MayFollowLink(c.folderMode, c.folderOwner, c.linkOwner, c.follower), c.followed);
  }
}

// A chain ends at the name its last link gives, existing or not, each relative text taken from
// its own link's folder; a loop ends at the 40th link.
TEST(FollowLinksTest, EndsWhereTheChainEnds) {
  std::string templ = (fs::temp_directory_path() / "velda-links-XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const std::string dir = templ;
  fs::create_directories(dir + "/a/b");
  fs::create_symlink("b/next", dir + "/a/first");
  fs::create_symlink("../missing.bin", dir + "/a/b/next");
  fs::create_symlink("loop", dir + "/loop");
  std::string path = dir + "/a/first";
  EXPECT_EQ(FollowLinks(path), 0);
  EXPECT_EQ(path, dir + "/a/b/../missing.bin");
  path = dir + "/a";
  EXPECT_EQ(FollowLinks(path), 0);  // no link: the name itself
  EXPECT_EQ(path, dir + "/a");
  path = dir + "/loop";
  EXPECT_EQ(FollowLinks(path), ELOOP);
  EXPECT_EQ(path, dir + "/loop");
  fs::remove_all(dir);
}

// ---- atomic replacement ----------------------------------------------------------------------

class ReplacementFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "velda-replace-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    target_ = dir_ + "/image";
    prefix_ = dir_ + "/.image-";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  static void Write(ReplacementFile& file, const std::string& bytes) {
    ASSERT_EQ(WriteFull(file.get(), bytes.data(), bytes.size()).err, 0);
  }

  std::string dir_, target_, prefix_;
};

TEST_F(ReplacementFileTest, ReplacesTheFileInOneStep) {
  std::ofstream(target_) << "old content";
  ReplacementFile file;
  ASSERT_EQ(file.Create(prefix_), 0);
  Write(file, "new content");
  EXPECT_EQ(Slurp(target_), "old content") << "visible before it was renamed";
  EXPECT_EQ(file.Sync(), 0);
  EXPECT_EQ(Slurp(target_), "old content");
  EXPECT_EQ(file.Rename(target_), 0);
  EXPECT_EQ(Slurp(target_), "new content");
  EXPECT_EQ(Entries(), std::vector<std::string>{"image"});
}

TEST_F(ReplacementFileTest, KeepGivesANewNameOnly) {
  {
    ReplacementFile file;
    ASSERT_EQ(file.Create(prefix_), 0);
    Write(file, "first");
    ASSERT_EQ(file.Sync(), 0);
    EXPECT_EQ(file.Rename(target_, ReplacementFile::IfTaken::kKeep), 0);
  }
  EXPECT_EQ(Slurp(target_), "first");
  EXPECT_EQ(Entries(), std::vector<std::string>{"image"});
}

// Each way a replacement can fail or be given up leaves the old file as it was and no
// temporary beside it.
TEST_F(ReplacementFileTest, FailureLeavesTheOldFileAndNoTemporary) {
  const struct {
    const char* what;
    std::function<void(ReplacementFile&, const std::string& target)> steps;
  } cases[] = {
      {"a write fails",
       [](ReplacementFile& file, const std::string&) {
         // A file size limit of 4 bytes: the first write is cut short, the next fails (EFBIG).
         rlimit old{};
         ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
         rlimit small = old;
         small.rlim_cur = 4;
         const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
         ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
         const IoResult r = WriteFull(file.get(), "more than four bytes", 20);
         ::setrlimit(RLIMIT_FSIZE, &old);
         ::signal(SIGXFSZ, oldHandler);
         EXPECT_EQ(r.err, EFBIG);
         EXPECT_EQ(r.done, 4u);
       }},
      {"given up after the sync",
       [](ReplacementFile& file, const std::string&) {
         Write(file, "new content");
         EXPECT_EQ(file.Sync(), 0);
       }},
      {"renamed before the sync",
       [](ReplacementFile& file, const std::string& target) {
         Write(file, "new content");
         EXPECT_EQ(file.Rename(target), EBADF);
       }},
      {"the name is taken and kept",
       [](ReplacementFile& file, const std::string& target) {
         Write(file, "new content");
         ASSERT_EQ(file.Sync(), 0);
         EXPECT_EQ(file.Rename(target, ReplacementFile::IfTaken::kKeep), EEXIST);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(target_, std::ios::trunc) << "old content";
    {
      ReplacementFile file;
      ASSERT_EQ(file.Create(prefix_), 0);
      c.steps(file, target_);
    }
    EXPECT_EQ(Slurp(target_), "old content");
    EXPECT_EQ(Entries(), std::vector<std::string>{"image"});
  }
}

// Whatever ends the program while the data is written (SIGKILL among them), nothing of the
// temporary is left where the file system has unnamed files: it takes a name only in the step
// that gives it the final one.
TEST_F(ReplacementFileTest, NothingIsLeftWhereverTheProgramIsKilledWhileItWrites) {
  if (const UniqueFd probe(::open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)); !probe)
    GTEST_SKIP() << dir_ << " has no unnamed files: " << std::strerror(errno);
  const struct {
    const char* what;
    std::function<void(ReplacementFile&)> steps;
  } cases[] = {
      {"created", [](ReplacementFile&) {}},
      {"written", [](ReplacementFile& file) { Write(file, "new content"); }},
      {"on disk",
       [](ReplacementFile& file) {
         Write(file, "new content");
         ASSERT_EQ(file.Sync(), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(target_, std::ios::trunc) << "old content";
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ReplacementFile file;
      if (file.Create(prefix_) == 0) c.steps(file);
      (void)!::write(ready[1], "", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(Slurp(target_), "old content");
    EXPECT_EQ(Entries(), std::vector<std::string>{"image"});
    for (const std::string& name : Entries())
      if (name != "image") fs::remove(dir_ + "/" + name);
  }
}

TEST_F(ReplacementFileTest, RenameOrCreateFailureReportsErrno) {
  // A folder in the way of the rename stays, and so does what it holds.
  ASSERT_TRUE(fs::create_directory(target_));
  std::ofstream(target_ + "/inside") << "kept";
  {
    ReplacementFile file;
    ASSERT_EQ(file.Create(prefix_), 0);
    Write(file, "new content");
    ASSERT_EQ(file.Sync(), 0);
    EXPECT_EQ(file.Rename(target_), EISDIR);
  }
  EXPECT_EQ(Slurp(target_ + "/inside"), "kept");
  EXPECT_EQ(Entries(), std::vector<std::string>{"image"});

  ReplacementFile file;
  EXPECT_EQ(file.Create(dir_ + "/missing/.image-"), ENOENT);
  EXPECT_EQ(file.TempPath(), "");
  EXPECT_EQ(file.Sync(), EBADF);
  EXPECT_EQ(Entries(), std::vector<std::string>{"image"});
}

}  // namespace
}  // namespace velda
