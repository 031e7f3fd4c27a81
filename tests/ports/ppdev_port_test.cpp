// PpdevPort through its real system calls, answered by the ppdev stand-in (libfake_ppdev.so,
// preloaded by the test run) with an emulator device behind /dev/parport0.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/hex_text.h"
#include "support/fake_ppdev/fake_ppdev.h"
#include "link/link.h"
#include "ports/port_table.h"
#include "ports/ppdev_port.h"
#include "ports/simulated_port.h"
#include "core/runtime_failure.h"

namespace velda {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNode = "/dev/parport0";

class PpdevPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the stand-in these tests would drive a real port, if the machine has one.
    ASSERT_TRUE(fake_ppdev::Loaded()) << "run with LD_PRELOAD=libfake_ppdev.so (ctest does)";
    fake_ppdev::Configure({});
    fake_ppdev::ResetCounts();
    unsetenv("VELDA_SIMULATE");  // a developer may have it set; the port table is tested here
  }
  void TearDown() override {
    if (fake_ppdev::Loaded()) fake_ppdev::Configure({});
    unsetenv("VELDA_SIMULATE");
    if (!tempDir_.empty()) fs::remove_all(tempDir_);
  }

  std::unique_ptr<PpdevPort> OpenNode(const std::string& device = kNode) {
    PortRefusal refusal;
    refusal.reason = PortRefusalReason::Busy;  // stale
    std::unique_ptr<PpdevPort> port = PpdevPort::Open(device, refusal);
    EXPECT_NE(port, nullptr) << refusal.Line();
    EXPECT_EQ(refusal.Code(), kResultOk);
    EXPECT_EQ(refusal.Line(), "");
    return port;
  }
  const std::string& TempDir() {
    if (tempDir_.empty()) {
      std::string pattern = (fs::path(::testing::TempDir()) / "ports_ppdev_XXXXXX").string();
      EXPECT_NE(mkdtemp(pattern.data()), nullptr);
      tempDir_ = pattern;
    }
    return tempDir_;
  }

  std::string tempDir_;
};

TEST_F(PpdevPortTest, LinkRoundTripStoresEveryByteAtItsAddress) {
  std::unique_ptr<PpdevPort> port = OpenNode();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->Describe(), kNode);
  Link link(port.get());
  std::uint8_t* memory = fake_ppdev::Memory();

  std::mt19937 random(20240501);
  std::map<std::int32_t, std::uint8_t> written;
  for (int i = 0; i < 300; ++i) {
    const auto address = static_cast<std::int32_t>(random() % 0x20000);
    const auto value = static_cast<std::uint8_t>(random());
    link.EmuWriteByte(value, address);
    written[address] = value;
  }
  for (const auto& [address, value] : written) {
    SCOPED_TRACE(address);
    std::uint8_t back = ~value;
    link.EmuReadByte(back, address);
    EXPECT_EQ(back, value);
    EXPECT_EQ(memory[address], value);  // the device stored it where it was meant to go
  }

  // Bit 17 is beyond the device: the write is dropped, the read gives 0xFF.
  const std::uint8_t before = memory[0x0ABCD];
  link.EmuWriteByte(static_cast<std::uint8_t>(~before), 0x20000 | 0x0ABCD);
  EXPECT_EQ(memory[0x0ABCD], before);
  std::uint8_t high = 0;
  link.EmuReadByte(high, 0x20000 | 0x0ABCD);
  EXPECT_EQ(high, 0xFF);
}

TEST_F(PpdevPortTest, EachRegisterAccessIsOneIoctl) {
  std::unique_ptr<PpdevPort> port = OpenNode();
  ASSERT_NE(port, nullptr);
  Link link(port.get());

  fake_ppdev::ResetCounts();
  link.EmuWriteByte(0xA5, 0x1C3F0);
  EXPECT_EQ(fake_ppdev::IoctlCount(), 148);
  EXPECT_EQ(fake_ppdev::RegisterIoctlCount(), 148);
  EXPECT_EQ(fake_ppdev::StatusReadCount(), 0);

  fake_ppdev::ResetCounts();
  std::uint8_t value = 0;
  link.EmuReadByte(value, 0x1C3F0);
  EXPECT_EQ(value, 0xA5);
  EXPECT_EQ(fake_ppdev::IoctlCount(), 178);
  EXPECT_EQ(fake_ppdev::RegisterIoctlCount(), 178);
  EXPECT_EQ(fake_ppdev::StatusReadCount(), 8);
  EXPECT_EQ(fake_ppdev::Log(), "");  // nothing but register accesses while running
}

