// The simulated emulator's memory image: created erased, kept between runs, locked while in use.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/runtime_failure.h"
#include "core/settings.h"
#include "link/link.h"
#include "ports/rom_image.h"
#include "ports/simulated_port.h"
#include "support/image_syncs.h"

namespace velda {
namespace {

// Checks a file-backed emulator memory image against real files in a throwaway folder: creation,
// persistence, exclusive claims, sync, refusals and the default path. Open in the fixture returns
// either an image or null, and leaves the result code and text in shared fields, so these must be
// checked before the next Open. An image is then read directly or moved into a SimulatedPort, with
// a Link on top for byte access. FileBytes reads the same path separately to show what reached the
// file. Whoever owns the image holds its lock, so scopes decide when a path can be opened again.
constexpr std::size_t kSize = kEmulatorSize;

class ImageTest : public ::testing::Test {
 protected:
  // Only the temporary root is made here; state/velda below it is left missing, so the first Open
  // of path_ has to create both folders.
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/velda-image-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/state/velda/lpt1.rom";
  }
  void TearDown() override {
    // With an error code passed in, remove_all reports a failed removal through it and does not
    // throw out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Goes through a stream of its own and not the mapping. A file that cannot be opened gives an
  // empty vector, which the comparisons with kSize bytes then catch.
  std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Names come in the order readdir gives them, unsorted, so comparing with a list is dependable
  // for at most one entry. A folder that cannot be opened looks the same as an empty one.
  std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      ::closedir(d);
    }
    return names;
  }
  // Keeps what a refusal says in code_ and message_.
  std::unique_ptr<RomImage> Open(const std::string& path, ImageSync sync = SyncMapping,
                                 PortAccess access = PortAccess::ReadWrite) {
    PortRefusal refusal;
    refusal.reason = PortRefusalReason::Busy;  // stale, as a refusal left from before would be
    auto image = RomImage::Open(path, refusal, std::move(sync), access);
    // Copied after a success too: the stale Busy set above has to be cleared by Open itself for a
    // test to see kResultOk.
    code_ = refusal.Code();
    message_ = refusal.Line();
    return image;
  }

  std::string dir_, path_;
  ResultCode code_ = 0;
  std::string message_;
};

TEST_F(ImageTest, FreshImageIsErasedAndCreatedWithItsFolders) {
  {
    auto image = Open(path_);
    ASSERT_NE(image, nullptr) << message_;
    EXPECT_EQ(code_, kResultOk);
    EXPECT_EQ(image->Path(), path_);
    EXPECT_EQ(std::vector<std::uint8_t>(image->Data(), image->Data() + kSize),
              std::vector<std::uint8_t>(kSize, 0xFF));
  }
  EXPECT_EQ(FileBytes(path_), std::vector<std::uint8_t>(kSize, 0xFF));
  // No temporary file is left beside it.
  EXPECT_EQ(Entries(dir_ + "/state/velda"), std::vector<std::string>{"lpt1.rom"});
}

TEST_F(ImageTest, DataSurvivesClosingAndReopening) {
  {
    auto image = Open(path_);
    ASSERT_NE(image, nullptr) << message_;
    // The port now owns the image, so the end of this scope closes it and frees the lock. Without
    // the scope the second Open below would be refused as busy.
    SimulatedPort port(std::move(image));
    Link link(&port);
    link.EmuWriteByte(0xA5, 0x1C3F0);
    // Zero differs from the erased 0xFF, so this proves a real write. Together with 0x1FFFF it
    // covers the first and last address of the 131072 bytes.
    link.EmuWriteByte(0x00, 0x00000);
    link.EmuWriteByte(0x42, 0x1FFFF);
  }
  auto image = Open(path_);
  ASSERT_NE(image, nullptr) << message_;
  SimulatedPort port(std::move(image));
  Link link(&port);
  std::uint8_t v = 0;
  link.EmuReadByte(v, 0x1C3F0);
  EXPECT_EQ(v, 0xA5);
  link.EmuReadByte(v, 0x00000);
  EXPECT_EQ(v, 0x00);
  link.EmuReadByte(v, 0x1FFFF);
  EXPECT_EQ(v, 0x42);
  // A neighbour of a written address must still be erased, which shows that the write at 0 touched
  // one byte only.
  link.EmuReadByte(v, 0x00001);
  EXPECT_EQ(v, 0xFF);
  const std::vector<std::uint8_t> bytes = FileBytes(path_);
  ASSERT_EQ(bytes.size(), kSize);
  EXPECT_EQ(bytes[0x1C3F0], 0xA5);
  EXPECT_EQ(bytes[0x1FFFF], 0x42);
}

