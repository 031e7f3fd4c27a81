// PortTable over a temporary tree standing in for /dev, /sys and /proc: plain files named
// parportN mark the nodes that exist, and proc/sys/dev/parport gives base addresses.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "link/link.h"
#include "ports/port_table.h"

namespace velda {
namespace {

namespace fs = std::filesystem;

class PortTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "ports_table_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    devDir_ = (root_ / "dev").string();
    roots_ = {(root_ / "dev").string(), (root_ / "sys").string(), (root_ / "proc").string()};
    procDir_ = roots_.proc + "/sys/dev/parport";
    image_ = (root_ / "state" / "velda" / "lpt1.rom").string();
    fs::create_directories(devDir_);
    unsetenv("VELDA_SIMULATE");  // a developer may have it set; detection is tested here
  }
  void TearDown() override {
    unsetenv("VELDA_SIMULATE");
    fs::remove_all(root_);
  }

  void AddNode(int number) {
    std::ofstream(devDir_ + "/parport" + std::to_string(number)).put('\0');
  }
  void SetKernelBase(int number, const std::string& text) {
    const fs::path dir = fs::path(procDir_) / ("parport" + std::to_string(number));
    fs::create_directories(dir);
    std::ofstream(dir / "base-addr") << text;
  }
  PortTable Detect() const { return PortTable::Detect(roots_, image_); }

  fs::path root_;
  SystemRoots roots_;
  std::string devDir_, procDir_, image_;
};

struct LayoutCase {
  std::vector<int> nodes;  // parportN files present
  PortKind kinds[3];
  std::uint16_t words[3];
};

TEST_F(PortTableTest, NodesDecideWhichPortsArePresent) {
  const LayoutCase cases[] = {
      {{}, {PortKind::Simulated, PortKind::Absent, PortKind::Absent}, {0x378, 0, 0}},
      {{0}, {PortKind::Ppdev, PortKind::Absent, PortKind::Absent}, {0x378, 0, 0}},
      {{0, 2}, {PortKind::Ppdev, PortKind::Absent, PortKind::Ppdev}, {0x378, 0, 0x3BC}},
      {{1}, {PortKind::Absent, PortKind::Ppdev, PortKind::Absent}, {0, 0x278, 0}},
      {{0, 1, 2}, {PortKind::Ppdev, PortKind::Ppdev, PortKind::Ppdev}, {0x378, 0x278, 0x3BC}},
      // The machine has a port, only not one of the first three: nothing is simulated.
      {{5}, {PortKind::Absent, PortKind::Absent, PortKind::Absent}, {0, 0, 0}},
  };
  for (const LayoutCase& c : cases) {
    std::string label = "nodes:";
    for (int n : c.nodes) label += " parport" + std::to_string(n);
    SCOPED_TRACE(label);
    fs::remove_all(devDir_);
    fs::create_directories(devDir_);
    for (int n : c.nodes) AddNode(n);

    const PortTable table = Detect();
    for (int n = 1; n <= 3; ++n) {
      SCOPED_TRACE("LPT" + std::to_string(n));
      const PortEntry& entry = table.Entry(n);
      EXPECT_EQ(entry.kind, c.kinds[n - 1]);
      EXPECT_EQ(entry.word, c.words[n - 1]);
      EXPECT_EQ(table.Word(n), c.words[n - 1]);
      switch (entry.kind) {
        case PortKind::Ppdev:
          EXPECT_EQ(entry.device, devDir_ + "/parport" + std::to_string(n - 1));
          EXPECT_EQ(table.Describe(n), entry.device);
          break;
        case PortKind::Simulated:
          EXPECT_EQ(entry.device, image_);
          EXPECT_EQ(table.Describe(n), "simulated emulator");
          break;
        case PortKind::Absent:
          EXPECT_EQ(table.Describe(n), "not present");
          break;
      }
      EXPECT_EQ(table.NumberOf(table.Word(n)), entry.kind == PortKind::Absent ? 0 : n);
    }
  }
}

