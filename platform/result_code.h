#pragma once
#include <cstdint>

namespace velda {

// Outcome of opening a file or port: 0 success, 1..254 file and device errors numbered as
// the DOS file layer numbered them, 255 the emulator write (read-back) error.
using ResultCode = std::uint8_t;

constexpr ResultCode kResultOk = 0;
constexpr ResultCode kResultFileNotFound = 2;
constexpr ResultCode kResultAccessDenied = 5;
constexpr ResultCode kResultVerifyError = 255;

}  // namespace velda