// The image is written to the disk once an operation ends, with one sync over all of it; the
// bytes on their way cost none. A sync that fails is a run-time error naming the image.
TEST_F(ImageTest, OneSyncPerOperationNoneForTheBytes) {
  // Declared outside the inner scope so that the recorded calls can still be counted after the
  // port and its image are gone.
  test::ImageSyncs syncs;
  {
    auto image = Open(path_, syncs.Layer());
    ASSERT_NE(image, nullptr) << message_;
    // Taken before the move, because image is null afterwards. Moving the unique_ptr does not move
    // the image, so the address can be compared with the one synced.
    std::uint8_t* data = image->Data();
    SimulatedPort port(std::move(image));
    Link link(&port);
    // Each of the 4096 bytes gets the low eight bits of its address: 0x123 receives 0x23, the
    // value looked for in the file below.
    for (std::int32_t a = 0; a < 0x1000; ++a) link.EmuWriteByte(static_cast<std::uint8_t>(a), a);
    std::uint8_t v = 0;
    link.EmuReadByte(v, 0x123);
    EXPECT_TRUE(syncs.calls.empty());
    port.Sync();
    ASSERT_EQ(syncs.calls.size(), 1u);
    EXPECT_EQ(syncs.calls[0].data, data);
    EXPECT_EQ(syncs.calls[0].size, kSize);
    EXPECT_EQ(FileBytes(path_)[0x123], 0x23);
  }
  // Closing is no operation of its own.
  EXPECT_EQ(syncs.calls.size(), 1u);

  for (const int err : {EIO, ENOSPC}) {
    SCOPED_TRACE(err);
    // Set before the Open, which must succeed all the same: reopening an existing image does not
    // depend on a working sync, and the error appears at port.Sync().
    syncs.failWith = err;
    auto image = Open(path_, syncs.Layer());
    ASSERT_NE(image, nullptr) << message_;
    SimulatedPort port(std::move(image));
    try {
      port.Sync();
      ADD_FAILURE() << "a failed sync was taken for done";
    } catch (const RuntimeFailure& failure) {
      EXPECT_EQ(failure.code(), 101);
      EXPECT_NE(std::string(failure.what()).find(path_), std::string::npos) << failure.what();
    }
  }
}

// Someone else cuts the image file short while it is in use: the pages past its new end are
// gone from the mapping. The access that meets one is a run-time error naming the image (a
// write 101, a read 100), not a silent death by SIGBUS; from then on the image cannot be
// trusted, so every access is.
TEST_F(ImageTest, ImageCutShortUnderUseIsARuntimeError) {
  auto image = Open(path_);
  ASSERT_NE(image, nullptr) << message_;
  SimulatedPort port(std::move(image));
  Link link(&port);
  link.EmuWriteByte(0x11, 0x1F000);
  // 0x00FFF is 4095, the last byte that survives the cut to 4096, while 0x1F000 lies far beyond
  // it.
  link.EmuWriteByte(0x22, 0x00FFF);
  ASSERT_EQ(::truncate(path_.c_str(), 4096), 0);
  std::uint8_t v = 0;
  link.EmuReadByte(v, 0x00FFF);  // the page left is not touched yet
  EXPECT_EQ(v, 0x22);

  // Order matters: the first case meets the missing pages, and the last two then expect failures
  // at 0x00FFF, an address that was still readable just above.
  const struct {
    const char* name;
    std::function<void()> access;
    int code;
  } cases[] = {
      {"write past the end", [&] { link.EmuWriteByte(0x33, 0x1F000); }, 101},
      {"read past the end", [&] { link.EmuReadByte(v, 0x10001); }, 100},
      {"write in what is left", [&] { link.EmuWriteByte(0x44, 0x00FFF); }, 101},
      {"read in what is left", [&] { link.EmuReadByte(v, 0x00FFF); }, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.access();
      ADD_FAILURE() << "no failure";
    } catch (const RuntimeFailure& f) {
      EXPECT_EQ(f.code(), c.code);
      const std::string what = f.what();
      EXPECT_NE(what.find(path_ + " was cut to 4096 bytes"), std::string::npos) << what;
    }
  }
}