// Machines as Linux tells them: a port the kernel knows is in sys/class/parport or in
// proc/sys/dev/parport; dev/parportN is its ppdev node; dev/usb/lpN a USB printer adapter.
struct MachineCase {
  const char* machine;
  std::vector<std::string> paths;  // in the tree; a folder when the name ends in "/"
  const char* simulate;            // VELDA_SIMULATE, or null for unset
  PortKind kinds[3];
  std::string describe[3];  // relative to the tree's dev folder: "@parport0" is "<dev>/parport0"
  std::string absence[3];   // the refusal of an absent port, empty for a present one
  std::string note;         // what LPT1's description adds
};

TEST_F(PortTableTest, MachinesWithAndWithoutPortsAndPpdev) {
  const PortKind P = PortKind::Ppdev, S = PortKind::Simulated, A = PortKind::Absent;
  const std::string sim = "simulated emulator", none = "not present";
  const std::string loadPpdev = " is not present: load the ppdev module: sudo modprobe ppdev";
  const std::string usb = "USB printer adapters can't drive VELDA";
  const std::string sys0 = "sys/class/parport/parport0/", proc0 = "proc/sys/dev/parport/parport0/";
  const MachineCase cases[] = {
      {"no port at all", {}, nullptr, {S, A, A}, {sim, none, none},
       {"", "LPT2 is not present", "LPT3 is not present"}, ""},
      {"parport0 known to /sys, ppdev not loaded", {sys0}, nullptr, {A, A, A},
       {"no @parport0", none, none},
       {"LPT1" + loadPpdev, "LPT2 is not present", "LPT3 is not present"}, ""},
      {"parport0 known to /proc, ppdev not loaded", {proc0}, nullptr, {A, A, A},
       {"no @parport0", none, none},
       {"LPT1" + loadPpdev, "LPT2 is not present", "LPT3 is not present"}, ""},
      {"parport0 known to /sys, with its node", {sys0, "dev/parport0"}, nullptr, {P, A, A},
       {"@parport0", none, none}, {"", "LPT2 is not present", "LPT3 is not present"}, ""},
      {"parport0 known to /proc, with its node", {proc0, "dev/parport0"}, nullptr, {P, A, A},
       {"@parport0", none, none}, {"", "LPT2 is not present", "LPT3 is not present"}, ""},
      // ppdev makes a node only for a port the kernel has, so the node alone tells it too.
      {"a node only", {"dev/parport0"}, nullptr, {P, A, A}, {"@parport0", none, none},
       {"", "LPT2 is not present", "LPT3 is not present"}, ""},
      {"three ports, parport1 without its node",
       {sys0, "sys/class/parport/parport1/", "proc/sys/dev/parport/parport2/", "dev/parport0",
        "dev/parport2"},
       nullptr, {P, A, P}, {"@parport0", "no @parport1", "@parport2"},
       {"", "LPT2" + loadPpdev, ""}, ""},
      {"only parport3 known: none of LPT1 to LPT3", {"sys/class/parport/parport3/"}, nullptr,
       {A, A, A}, {none, none, none},
       {"LPT1 is not present", "LPT2 is not present", "LPT3 is not present"}, ""},
      {"VELDA_SIMULATE=1 with ports", {sys0, "dev/parport0", "dev/parport1"}, "1", {S, A, A},
       {sim, none, none}, {"", "LPT2 is not present", "LPT3 is not present"}, ""},
      {"VELDA_SIMULATE=1, ppdev not loaded", {proc0}, "1", {S, A, A}, {sim, none, none},
       {"", "LPT2 is not present", "LPT3 is not present"}, ""},
      {"a USB printer adapter, no parallel port", {"dev/usb/lp0"}, nullptr, {S, A, A},
       {sim, none, none}, {"", "LPT2 is not present", "LPT3 is not present"}, usb},
      {"a second USB printer adapter only", {"dev/usb/lp1"}, nullptr, {S, A, A},
       {sim, none, none}, {"", "LPT2 is not present", "LPT3 is not present"}, usb},
      // Simulation asked for needs no excuse.
      {"VELDA_SIMULATE=1 with a USB printer adapter", {"dev/usb/lp0"}, "1", {S, A, A},
       {sim, none, none}, {"", "LPT2 is not present", "LPT3 is not present"}, ""},
      {"a USB printer adapter beside a parallel port", {"dev/usb/lp0", sys0, "dev/parport0"},
       nullptr, {P, A, A}, {"@parport0", none, none},
       {"", "LPT2 is not present", "LPT3 is not present"}, ""},
      {"a USB printer adapter, ppdev not loaded", {"dev/usb/lp0", proc0}, nullptr, {A, A, A},
       {"no @parport0", none, none},
       {"LPT1" + loadPpdev, "LPT2 is not present", "LPT3 is not present"}, ""},
  };
  auto inDev = [&](const std::string& text) {
    const std::size_t at = text.find('@');
    if (at == std::string::npos) return text;
    return text.substr(0, at) + devDir_ + "/" + text.substr(at + 1);
  };
  for (const MachineCase& c : cases) {
    SCOPED_TRACE(c.machine);
    fs::remove_all(root_);
    fs::create_directories(devDir_);
    for (const std::string& path : c.paths) {
      const fs::path place = root_ / path;
      if (path.back() == '/') {
        fs::create_directories(place);
      } else {
        fs::create_directories(place.parent_path());
        std::ofstream(place).put('\0');
      }
    }
    if (c.simulate)
      setenv("VELDA_SIMULATE", c.simulate, 1);
    else
      unsetenv("VELDA_SIMULATE");

    const PortTable table = Detect();
    for (int n = 1; n <= 3; ++n) {
      SCOPED_TRACE("LPT" + std::to_string(n));
      EXPECT_EQ(table.Entry(n).kind, c.kinds[n - 1]);
      EXPECT_EQ(table.Word(n) != 0, c.kinds[n - 1] != PortKind::Absent);
      EXPECT_EQ(table.Describe(n), inDev(c.describe[n - 1]));
      EXPECT_EQ(table.WhyAbsent(n), c.absence[n - 1]);
      EXPECT_EQ(table.Note(n), n == 1 ? c.note : "");
      if (c.kinds[n - 1] == PortKind::Absent) {
        // Opening it says the same; nothing is driven.
        const PortOpenResult opened = table.Open(n);
        EXPECT_EQ(opened.port, nullptr);
        EXPECT_EQ(opened.refusal.Code(), 152);
        EXPECT_EQ(opened.refusal.Line(), c.absence[n - 1]);
      }
    }
  }
}

