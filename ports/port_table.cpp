#include "ports/port_table.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "ports/ppdev_port.h"
#include "ports/simulated_port.h"

namespace velda {

namespace {

// ppdev numbers its nodes like the kernel numbers its ports; more than 16 is unheard of.
constexpr int kMaxScannedPorts = 16;
// The addresses a PC BIOS gives LPT1, LPT2 and LPT3.
constexpr std::uint16_t kConventionalBase[3] = {0x378, 0x278, 0x3BC};

const PortEntry kAbsentEntry{};

constexpr char kUsbPrinterNote[] = "USB printer adapters can't drive VELDA";

std::string NodePath(const std::string& devDir, int number) {
  return devDir + "/parport" + std::to_string(number);
}

bool NodeExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// usblp's nodes, /dev/usb/lpN: printers spoken to in whole bytes, whose lines no program can
// set one by one as the emulator's protocol needs.
bool AnyUsbPrinter(const std::string& devDir) {
  for (int number = 0; number < kMaxScannedPorts; ++number)
    if (NodeExists(devDir + "/usb/lp" + std::to_string(number))) return true;
  return false;
}

// VELDA_SIMULATE=1 asks for the simulated emulator whatever ports the machine has: tests must
// never drive real hardware, and a user can try a firmware without the emulator attached.
bool SimulationAsked() {
  const char* value = std::getenv("VELDA_SIMULATE");
  return value != nullptr && std::string_view(value) == "1";
}

// The first number of procDir/parportN/base-addr ("888\t1912"), 0 when missing or unusable.
std::uint16_t KernelBase(const std::string& procDir, int number) {
  const std::string path = procDir + "/parport" + std::to_string(number) + "/base-addr";
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return 0;
  char text[64] = {};
  const std::size_t got = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[got] = '\0';
  char* end = nullptr;
  const unsigned long base = std::strtoul(text, &end, 0);
  if (end == text || base > 0xFFFF) return 0;
  return static_cast<std::uint16_t>(base);
}

}  // namespace

PortTable PortTable::Detect() { return Detect(SystemRoots{}, SimulatedImagePath()); }

PortTable PortTable::Detect(const std::string& devDir, const std::string& imagePath) {
  SystemRoots roots;
  roots.dev = devDir;
  return Detect(roots, imagePath);
}

PortTable PortTable::Detect(const SystemRoots& roots, const std::string& imagePath) {
  const std::string& devDir = roots.dev;
  const std::string procDir = roots.proc + "/sys/dev/parport";
  // The kernel lists each parallel port it drives in /sys/class/parport and in
  // /proc/sys/dev/parport, whether or not ppdev is loaded; ppdev makes a node only for such a
  // port, so the node tells it as well.
  auto kernelHas = [&](int number) {
    const std::string name = "/parport" + std::to_string(number);
    return NodeExists(roots.sys + "/class/parport" + name) || NodeExists(procDir + name) ||
           NodeExists(devDir + name);
  };

  PortTable table;
  const bool simulate = SimulationAsked();
  bool anyPort = false;
  for (int number = 0; number < kMaxScannedPorts && !anyPort && !simulate; ++number)
    anyPort = kernelHas(number);

  if (!anyPort) {
    // Without a parallel port the emulator is simulated, so every function stays usable.
    table.entries_[0] = PortEntry{kConventionalBase[0], PortKind::Simulated, imagePath};
    // A user who plugged in a USB printer adapter expects it to be the port: say why it is
    // not. Who asked for the simulation needs no such word.
    table.usbPrinterOnly_ = !simulate && AnyUsbPrinter(devDir);
    return table;
  }

  for (int i = 0; i < 3; ++i) {
    const std::string node = NodePath(devDir, i);
    if (!NodeExists(node)) {
      // Simulating here would take a load meant for the emulator on that port; the port is
      // absent instead, and keeps the node it lacks for the message.
      if (kernelHas(i)) table.entries_[i] = PortEntry{0, PortKind::Absent, node};
      continue;
    }
    // The words tell the ports apart (the Options menu steps through them, NumberOf maps
    // back), so each present port gets a distinct non-zero word: the kernel's base address,
    // else the conventional one, else any conventional one still free. USB adapters, for
    // instance, report base 0.
    const std::uint16_t candidates[] = {KernelBase(procDir, i), kConventionalBase[i],
                                        kConventionalBase[0], kConventionalBase[1],
                                        kConventionalBase[2]};
    std::uint16_t word = 0;
    for (const std::uint16_t candidate : candidates) {
      if (candidate != 0 && table.NumberOf(candidate) == 0) {
        word = candidate;
        break;
      }
    }
    table.entries_[i] = PortEntry{word, PortKind::Ppdev, node};
  }
  return table;
}

const PortEntry& PortTable::Entry(int n) const {
  return n >= 1 && n <= 3 ? entries_[n - 1] : kAbsentEntry;
}

std::uint16_t PortTable::Word(int n) const { return Entry(n).word; }

int PortTable::NumberOf(std::uint16_t word) const {
  if (word == 0) return 0;
  for (int n = 1; n <= 3; ++n)
    if (entries_[n - 1].kind != PortKind::Absent && entries_[n - 1].word == word) return n;
  return 0;
}

std::string PortTable::Describe(int n) const {
  const PortEntry& entry = Entry(n);
  switch (entry.kind) {
    case PortKind::Ppdev: return entry.device;
    case PortKind::Simulated: return kSimulatedPortName;
    case PortKind::Absent: break;
  }
  return entry.device.empty() ? "not present" : "no " + entry.device;
}

std::string PortTable::Note(int n) const {
  return Entry(n).kind == PortKind::Simulated && usbPrinterOnly_ ? kUsbPrinterNote : "";
}

PortRefusal PortTable::Absence(int n) const {
  const PortEntry& entry = Entry(n);
  PortRefusal refusal;
  if (entry.kind != PortKind::Absent) return refusal;
  refusal.reason = PortRefusalReason::Absent;
  refusal.port = n;
  refusal.kernelHasPort = !entry.device.empty();
  refusal.path = entry.device;
  return refusal;
}

PortOpenResult PortTable::Open(int n, PortAccess access) const {
  PortOpenResult result;
  const PortEntry& entry = Entry(n);
  switch (entry.kind) {
    case PortKind::Ppdev:
      result.port = PpdevPort::Open(entry.device, result.refusal);
      break;
    case PortKind::Simulated:
      if (std::unique_ptr<RomImage> image =
              RomImage::Open(entry.device, result.refusal, imageSync_, access))
        result.port = std::make_unique<SimulatedPort>(std::move(image));
      break;
    case PortKind::Absent: result.refusal = Absence(n); break;
  }
  return result;
}

}  // namespace velda
