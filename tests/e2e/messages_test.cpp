// The program's messages, end to end.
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
  Outcome Velda(const std::vector<std::string>& args, ChildSpec spec = {}, bool closedStdout = false) {
    spec.argv.insert(spec.argv.begin(), VELDA_EXE);
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    if (spec.env.empty()) spec.env = Env();
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open(Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    spec.in = null;
    spec.out = out;
    spec.err = err;
    if (closedStdout) {
      // A descriptor that is open for reading only: every write to it fails.
      spec.out = null;
    }
    Outcome run;
    run.status = WaitChild(StartChild(spec));
    close(null);
    close(out);
    close(err);
    run.out = ReadFile(Path("out"));
    run.err = ReadFile(Path("err"));
    return run;
  }

  std::string dir_;
};

// ---- long messages on a pipe ----

TEST_F(VeldaMessages, ALongMessageArrivesAsOneLineOnAPipe) {
  const std::string fw = Path("fw.bin");
  std::ofstream(fw) << '\x11';
  ChildSpec spec;
  spec.env = {"XDG_STATE_HOME=" + dir_ + "/state", std::string("LD_PRELOAD=") + FAKE_PPDEV_LIB,
              "FAKE_PPDEV_IMAGE=" + Path("parport0.rom"), "FAKE_PPDEV_FAIL=open-eacces"};
  const Outcome r = Velda({fw}, spec);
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
