#pragma once
// The test stand-in for ppdev nodes (libfake_ppdev.so, loaded with LD_PRELOAD). It answers
// open/access/ioctl/close for the paths in FAKE_PPDEV_NODES (comma separated, default
// "/dev/parport0") as ppdev would, with an EmulatorDevice behind each node. Its memory is an
// in-process array, or the 131,072-byte file FAKE_PPDEV_IMAGE names (created full of 0xFF).
// FAKE_PPDEV_FAIL = "<call>-<errno>" makes a call fail: call is open, excl, claim or ioctl (every
// register access), errno one of eacces, eperm, enoent, ebusy, enxio, enodev, eio, einval.
// FAKE_PPDEV_BUSY = "stuck-low" or "stuck-high" holds the Busy line at one level, so every read
// gives 0xFF or 0x00 whatever was written (a device that does not read back).
// Variables are read at every call, so a test can change them between opens.
//
// A test in the same process finds these functions with dlsym(RTLD_DEFAULT, name); their
// absence means the stand-in is not loaded.

#include <cstdint>

extern "C" {
// ioctls on stand-in descriptors since the last reset: all of them, and register accesses.
using FakePpdevCountFn = long (*)();
long fake_ppdev_ioctl_count();
long fake_ppdev_register_ioctl_count();
long fake_ppdev_data_write_count();
long fake_ppdev_control_write_count();
long fake_ppdev_status_read_count();
// Clears the counts and the call log.
using FakePpdevResetFn = void (*)();
void fake_ppdev_reset_counts();
// The calls other than register accesses, in order: "open /dev/parport0;PPEXCL;PPCLAIM;...".
using FakePpdevLogFn = const char* (*)();
const char* fake_ppdev_log();
// Stand-in descriptors currently open.
using FakePpdevOpenCountFn = int (*)();
int fake_ppdev_open_count();
// The memory behind the first node of FAKE_PPDEV_NODES (created on first use).
using FakePpdevMemoryFn = std::uint8_t* (*)();
std::uint8_t* fake_ppdev_memory();
}
