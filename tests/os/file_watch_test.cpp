// FileWatch on real files: each way a build or an editor replaces a file is seen, once, after
// the file has been quiet; nothing is reported for a file left alone. The quiet time, the
// status poll and a change held back run on a clock the test moves: what the system reports is
// waited for, time never is.
#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "os/file_watch.h"

namespace velda {
namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using Clock = FileWatch::Clock;

// Far longer than the system ever takes to report what a case did.
constexpr milliseconds kPatience{10000};
constexpr milliseconds kQuiet = FileWatch::kQuietTime;
constexpr milliseconds kPoll = FileWatch::kPollInterval;

// Waits until the system has something to report to the watch and hands it over at the test's
// time now. Everything a case did is reported by then: inotify queues an event before the call
// that caused it returns.
testing::AssertionResult Reported(FileWatch& watch, Clock::time_point now) {
  pollfd p{watch.Descriptor(), POLLIN, 0};
  int n = 0;
  do n = ::poll(&p, 1, static_cast<int>(kPatience.count()));
  while (n < 0 && errno == EINTR);
  if (n != 1) return testing::AssertionFailure() << "nothing reported";
  watch.Update(now);
  return testing::AssertionSuccess();
}

class FileWatchTest : public testing::Test {
 public:  // the cases' changes use the paths
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velda-watch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    t0_ = Clock::now();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  // The test's clock: a watch begun at t0_, ms later.
  Clock::time_point At(Clock::duration since) const { return t0_ + since; }
  Clock::time_point At(int ms) const { return At(milliseconds(ms)); }