struct SimulateCase {
  const char* value;  // VELDA_SIMULATE, or null for unset
  bool ports;         // the machine has parport0 to parport2
  bool simulated;     // LPT1 is the simulated emulator
};

TEST_F(PortTableTest, SimulateOneTakesTheSimulatedEmulatorWhateverTheMachineHas) {
  const SimulateCase cases[] = {
      {"1", true, true},    {"1", false, true},  {nullptr, true, false}, {"0", true, false},
      {"", true, false},    {"yes", true, false}, {"11", true, false},   {" 1", true, false},
      {"0", false, true},
  };
  for (const SimulateCase& c : cases) {
    SCOPED_TRACE(std::string("VELDA_SIMULATE=") + (c.value ? c.value : "(unset)") +
                 (c.ports ? " with ports" : " without ports"));
    fs::remove_all(devDir_);
    fs::create_directories(devDir_);
    if (c.ports)
      for (int n : {0, 1, 2}) AddNode(n);
    if (c.value)
      setenv("VELDA_SIMULATE", c.value, 1);
    else
      unsetenv("VELDA_SIMULATE");

    const PortTable table = Detect();
    if (c.simulated) {
      EXPECT_EQ(table.Entry(1).kind, PortKind::Simulated);
      EXPECT_EQ(table.Entry(1).device, image_);
      EXPECT_EQ(table.Word(1), 0x378);
      EXPECT_EQ(table.Describe(1), "simulated emulator");
      EXPECT_EQ(table.Entry(2).kind, PortKind::Absent);
      EXPECT_EQ(table.Entry(3).kind, PortKind::Absent);
    } else {
      for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(table.Entry(n).kind, PortKind::Ppdev) << "LPT" << n;
        EXPECT_EQ(table.Describe(n), devDir_ + "/parport" + std::to_string(n - 1));
      }
    }
  }
}

