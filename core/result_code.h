#pragma once
#include <cstdint>
#include <string_view>

namespace velda {

// Outcome of opening a file or port: 0 success, 1..254 file and device errors numbered as
// the DOS file layer numbered them, 255 the emulator write (read-back) error.
using ResultCode = std::uint8_t;

constexpr ResultCode kResultOk = 0;
constexpr ResultCode kResultAccessDenied = 5;
constexpr ResultCode kResultVerifyError = 255;

// The read-back error's words. ResultMessage gives them with the leading space of every
// message; the loaders and LoadBinary's caller write them straight behind " Loading...".
inline constexpr std::string_view kVerifyErrorMessage = " Writing VELDA error...";
inline constexpr std::string_view kVerifyErrorText = kVerifyErrorMessage.substr(1);

// The message of a code (leading space included), or an empty view for a code without one.
std::string_view ResultMessage(ResultCode code);

}  // namespace velda
