#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/parallel_port.h"
#include "ports/port_refusal.h"
#include "ports/simulated_port.h"

namespace velda {

struct PortEntry {
  std::uint16_t word = 0;  // the BIOS word: base address, 0 when the port is absent
  PortKind kind = PortKind::Absent;
  // "/dev/parport0", or the simulated emulator's image file. For an absent port the kernel
  // has, the ppdev node it lacks; empty for a port the machine does not have.
  std::string device;
};

// The system folders detection reads; tests point them into a temporary tree.
struct SystemRoots {
  std::string dev = "/dev";    // parportN, the ppdev nodes
  std::string sys = "/sys";    // class/parport/parportN
  std::string proc = "/proc";  // sys/dev/parport/parportN, with base-addr
};

struct PortOpenResult {
  std::unique_ptr<ParallelPort> port;  // null when refused
  PortRefusal refusal;                 // why, when refused
};

// The BIOS printer-port words of a DOS PC, as Linux has them. The machine has parallel ports
// when the kernel knows one (/sys/class/parport/parportN, /proc/sys/dev/parport/parportN, or
// its ppdev node /dev/parportN); LPTn is then /dev/parport(n-1), absent when that node is
// missing. When it has none, or with VELDA_SIMULATE=1 in the environment, LPT1 is the
// simulated emulator and LPT2, LPT3 are absent.
class PortTable {
 public:
  // imagePath is the simulated emulator's image.
  static PortTable Detect(const SystemRoots& roots, const std::string& imagePath);
  // The nodes in devDir, the rest of the system where it is.
  static PortTable Detect(const std::string& devDir, const std::string& imagePath);
  static PortTable Detect();  // the system's own folders and SimulatedImagePath()

  std::uint16_t Word(int n) const;          // n = 1..3; 0 when absent
  const PortEntry& Entry(int n) const;      // n = 1..3
  int NumberOf(std::uint16_t word) const;   // 1..3, or 0 when no present port has that word
  // "/dev/parport0", "simulated emulator", "no /dev/parport0" (the kernel has the port, ppdev
  // gives it no node) or "not present", for the banner and status line.
  std::string Describe(int n) const;
  // What to show beside the description, empty for nothing: why a USB printer adapter was not
  // taken for the port.
  std::string Note(int n) const;
  // The one-line refusal of an absent port, saying what to do about it where that is known; empty
  // for a present port.
  std::string WhyAbsent(int n) const { return Absence(n).Line(); }
  // Claims LPTn; a claim for reading only takes the simulated emulator's image so (PortAccess).
  PortOpenResult Open(int n, PortAccess access = PortAccess::ReadWrite) const;
  // How the simulated emulator's image is written to the disk (SyncMapping unless a test
  // counts the syncs).
  void SetImageSync(ImageSync sync) { imageSync_ = std::move(sync); }

 private:
  // An absent port's refusal; none for a present port.
  PortRefusal Absence(int n) const;

  std::array<PortEntry, 3> entries_{};
  bool usbPrinterOnly_ = false;  // simulated for want of a port, beside a USB printer adapter
  ImageSync imageSync_ = SyncMapping;
};

}  // namespace velda