// Code 5 alone is not enough, since a wrong size or a denied folder gives 5 as well; the words
// "port busy" tell this refusal apart.
void ExpectBusy(const std::unique_ptr<RomImage>& image, ResultCode code, const std::string& message,
                const std::string& path) {
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(code, 5);
  EXPECT_NE(message.find("port busy"), std::string::npos) << message;
  EXPECT_NE(message.find(path), std::string::npos) << message;
}

TEST_F(ImageTest, SecondOpenInTheSameProgramIsRefusedAsPortBusy) {
  auto first = Open(path_);
  ASSERT_NE(first, nullptr) << message_;
  // Stored straight into the image, without a port, so the later checks show that a refused Open
  // neither erased nor refilled it.
  first->Data()[0x100] = 0x12;
  auto second = Open(path_);
  ExpectBusy(second, code_, message_, path_);
  EXPECT_EQ(first->Data()[0x100], 0x12);
  first.reset();
  auto third = Open(path_);  // the lock goes with the first holder
  ASSERT_NE(third, nullptr) << message_;
  EXPECT_EQ(third->Data()[0x100], 0x12);
}

// A claim that only reads takes the image for reading, and still has it alone, as a real port
// is claimed: a second reader and a writer are busy, as a writer keeps readers out. Nothing can be written through it: the device stores nothing,
// the write is a run-time error naming the image, and nothing is synced.
TEST_F(ImageTest, AReadOnlyClaimExcludesReadersAndWritersAndCannotWrite) {
  {
    auto image = Open(path_);
    ASSERT_NE(image, nullptr) << message_;
    image->Data()[0x0ABCD] = 0x3C;
  }
  const std::vector<std::uint8_t> before = FileBytes(path_);
  // Each call overwrites code_ and message_, so ExpectBusy has to follow its own attempt directly.
  const auto openFor = [&](PortAccess access, ImageSync sync = SyncMapping) {
    return Open(path_, std::move(sync), access);
  };
  {
    auto reader = openFor(PortAccess::ReadOnly);
    ASSERT_NE(reader, nullptr) << message_;
    EXPECT_FALSE(reader->Writable());
    // A reading claim offers no writable pointer at all; its contents are reached through Bytes().
    EXPECT_EQ(reader->Data(), nullptr);
    EXPECT_EQ(reader->Bytes()[0x0ABCD], 0x3C);
    const auto another = openFor(PortAccess::ReadOnly);
    ExpectBusy(another, code_, message_, path_);
    const auto writer = openFor(PortAccess::ReadWrite);
    ExpectBusy(writer, code_, message_, path_);
  }
  {
    auto writer = openFor(PortAccess::ReadWrite);
    ASSERT_NE(writer, nullptr) << message_;
    const auto reader = openFor(PortAccess::ReadOnly);
    ExpectBusy(reader, code_, message_, path_);
  }

  test::ImageSyncs syncs;
  auto image = openFor(PortAccess::ReadOnly, syncs.Layer());
  ASSERT_NE(image, nullptr) << message_;
  SimulatedPort port(std::move(image));
  Link link(&port);
  std::uint8_t v = 0;
  link.EmuReadByte(v, 0x0ABCD);
  EXPECT_EQ(v, 0x3C);
  try {
    link.EmuWriteByte(0x55, 0x0ABCD);
    ADD_FAILURE() << "a write through a claim for reading went through";
  } catch (const RuntimeFailure& f) {
    // The refusal carries 5, as a denied claim does, and not the 101 of a write that failed on its
    // way.
    EXPECT_EQ(f.code(), 5);
    EXPECT_EQ(std::string(f.what()), "Simulated emulator: image " + path_ +
                                         " is claimed for reading only; a write to it was refused");
  }
  port.Sync();
  EXPECT_TRUE(syncs.calls.empty());
  EXPECT_EQ(FileBytes(path_), before);
}