TEST_F(PpdevPortTest, ClaimsExclusivelyAndReleasesOnDestruction) {
  std::unique_ptr<PpdevPort> port = OpenNode();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(fake_ppdev::Log(), std::string("open ") + kNode + ";PPEXCL;PPCLAIM");
  EXPECT_EQ(fake_ppdev::OpenCount(), 1);

  // A second program is refused at once (ppdev refuses an exclusive registration with ENXIO),
  // and its descriptor does not stay open.
  PortRefusal refusal;
  EXPECT_EQ(PpdevPort::Open(kNode, refusal), nullptr);
  const ResultCode code = refusal.Code();
  const std::string message = refusal.Line();
  EXPECT_NE(code, kResultOk);
  EXPECT_NE(message.find(kNode), std::string::npos) << message;
  EXPECT_NE(message.find("port busy"), std::string::npos) << message;
  EXPECT_EQ(fake_ppdev::OpenCount(), 1);

  fake_ppdev::ResetCounts();
  port.reset();
  EXPECT_EQ(fake_ppdev::Log(), "PPRELEASE;close");
  EXPECT_EQ(fake_ppdev::OpenCount(), 0);
  EXPECT_NE(OpenNode(), nullptr);  // free again
}

struct OpenFailureCase {
  const char* name;
  fake_ppdev::Config fault;
  ResultCode code;
  std::vector<std::string> texts;  // all in the message
};

TEST_F(PpdevPortTest, RefusedOpensGiveCodeAndOneLineNamingTheDevice) {
  const OpenFailureCase cases[] = {
      {"open ENOENT", {.failOpen = ENOENT}, 2, {"No such file or directory"}},
      {"open EACCES", {.failOpen = EACCES}, 5,
       {"Permission denied", "add your user to the lp group",
        "sudo usermod -aG lp $USER, then log in again"}},
      {"open EPERM", {.failOpen = EPERM}, 5, {"add your user to the lp group"}},
      {"open ENXIO", {.failOpen = ENXIO}, 152, {"No such device or address"}},
      {"PPEXCL EINVAL", {.failExcl = EINVAL}, 5, {"exclusively", "Invalid argument"}},
      {"PPCLAIM EBUSY", {.failClaim = EBUSY}, 5, {"port busy", "lp driver"}},
      {"PPCLAIM ENXIO", {.failClaim = ENXIO}, 152, {"port busy", "lp driver"}},
      {"PPCLAIM EACCES", {.failClaim = EACCES}, 5, {"lp group"}},
  };
  for (const OpenFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake_ppdev::Configure(c.fault);
    PortRefusal refusal;
    EXPECT_EQ(PpdevPort::Open(kNode, refusal), nullptr);
    const ResultCode code = refusal.Code();
    const std::string message = refusal.Line();
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(message.rfind(std::string(kNode) + ": ", 0), 0u) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    for (const std::string& text : c.texts)
      EXPECT_NE(message.find(text), std::string::npos) << message << "\nlacks: " << text;
    EXPECT_EQ(fake_ppdev::OpenCount(), 0);  // a refused claim closes its descriptor
  }
}

TEST_F(PpdevPortTest, PermissionAdviceNamesTheGroupOwningTheNode) {
  // A node that exists, with a group we know: ours, or lp when we may hand it over.
  const std::string node = TempDir() + "/parport0";
  std::ofstream(node).put('\0');
  gid_t gid = getegid();
  if (const group* lp = getgrnam("lp"); lp != nullptr && chown(node.c_str(), -1, lp->gr_gid) == 0)
    gid = lp->gr_gid;
  const group* owner = getgrgid(gid);
  ASSERT_NE(owner, nullptr);

  fake_ppdev::Configure({.nodes = {node}, .failOpen = EACCES});
  PortRefusal refusal;
  EXPECT_EQ(PpdevPort::Open(node, refusal), nullptr);
  const ResultCode code = refusal.Code();
  const std::string message = refusal.Line();
  EXPECT_EQ(code, kResultAccessDenied);
  const std::string name = owner->gr_name;
  if (gid == 0)
    EXPECT_NE(message.find("only root"), std::string::npos) << message;
  else
    EXPECT_NE(message.find("add your user to the " + name + " group (sudo usermod -aG " + name),
              std::string::npos)
        << message;
}

