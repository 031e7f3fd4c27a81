// The program's messages, end to end: a failure while reporting a failure, text from outside
// (file names, system error texts) on a terminal, and long lines on a pipe.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/child.h"

namespace velda::e2e {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

class VeldaMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velda-msg-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::vector<std::string> Env() const {
    return {"XDG_STATE_HOME=" + dir_ + "/state", "VELDA_SIMULATE=1"};
  }

  // Runs velda with stdout and stderr on files; closedStdout runs it without any stdout.
  Outcome Velda(const std::vector<std::string>& args, ChildSetup setup = {}, bool closedStdout = false) {
    setup.argv.insert(setup.argv.begin(), VELDA_EXE);
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    if (setup.env.empty()) setup.env = Env();
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open(Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    setup.in = null;
    setup.out = out;
    setup.err = err;
    if (closedStdout) {
      // A descriptor that is open for reading only: every write to it fails.
      setup.out = null;
    }
    Outcome run;
    run.status = WaitChild(StartChild(setup));
    close(null);
    close(out);
    close(err);
    run.out = ReadFile(Path("out"));
    run.err = ReadFile(Path("err"));
    return run;
  }

  std::string dir_;
};

// ---- a failure while the failure is reported ----

TEST_F(VeldaMessages, AFailingReportNeverAbortsAndTheFirstErrorIsTheStatus) {
  // The banner, from a run that loads nothing.
  const std::string refused = Velda({Path("fw.bin"), "-x"}).out;
  const std::string banner = refused.substr(0, refused.find(" Unknown option -x\n"));
  ASSERT_LT(banner.size(), refused.size()) << refused;
  // The emulator's image is made now: under the limit it could not grow to its size.
  std::ofstream(Path("fw.bin")) << '\x11';
  ASSERT_EQ(Velda({Path("fw.bin")}).status, 0);
  struct Case {
    const char* name;
    long limit;          // stdout's size limit; -1 for none
    bool closedStdout;
    int status;
    std::string out;
  };
  const std::vector<Case> cases{
      // The read fails first (100); the report's own line end then finds stdout full.
      {"full when the report ends the line", static_cast<long>(banner.size()) + 1, false, 100,
       banner + "\n"},
      // The output fails first (101), before anything is read.
      {"full before the load", static_cast<long>(banner.size()), false, 101, banner},
      {"stdout not writable", -1, true, 101, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildSetup setup;
    setup.fileSizeLimit = c.limit;
    const Outcome r = Velda({"/proc/self/mem"}, setup, c.closedStdout);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err.rfind("Runtime error " + std::to_string(c.status), 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// ---- text from outside never reaches the terminal as control sequences ----

// A name that turns a terminal's text red and retitles its window when printed raw.
const std::string kHostileName = "\x1b[31mRED\x1b]0;title\x07";
const std::string kHostileShown = "?[31mRED?]0;title?";

TEST_F(VeldaMessages, FileNamesAreShownWithControlCharactersAsQuestionMarks) {
  ASSERT_EQ(symlink("/proc/self/mem", Path(kHostileName).c_str()), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases{
      // The run-time error text names the file.
      {"run-time error", {Path(kHostileName)}, 100},
      // The refused offset is quoted.
      {"refused offset", {Path(kHostileName), kHostileName}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = Velda(c.args);
    EXPECT_EQ(r.status, c.status);
    const std::string both = r.out + r.err;
    EXPECT_EQ(both.find('\x1b'), std::string::npos) << both;
    EXPECT_EQ(both.find('\a'), std::string::npos) << both;
    EXPECT_NE(both.find(kHostileShown), std::string::npos) << both;

    // On a terminal the program's own SGR sequences are there, and nothing of the name's.
    std::vector<std::string> argv{VELDA_EXE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    TerminalChild child(ChildSetup{argv, Env()});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Finish(), c.status);
    const std::string& seen = child.Output();
    EXPECT_EQ(seen.find("\x1b[31m"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("\x1b]"), std::string::npos) << seen;
    EXPECT_EQ(seen.find('\a'), std::string::npos) << seen;
    EXPECT_NE(seen.find(kHostileShown), std::string::npos) << seen;
  }
}

// ---- long messages on a pipe ----

TEST_F(VeldaMessages, ALongMessageArrivesAsOneLineOnAPipe) {
  const std::string fw = Path("fw.bin");
  std::ofstream(fw) << '\x11';
  ChildSetup setup;
  setup.env = {"XDG_STATE_HOME=" + dir_ + "/state", std::string("LD_PRELOAD=") + FAKE_PPDEV_LIB,
              "FAKE_PPDEV_IMAGE=" + Path("parport0.rom"), "FAKE_PPDEV_FAIL=open-eacces"};
  const Outcome r = Velda({fw}, setup);
  EXPECT_EQ(r.status, 5);
  const std::size_t start = r.out.find(" /dev/parport0: Permission denied");
  ASSERT_NE(start, std::string::npos) << r.out;
  const std::string line = r.out.substr(start, r.out.find('\n', start) - start);
  // The advice is a command to copy: it must not be broken where column 80 fell.
  EXPECT_GT(line.size(), 80u) << line;
  EXPECT_NE(line.find("(sudo usermod -aG lp $USER"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace velda::e2e