TEST_F(PortTableTest, KernelBaseAddressesAreUsedButWordsStayDistinct) {
  for (int n : {0, 1, 2}) AddNode(n);
  SetKernelBase(0, "956\t1980\n");  // decimal, as the kernel writes it: 0x3BC
  SetKernelBase(1, "956\t1980\n");  // the same again: LPT2 falls back to its usual 0x278
  // LPT3 has no base-addr; its usual 0x3BC is taken, so it gets the free 0x378.
  PortTable table = Detect();
  EXPECT_EQ(table.Word(1), 0x3BC);
  EXPECT_EQ(table.Word(2), 0x278);
  EXPECT_EQ(table.Word(3), 0x378);

  // A USB adapter reports 0, and an unreadable text gives nothing: the usual addresses.
  SetKernelBase(0, "0\t0\n");
  SetKernelBase(1, "garbage");
  SetKernelBase(2, "0x2BC");
  table = Detect();
  EXPECT_EQ(table.Word(1), 0x378);
  EXPECT_EQ(table.Word(2), 0x278);
  EXPECT_EQ(table.Word(3), 0x2BC);

  std::set<int> numbers;
  for (int n = 1; n <= 3; ++n) numbers.insert(table.NumberOf(table.Word(n)));
  EXPECT_EQ(numbers, (std::set<int>{1, 2, 3}));
}

TEST_F(PortTableTest, OutOfRangeNumbersAndWordsAreAbsent) {
  AddNode(0);
  const PortTable table = Detect();
  for (int n : {-1, 0, 4}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(table.Word(n), 0);
    EXPECT_EQ(table.Entry(n).kind, PortKind::Absent);
    EXPECT_EQ(table.Describe(n), "not present");
  }
  EXPECT_EQ(table.NumberOf(0), 0);  // the word of every absent port
  EXPECT_EQ(table.NumberOf(0x278), 0);
  EXPECT_EQ(table.NumberOf(0x378), 1);
}

TEST_F(PortTableTest, OpeningAnAbsentPortIsRefused) {
  AddNode(1);
  const PortTable table = Detect();
  for (int n : {1, 3, 4}) {
    SCOPED_TRACE(n);
    const PortOpenResult opened = table.Open(n);
    EXPECT_EQ(opened.port, nullptr);
    EXPECT_EQ(opened.refusal.Code(), 152);
    EXPECT_EQ(opened.refusal.Line(), "LPT" + std::to_string(n) + " is not present");
  }
}

TEST_F(PortTableTest, SimulatedPortKeepsItsImageAndIsHeldByOneUser) {
  const PortTable table = Detect();
  ASSERT_EQ(table.Entry(1).kind, PortKind::Simulated);
  {
    PortOpenResult first = table.Open(1);
    ASSERT_NE(first.port, nullptr) << first.refusal.Line();
    EXPECT_EQ(first.port->Describe(), "simulated emulator");
    EXPECT_EQ(fs::file_size(image_), 131072u);
    Link(first.port.get()).EmuWriteByte(0x42, 0x1C3F0);

    // While this program holds the image, another opener is told the port is busy.
    const PortOpenResult second = table.Open(1);
    EXPECT_EQ(second.port, nullptr);
    EXPECT_NE(second.refusal.Code(), 0);
    EXPECT_NE(second.refusal.Line().find("port busy"), std::string::npos) << second.refusal.Line();
  }
  // Released, and kept like a powered device.
  PortOpenResult again = table.Open(1);
  ASSERT_NE(again.port, nullptr) << again.refusal.Line();
  std::uint8_t value = 0;
  Link link(again.port.get());
  link.EmuReadByte(value, 0x1C3F0);
  EXPECT_EQ(value, 0x42);
  link.EmuReadByte(value, 0x1C3F1);
  EXPECT_EQ(value, 0xFF);
}

}  // namespace
}  // namespace velda