TEST_F(PpdevPortTest, RegisterFailureWhileRunningIsARuntimeFailureNamingTheDevice) {
  std::unique_ptr<PpdevPort> port = OpenNode();
  ASSERT_NE(port, nullptr);
  fake_ppdev::Configure({.failIoctl = EIO});

  struct RunCase {
    PortStep step;
    int code;  // EIO on a write is a write fault, on the status read a read fault
    const char* text;
  };
  const RunCase cases[] = {
      {{PortOp::WriteData, 0x01}, 101, "data register"},
      {{PortOp::WriteControl, 0x08}, 101, "control register"},
      {{PortOp::ReadStatus, 0}, 100, "status register"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint8_t status[1] = {};
    try {
      port->Run(std::span<const PortStep>(&c.step, 1), status);
      ADD_FAILURE() << "no RuntimeFailure";
    } catch (const RuntimeFailure& failure) {
      EXPECT_EQ(failure.code(), c.code);
      const std::string what = failure.what();
      EXPECT_NE(what.find(kNode), std::string::npos) << what;
      EXPECT_NE(what.find(c.text), std::string::npos) << what;
      EXPECT_NE(what.find("Input/output error"), std::string::npos) << what;
    }
  }
  // And through the link, which stops at its first access.
  EXPECT_THROW(Link(port.get()).EmuWriteByte(0x12, 0x100), RuntimeFailure);
}

TEST_F(PpdevPortTest, StandInImageFileHoldsWhatWasWritten) {
  const std::string image = TempDir() + "/device.rom";
  fake_ppdev::Configure({.image = image});
  {
    std::unique_ptr<PpdevPort> port = OpenNode();
    ASSERT_NE(port, nullptr);
    Link(port.get()).EmuWriteByte(0x42, 0x1C3F0);
  }
  std::ifstream in(image, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(bytes.size(), 131072u);
  for (std::size_t a = 0; a < bytes.size(); ++a)
    if (static_cast<std::uint8_t>(bytes[a]) != (a == 0x1C3F0 ? 0x42 : 0xFF))
      FAIL() << "byte " << a << " is " << int(static_cast<std::uint8_t>(bytes[a]));
}

TEST_F(PpdevPortTest, PortTableOpensTheNodesItDetects) {
  // Nodes the stand-in answers for, in a folder where no file exists: found through access().
  const std::string devDir = TempDir() + "/dev";
  fs::create_directories(devDir);
  fake_ppdev::Config nodes{.nodes = {devDir + "/parport0", devDir + "/parport2"}};
  fake_ppdev::Configure(nodes);
  const PortTable table = PortTable::Detect(devDir, TempDir() + "/lpt1.rom");
  EXPECT_EQ(table.Entry(1).kind, PortKind::Ppdev);
  EXPECT_EQ(table.Entry(2).kind, PortKind::Absent);
  EXPECT_EQ(table.Entry(3).kind, PortKind::Ppdev);

  PortOpenResult opened = table.Open(1);
  ASSERT_NE(opened.port, nullptr) << opened.refusal.Line();
  EXPECT_EQ(opened.refusal.Code(), kResultOk);
  EXPECT_EQ(opened.port->Describe(), devDir + "/parport0");

  nodes.failClaim = EBUSY;
  fake_ppdev::Configure(nodes);
  const PortOpenResult busy = table.Open(3);
  EXPECT_EQ(busy.port, nullptr);
  EXPECT_EQ(busy.refusal.Code(), kResultAccessDenied);
  EXPECT_NE(busy.refusal.Line().find(devDir + "/parport2: port busy"), std::string::npos) << busy.refusal.Line();
}

TEST_F(PpdevPortTest, DefaultDetectLooksInDev) {
  // The stand-in makes /dev/parport0 exist, so LPT1 is that port and nothing is simulated.
  const PortTable table = PortTable::Detect();
  EXPECT_EQ(table.Entry(1).kind, PortKind::Ppdev);
  EXPECT_EQ(table.Describe(1), kNode);
  EXPECT_NE(table.Word(1), 0);

  // Unless simulation is asked for.
  setenv("VELDA_SIMULATE", "1", 1);
  const PortTable simulated = PortTable::Detect();
  EXPECT_EQ(simulated.Entry(1).kind, PortKind::Simulated);
  EXPECT_EQ(simulated.Entry(1).device, SimulatedImagePath());
  EXPECT_EQ(simulated.Describe(1), "simulated emulator");
  EXPECT_EQ(simulated.Entry(2).kind, PortKind::Absent);
}


// What another program (or the kernel) leaves on the lines before velda claims the port.
TEST_F(PpdevPortTest, AClaimLeavesTheControlRegisterAsTheKernelDoes) {
  const int fd = ::open(kNode, O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ioctl(fd, PPCLAIM), 0);
  unsigned char control = 0;
  EXPECT_EQ(::ioctl(fd, PPRCONTROL, &control), 0);
  EXPECT_EQ(control, 0x0C);
  ::ioctl(fd, PPRELEASE);
  ::close(fd);
}

// Sets the lines as another ppdev user would, and lets go of the port.
void LeaveLines(std::uint8_t data, std::uint8_t control) {
  const int fd = ::open(kNode, O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ioctl(fd, PPCLAIM), 0);
  EXPECT_EQ(::ioctl(fd, PPWDATA, &data), 0);
  EXPECT_EQ(::ioctl(fd, PPWCONTROL, &control), 0);
  EXPECT_EQ(::ioctl(fd, PPRELEASE), 0);
  ::close(fd);
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The first write through a freshly claimed port is stored, whatever the lines were left at
// before the claim (the claim itself writes 0x0C) or after it.
TEST_F(PpdevPortTest, EveryControlValueLeftOnThePortStoresTheFirstWrite) {
  std::uint8_t* memory = fake_ppdev::Memory();
  std::vector<std::string> failed;
  for (unsigned control = 0x00; control <= 0x1F; ++control) {
    for (const bool beforeClaim : {true, false}) {
      // A byte and an address of its own per case, so a byte left by an earlier case never
      // passes for this one; never 0xFF, which erased memory holds and a lost read gives.
      const auto value = static_cast<std::uint8_t>(0x80 | control << 1 | beforeClaim);
      const std::int32_t address = 0x10000 | static_cast<std::int32_t>(control << 4 | beforeClaim);
      if (beforeClaim) LeaveLines(0x00, static_cast<std::uint8_t>(control));
      std::unique_ptr<PpdevPort> port = OpenNode();
      ASSERT_NE(port, nullptr);
      if (!beforeClaim) {
        const PortStep left[] = {{PortOp::WriteData, 0x00},
                                 {PortOp::WriteControl, static_cast<std::uint8_t>(control)}};
        port->Run(left, nullptr);
      }
      Link link(port.get());
      link.EmuWriteByte(value, address);
      std::uint8_t back = static_cast<std::uint8_t>(~value);
      link.EmuReadByte(back, address);
      if (back != value || memory[address] != value) {
        failed.push_back("control " + ByteToHex(static_cast<std::uint8_t>(control)) + (beforeClaim ? " before" : " after") +
                         " the claim");
      }
    }
  }
  EXPECT_TRUE(failed.empty()) << failed.size() << " cases lost the first write:\n"
                              << Lines(failed);
}

// A run that ends in the middle of an operation (a killed program): the next run claims the
// port again and its first write is stored.
TEST_F(PpdevPortTest, AnOperationCutOffByTheEndOfARunLosesAtMostItself) {
  std::uint8_t* memory = fake_ppdev::Memory();
  const WriteSequence write = BuildWriteSequence(0x69, 0x0ABCD);
  const ReadSequence read = BuildReadSequence(0x0ABCD);
  std::vector<std::string> failed;
  for (const std::span<const PortStep> cut :
       {std::span<const PortStep>(write), std::span<const PortStep>(read)}) {
    for (std::size_t k = 0; k < cut.size(); ++k) {
      // Never the previous case's byte, never 0xFF.
      const auto value = static_cast<std::uint8_t>((k * 7 + cut.size()) % 255);
      {
        std::unique_ptr<PpdevPort> port = OpenNode();
        ASSERT_NE(port, nullptr);
        std::uint8_t status[8] = {};
        port->Run(cut.first(k), status);
      }
      std::unique_ptr<PpdevPort> port = OpenNode();
      ASSERT_NE(port, nullptr);
      Link link(port.get());
      link.EmuWriteByte(value, 0x1C3F0);
      std::uint8_t back = static_cast<std::uint8_t>(~value);
      link.EmuReadByte(back, 0x1C3F0);
      if (back != value || memory[0x1C3F0] != value) {
        failed.push_back(std::string(cut.size() == write.size() ? "write" : "read") +
                         " cut after " + std::to_string(k) + " steps");
      }
    }
  }
  EXPECT_TRUE(failed.empty()) << failed.size() << " cut points lost the next run's first write:\n"
                              << Lines(failed);
}

}  // namespace
}  // namespace velda