  std::string dir_;
  Clock::time_point t0_;
};

TEST_F(FileWatchTest, EveryWayAFileIsReplacedIsSeenOnceAfterTheQuietTime) {
  struct Case {
    const char* name;
    std::function<void(FileWatchTest&)> before;  // fw.hex made
    std::function<void(FileWatchTest&)> change;
  };
  const auto plain = [](FileWatchTest& t) { Put(t.Path("fw.hex"), "first"); };
  const Case cases[] = {
      {"written in place", plain, [](FileWatchTest& t) { Put(t.Path("fw.hex"), "changed"); }},
      {"renamed into place", plain,
       [](FileWatchTest& t) {
         Put(t.Path("fw.tmp"), "renamed");
         fs::rename(t.Path("fw.tmp"), t.Path("fw.hex"));
       }},
      {"removed and written anew", plain,
       [](FileWatchTest& t) {
         fs::remove(t.Path("fw.hex"));
         Put(t.Path("fw.hex"), "again");
       }},
      {"a link retargeted",
       [](FileWatchTest& t) {
         fs::create_directories(t.Path("out"));
         Put(t.Path("out/a.hex"), "a");
         Put(t.Path("out/b.hex"), "bb");
         fs::create_symlink("out/a.hex", t.Path("fw.hex"));
       },
       [](FileWatchTest& t) {
         fs::create_symlink("out/b.hex", t.Path("fw.new"));
         fs::rename(t.Path("fw.new"), t.Path("fw.hex"));
       }},
      {"the file behind a link renamed into place",
       [](FileWatchTest& t) {
         fs::create_directories(t.Path("out"));
         Put(t.Path("out/fw.hex"), "first");
         fs::create_symlink(t.Path("out/fw.hex"), t.Path("fw.hex"));
       },
       [](FileWatchTest& t) {
         Put(t.Path("out/fw.tmp"), "second");
         fs::rename(t.Path("out/fw.tmp"), t.Path("out/fw.hex"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry);
    c.before(*this);
    FileWatch watch(Path("fw.hex"), At(0));
    Put(Path("other"), "a neighbour changes");
    c.change(*this);
    ASSERT_TRUE(Reported(watch, At(0)));
    watch.Update(At(99));
    EXPECT_FALSE(watch.TakeChange(At(99))) << "taken before the quiet time";
    watch.Update(At(100));
    EXPECT_TRUE(watch.TakeChange(At(100)));
    // The poll after it finds the file as the events left it.
    watch.Update(At(100) + kPoll);
    watch.Update(At(100) + kPoll + kQuiet);
    EXPECT_FALSE(watch.TakeChange(At(100) + kPoll + kQuiet)) << "reported twice";
  }
}

TEST_F(FileWatchTest, NothingIsReportedForAFileLeftAlone) {
  Put(Path("fw.hex"), "first");
  FileWatch watch(Path("fw.hex"), At(0));
  std::ifstream(Path("fw.hex")).get();  // read by someone: not a change
  Put(Path("other"), "a neighbour changes");
  ASSERT_TRUE(Reported(watch, At(0)));
  for (const Clock::time_point now : {At(kQuiet), At(kPoll), At(kPoll + kQuiet), At(2 * kPoll)}) {
    watch.Update(now);
    EXPECT_FALSE(watch.TakeChange(now));
  }
}

// A build writing the file in steps, each within the quiet time of the one before, is one
// change, taken a quiet time after its last step. A waiting loop is told when to look again:
// never less than 1 ms, so it cannot spin.
TEST_F(FileWatchTest, AChangeIsTakenAQuietTimeAfterItsLastSign) {
  Put(Path("fw.hex"), "");
  FileWatch watch(Path("fw.hex"), At(0));
  EXPECT_EQ(watch.TimeLeft(At(0)).count(), kPoll.count()) << "nothing to do before the poll";
  const int steps[] = {0, 60, 150};
  std::string text;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    text += "part";
    Put(Path("fw.hex"), text);
    ASSERT_TRUE(Reported(watch, At(steps[i])));
    if (i + 1 < std::size(steps)) {
      EXPECT_FALSE(watch.TakeChange(At(steps[i + 1] - 1))) << "taken between steps";
    }
  }
  struct Left {
    Clock::duration at;
    int ms;
  };
  const Left lefts[] = {
      {milliseconds(150), 100},   // the quiet time from the last step
      {microseconds(210400), 40},  // part of a millisecond is a whole one: not woken too soon
      {microseconds(249600), 1},
      {milliseconds(250), 1},     // due
      {milliseconds(400), 1},     // a caller late
  };
  for (const Left& left : lefts)
    EXPECT_EQ(watch.TimeLeft(At(left.at)).count(), left.ms)
        << std::chrono::duration_cast<microseconds>(left.at).count() << " us";
  EXPECT_FALSE(watch.TakeChange(At(249)));
  watch.Update(At(250));
  EXPECT_TRUE(watch.TakeChange(At(250)));
  EXPECT_EQ(watch.TimeLeft(At(250)).count(), kPoll.count()) << "then the next poll";
}

// What the system does not report (a file system without events; here the file written
// through a second name, in a folder the watch does not watch) the status poll finds, once a
// second. While such a change settles the poll looks every quiet time, so a file still being
// written is not taken half-way.
TEST_F(FileWatchTest, WhatTheSystemDoesNotReportThePollFinds) {
  fs::create_directories(Path("watched"));
  fs::create_directories(Path("elsewhere"));
  Put(Path("watched/fw.hex"), "first");
  fs::create_hard_link(Path("watched/fw.hex"), Path("elsewhere/fw.hex"));
  FileWatch watch(Path("watched/fw.hex"), At(0));
  // Each text a different size: the poll sees it whatever the resolution of the file times.
  const auto unseen = [&](const std::string& text) { Put(Path("elsewhere/fw.hex"), text); };

  unseen("second");
  watch.Update(At(999));
  EXPECT_EQ(watch.TimeLeft(At(999)).count(), 1) << "seen before the poll";
  watch.Update(At(1000));
  EXPECT_EQ(watch.TimeLeft(At(1000)).count(), kQuiet.count()) << "not found by the poll";

  unseen("second, longer");  // still being written
  watch.Update(At(1050));
  watch.Update(At(1100));
  EXPECT_FALSE(watch.TakeChange(At(1100))) << "taken half-way";
  watch.Update(At(1200));
  EXPECT_TRUE(watch.TakeChange(At(1200)));

  unseen("third");
  watch.Update(At(2199));
  EXPECT_EQ(watch.TimeLeft(At(2199)).count(), 1) << "the poll is not a second after the change";
  watch.Update(At(2200));
  watch.Update(At(2300));
  EXPECT_TRUE(watch.TakeChange(At(2300)));
  watch.Update(At(3300));
  watch.Update(At(3400));
  EXPECT_FALSE(watch.TakeChange(At(3400))) << "reported twice";
}

// A folder not there when the watch begins, or renamed away under it (a clean build), cannot be
// watched; the file made in it is found by the next poll, and the folder is watched from then on.
TEST_F(FileWatchTest, AFolderMadeUnderTheWatchIsFoundByThePollAndWatchedFromThen) {
  const auto madeAgain = [&](FileWatch& watch, Clock::time_point poll) {
    fs::create_directories(Path("build"));
    Put(Path("build/fw.hex"), "made");
    watch.Update(poll - milliseconds(1));
    EXPECT_EQ(watch.TimeLeft(poll - milliseconds(1)).count(), 1) << "seen before the poll";
    watch.Update(poll);
    EXPECT_EQ(watch.TimeLeft(poll).count(), kQuiet.count()) << "not found by the poll";
    watch.Update(poll + kQuiet);
    EXPECT_TRUE(watch.TakeChange(poll + kQuiet));
    Put(Path("build/fw.hex"), "written");
    EXPECT_TRUE(Reported(watch, poll + 2 * kQuiet)) << "the new folder is not watched";
    watch.Update(poll + 3 * kQuiet);
    EXPECT_TRUE(watch.TakeChange(poll + 3 * kQuiet));
  };
  {
    SCOPED_TRACE("not there when the watch began");
    FileWatch watch(Path("build/fw.hex"), At(0));
    EXPECT_FALSE(watch.InotifyError().empty()) << "a missing folder cannot be watched";
    madeAgain(watch, At(kPoll));
  }
  {
    SCOPED_TRACE("renamed away");
    FileWatch watch(Path("build/fw.hex"), At(0));
    fs::rename(Path("build"), Path("build.old"));
    ASSERT_TRUE(Reported(watch, At(0))) << "its going";
    watch.Update(At(kQuiet));
    EXPECT_TRUE(watch.TakeChange(At(kQuiet)));
    madeAgain(watch, At(kQuiet + kPoll));
  }
}

// A change held back is taken again after each quiet time until its limit, counted from its
// first sign; a further change meanwhile starts the quiet time again but not the limit. The
// loop stands for a watch waiting in steps of 10 ms.
TEST_F(FileWatchTest, AHeldChangeIsTakenAgainAfterEachQuietTimeUpToItsLimit) {
  constexpr milliseconds kLimit{2000};
  Put(Path("fw.hex"), "first");
  FileWatch watch(Path("fw.hex"), At(0));
  const auto takes = [&](int from, int to, int more) {
    std::vector<int> taken;
    for (int ms = from; ms <= to; ms += 10) {
      if (ms == more) {
        Put(Path("fw.hex"), "more");
        EXPECT_TRUE(Reported(watch, At(ms)));
      }
      watch.Update(At(ms));
      if (!watch.TakeChange(At(ms))) continue;
      taken.push_back(ms - from);
      if (!watch.Hold(At(ms), kLimit)) break;
      EXPECT_LE(watch.TimeLeft(At(ms)), kQuiet) << "a waiting loop would miss it";
    }
    return taken;
  };

  Put(Path("fw.hex"), "half");
  ASSERT_TRUE(Reported(watch, At(0)));
  EXPECT_EQ(takes(0, 6000, 450), (std::vector<int>{100, 200, 300, 400, 550, 650, 750, 850, 950,
                                                   1050, 1150, 1250, 1350, 1450, 1550, 1650,
                                                   1750, 1850, 1950, 2000}));
  watch.Update(At(6000));
  EXPECT_FALSE(watch.TakeChange(At(6000))) << "released, and nothing more";

  // The next change has a limit of its own.
  Put(Path("fw.hex"), "again");
  ASSERT_TRUE(Reported(watch, At(7000)));
  EXPECT_EQ(takes(7000, 9000, -1).back(), 2000);
}

// For a caller with nothing else to wait on, on the real clock: the change once it is due, and
// without one the end of the time given.
TEST_F(FileWatchTest, WaitGivesAChangeOnceDueAndOtherwiseEndsInTime) {
  Put(Path("fw.hex"), "first");
  FileWatch watch(Path("fw.hex"));
  Put(Path("fw.hex"), "changed");
  EXPECT_TRUE(watch.Wait(kPatience));
  EXPECT_FALSE(watch.Wait(milliseconds(1)));
}

}  // namespace
}  // namespace velda
