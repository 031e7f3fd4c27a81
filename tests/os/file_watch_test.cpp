// FileWatch on real files: each way a build or an editor replaces a file is seen once, after
// the file has been quiet; nothing is reported for a file left alone.
#include <gtest/gtest.h>
#include <unistd.h>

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
using std::chrono::milliseconds;

// Long enough for any change to settle on a loaded machine; a change must come well before it.
constexpr milliseconds kLongEnough{3000};
// Longer than the quiet time and the poll interval: what is not reported by then is not coming.
constexpr milliseconds kNothingMore{FileWatch::kPollInterval + 3 * FileWatch::kQuietTime};

class FileWatchTest : public testing::Test {
 public:  // the cases' changes use the paths
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velda-watch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

  std::string dir_;
};

TEST_F(FileWatchTest, EveryWayAFileIsReplacedIsSeenOnce) {
  struct Case {
    const char* name;
    std::function<void(FileWatchTest&)> change;
  };
  const Case cases[] = {
      {"written in place", [](FileWatchTest& t) { Put(t.Path("fw.hex"), "changed"); }},
      {"renamed into place",
       [](FileWatchTest& t) {
         Put(t.Path("fw.tmp"), "renamed");
         fs::rename(t.Path("fw.tmp"), t.Path("fw.hex"));
       }},
      {"deleted and written again",
       [](FileWatchTest& t) {
         fs::remove(t.Path("fw.hex"));
         Put(t.Path("fw.hex"), "again");
       }},
      {"written in several steps",
       [](FileWatchTest& t) {
         std::ofstream out(t.Path("fw.hex"), std::ios::binary | std::ios::trunc);
         for (int i = 0; i < 5; ++i) {
           out << "part" << std::flush;
           ::usleep(10000);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(Path("fw.hex"), "first");
    FileWatch watch(Path("fw.hex"));
    Put(Path("other"), "a neighbour changes");
    c.change(*this);
    EXPECT_TRUE(watch.Wait(kLongEnough));
    EXPECT_FALSE(watch.Wait(kNothingMore)) << "reported twice";
  }
}

TEST_F(FileWatchTest, NothingIsReportedForAFileLeftAlone) {
  Put(Path("fw.hex"), "first");
  FileWatch watch(Path("fw.hex"));
  std::ifstream(Path("fw.hex")).get();  // read by someone: not a change
  EXPECT_FALSE(watch.Wait(kNothingMore));
}

TEST_F(FileWatchTest, AFileReachedThroughALinkIsSeenWhenTheTargetChanges) {
  fs::create_directories(Path("out"));
  Put(Path("out/fw.hex"), "first");
  fs::create_symlink(Path("out/fw.hex"), Path("fw.hex"));
  FileWatch watch(Path("fw.hex"));
  Put(Path("out/fw.tmp"), "second");
  fs::rename(Path("out/fw.tmp"), Path("out/fw.hex"));
  EXPECT_TRUE(watch.Wait(kLongEnough));
}

// The folder renamed away and made again (a clean build): the watch finds the new one.
TEST_F(FileWatchTest, AFolderReplacedUnderTheWatchIsFoundAgain) {
  fs::create_directories(Path("build"));
  Put(Path("build/fw.hex"), "first");
  FileWatch watch(Path("build/fw.hex"));
  fs::rename(Path("build"), Path("build.old"));
  EXPECT_TRUE(watch.Wait(kLongEnough)) << "the file went away";
  fs::create_directories(Path("build"));
  Put(Path("build/fw.hex"), "second");
  EXPECT_TRUE(watch.Wait(kLongEnough)) << "the new file";
  Put(Path("build/fw.hex"), "third");
  EXPECT_TRUE(watch.Wait(kLongEnough)) << "the new folder is watched";
}

// A change held back is taken again after each quiet time until its limit, counted from its
// first sign; a further change meanwhile starts the quiet time again but not the limit. The
// time is handed in: the loop stands for a watch waiting in steps of 10 ms.
TEST_F(FileWatchTest, AHeldChangeIsTakenAgainAfterEachQuietTimeUpToItsLimit) {
  constexpr milliseconds kLimit{2000};
  Put(Path("fw.hex"), "first");
  FileWatch watch(Path("fw.hex"));
  const FileWatch::Clock::time_point t0 = FileWatch::Clock::now();
  const auto at = [&](int ms) { return t0 + milliseconds(ms); };
  const auto takes = [&](int from, int to, int more) {
    std::vector<int> taken;
    for (int ms = from; ms <= to; ms += 10) {
      if (ms == more) Put(Path("fw.hex"), "more");
      watch.Update(at(ms));
      if (!watch.TakeChange(at(ms))) continue;
      taken.push_back(ms - from);
      if (!watch.Hold(at(ms), kLimit)) break;
      EXPECT_LE(watch.TimeLeft(at(ms)), FileWatch::kQuietTime) << "a waiting loop would miss it";
    }
    return taken;
  };

  Put(Path("fw.hex"), "half");
  watch.Update(t0);
  EXPECT_EQ(takes(0, 6000, 450), (std::vector<int>{100, 200, 300, 400, 550, 650, 750, 850, 950,
                                                   1050, 1150, 1250, 1350, 1450, 1550, 1650,
                                                   1750, 1850, 1950, 2000}));
  watch.Update(at(6000));
  EXPECT_FALSE(watch.TakeChange(at(6000))) << "released, and nothing more";

  // The next change has a limit of its own.
  Put(Path("fw.hex"), "again");
  watch.Update(at(7000));
  EXPECT_EQ(takes(7000, 9000, -1).back(), 2000);
}

TEST_F(FileWatchTest, AWaitThatCannotSeeChangesStillEndsAndNeverSpins) {
  FileWatch watch(Path("no/such/folder/fw.hex"));
  EXPECT_FALSE(watch.InotifyError().empty()) << "a missing folder cannot be watched";
  const auto now = FileWatch::Clock::now();
  EXPECT_GE(watch.TimeLeft(now).count(), 1);
  EXPECT_FALSE(watch.Wait(milliseconds(50)));
  // Made later, it is found by the poll.
  fs::create_directories(Path("no/such/folder"));
  Put(Path("no/such/folder/fw.hex"), "there");
  EXPECT_TRUE(watch.Wait(kLongEnough));
}

}  // namespace
}  // namespace velda