// The image held open against what its path names: by the file, not the name, so a second
// name for it changes nothing, a copy renamed over it does.
TEST_F(ImageTest, StandingTellsWhetherThePathStillNamesTheOpenImage) {
  namespace fs = std::filesystem;
  const std::string folder = dir_ + "/state/velda";
  const struct {
    const char* what;
    std::function<void()> change;
    ImageStanding standing;
  } cases[] = {
      {"left alone", [] {}, ImageStanding::Named},
      {"a second name beside it", [&] { fs::create_hard_link(path_, folder + "/also.rom"); },
       ImageStanding::Named},
      {"a copy renamed over it",
       [&] {
         fs::copy_file(path_, folder + "/copy.rom");
         fs::rename(folder + "/copy.rom", path_);
       },
       ImageStanding::Replaced},
      {"deleted", [&] { fs::remove(path_); }, ImageStanding::Deleted},
      {"its folder a file now",
       [&] {
         fs::remove_all(folder);
         std::ofstream(folder) << "x";
       },
       ImageStanding::Deleted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left, such as the plain file in place of the folder, which
    // would stop Open from creating the image afresh.
    fs::remove_all(dir_ + "/state");
    auto image = Open(path_);
    ASSERT_NE(image, nullptr) << message_;
    c.change();
    EXPECT_EQ(image->Standing(), c.standing);
  }
}

TEST_F(ImageTest, AnotherProgramHoldingTheImageMeansPortBusy) {
  {
    auto image = Open(path_);  // create it, with some contents
    ASSERT_NE(image, nullptr) << message_;
    SimulatedPort port(std::move(image));
    Link(&port).EmuWriteByte(0x3C, 0x0ABCD);
  }
  const std::vector<std::uint8_t> before = FileBytes(path_);
  // Two pipes set the order: the child reports on ready once it has tried to open, then keeps its
  // image until a byte arrives on release.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PortRefusal refusal;
    auto image = RomImage::Open(path_, refusal);
    const char ok = image ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    // Blocks with the image still held. The child then leaves by _exit, which skips the test
    // framework's own exit work; the end of the process gives up the lock.
    char c;
    (void)!::read(release[0], &c, 1);
    ::_exit(image ? 0 : 1);
  }
  char ok = 0;
  // Waits for the child's answer, so the parent's attempt cannot run before the image is taken.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  auto image = Open(path_);
  ExpectBusy(image, code_, message_, path_);
  EXPECT_EQ(FileBytes(path_), before);
  (void)!::write(release[1], "x", 1);
  int status = 0;
  // The child must have ended before the Open below, or its lock could still be in force.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  image = Open(path_);
  ASSERT_NE(image, nullptr) << message_;
  EXPECT_EQ(image->Data()[0x0ABCD], 0x3C);
}

TEST_F(ImageTest, WrongSizeIsRefusedAndLeftAlone) {
  ::mkdir((dir_ + "/state").c_str(), 0700);
  const std::string path = dir_ + "/state/odd.rom";
  // An existing file of 0 bytes counts as a wrong size and not as a new image to fill; kSize - 1
  // and kSize + 1 test both sides of the exact size.
  for (std::size_t size : {std::size_t{0}, std::size_t{1000}, kSize - 1, kSize + 1}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> bytes(size);
    // A pattern of i modulo 256 makes any refill with 0xFF or any shift show up in the final
    // comparison.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    WriteFile(path, bytes);
    auto image = Open(path);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(code_, 5);
    EXPECT_NE(message_.find(path), std::string::npos) << message_;
    EXPECT_NE(message_.find(std::to_string(size) + " bytes"), std::string::npos) << message_;
    EXPECT_NE(message_.find("not the 131072 of an emulator image"), std::string::npos) << message_;
    EXPECT_EQ(FileBytes(path), bytes);
  }
}

