#pragma once
// A folder of the test's own for runs of the built program: its working folder run/, and the
// state folder whose velda/lpt1.rom is the simulated emulator's image. Removed after the test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/run_velda.h"

namespace velda::e2e {

class VeldaFolder : public ::testing::Test {
 protected:
  // prefix names the folder in /tmp, so a test left behind by a crash can be told apart.
  explicit VeldaFolder(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    std::string pattern = "/tmp/" + prefix_ + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::create_directories(dir_ + "/run");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string ImagePath() const { return dir_ + "/" + state_ + "/velda/lpt1.rom"; }
  std::string Image() const { return ReadAll(ImagePath()); }

  // On the simulated emulator whatever ports this machine has: a test never drives hardware.
  std::vector<std::string> Env() const {
    return {"XDG_STATE_HOME=" + dir_ + "/" + state_, "VELDA_SIMULATE=1"};
  }
  // The runs from here on take the folder name in the test's folder as their state folder: a
  // run as another user needs one of that user's own, since the program refuses one it shares.
  void UseStateFolder(std::string name) { state_ = std::move(name); }
  RunResult Velda(std::vector<std::string> args) {
    args.insert(args.begin(), program_);
    return RunProcess(args, Env(), dir_ + "/run");
  }
  RunResult SrecCat(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"srec_cat"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, {}, dir_ + "/run");
  }

  // From here on the program runs as a copy in the test's folder: a test that runs it as
  // another user cannot rely on that user reaching the build folder (a clone in `mktemp -d`, a
  // home of mode 700). The copy carries the same checksum trailer, so it starts as the build does.
  void RunACopyOthersCanReach() {
    namespace fs = std::filesystem;
    fs::create_directories(dir_ + "/bin");
    fs::copy_file(VELDA_EXE, dir_ + "/bin/velda", fs::copy_options::overwrite_existing);
    fs::permissions(dir_ + "/bin", fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    fs::permissions(dir_ + "/bin/velda", fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
    program_ = dir_ + "/bin/velda";
  }

  std::string dir_;

 private:
  std::string program_ = VELDA_EXE;
  std::string prefix_;
  std::string state_ = "state";
};

}  // namespace velda::e2e