// make prepares the obstacle under dir and returns the path to open. It is a plain function
// pointer, so the lambdas cannot capture and get the folder as an argument.
struct ErrorCase {
  const char* what;
  std::string (*make)(const std::string& dir);
  ResultCode code;
};

TEST_F(ImageTest, OpenErrorsCarryFileLayerNumbers) {
  const ErrorCase cases[] = {
      {"a folder on the way is a file",
       [](const std::string& dir) {
         std::ofstream(dir + "/plain");
         return dir + "/plain/velda/lpt1.rom";
       },
       3},
      {"the image is a folder",
       [](const std::string& dir) {
         ::mkdir((dir + "/folder.rom").c_str(), 0700);
         return dir + "/folder.rom";
       },
       5},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.make(dir_);
    auto image = Open(path);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(code_, c.code) << message_;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(message_.rfind("Simulated emulator: ", 0), 0u) << message_;
    // For code 3 it is enough to name the file standing in the way, dir_ + "/plain"; otherwise the
    // whole path must appear.
    EXPECT_NE(message_.find(c.code == 3 ? dir_ + "/plain" : path), std::string::npos) << message_;
  }
}

TEST_F(ImageTest, UnwritableFolderIsAccessDenied) {
  const std::string locked = dir_ + "/locked";
  // mkdtemp creates the folder for its owner alone. The child that gives up root must be able to
  // pass through it, or it would be denied here and not at the locked folder.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  // mkdir's mode is reduced by the umask, so it is set again exactly.
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  // Returns an int that also serves as the child's exit status: 98 means the image opened after
  // all, and 99 below that the change of user failed.
  auto attempt = [&]() -> int {
    PortRefusal refusal;
    auto image = RomImage::Open(locked + "/lpt1.rom", refusal);
    return image ? 98 : refusal.Code();
  };
  if (::geteuid() != 0) {
    EXPECT_EQ(attempt(), 5);
  } else {
    // Root may write anywhere: try it as an ordinary user, in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group goes first: once the user is no longer root, the process may not change its
      // group.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
      ::_exit(attempt());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
  }
  EXPECT_TRUE(Entries(locked).empty());
}

// The environment belongs to the whole process, so both variables are saved before each test and
// put back after it, keeping other tests unaffected.
class ImagePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Save("XDG_STATE_HOME", xdg_, hadXdg_);
    Save("HOME", home_, hadHome_);
    ::setenv("HOME", "/home/tester", 1);
  }
  void TearDown() override {
    Restore("XDG_STATE_HOME", xdg_, hadXdg_);
    Restore("HOME", home_, hadHome_);
  }
  // had separates an unset variable from one set to nothing, which value alone cannot. The text is
  // copied because a later setenv may invalidate the pointer from getenv.
  static void Save(const char* name, std::string& value, bool& had) {
    const char* v = std::getenv(name);
    had = v != nullptr;
    value = v ? v : "";
  }
  static void Restore(const char* name, const std::string& value, bool had) {
    if (had) {
      ::setenv(name, value.c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::string xdg_, home_;
  bool hadXdg_ = false, hadHome_ = false;
};

TEST_F(ImagePathTest, StateHomeWhenAbsoluteElseHome) {
  ::setenv("XDG_STATE_HOME", "/var/state", 1);
  EXPECT_EQ(SimulatedImagePath(), "/var/state/velda/lpt1.rom");
  ::setenv("XDG_STATE_HOME", "/var/state/", 1);
  // A trailing slash must not be doubled: both spellings give the same path.
  EXPECT_EQ(SimulatedImagePath(), "/var/state/velda/lpt1.rom");
  ::setenv("XDG_STATE_HOME", "", 1);
  EXPECT_EQ(SimulatedImagePath(), "/home/tester/.local/state/velda/lpt1.rom");
  ::setenv("XDG_STATE_HOME", "relative/state", 1);
  // A relative value is ignored just like an empty or unset one, so the image's place does not
  // depend on the current folder.
  EXPECT_EQ(SimulatedImagePath(), "/home/tester/.local/state/velda/lpt1.rom");
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(SimulatedImagePath(), "/home/tester/.local/state/velda/lpt1.rom");
}

}  // namespace
}  // namespace velda
