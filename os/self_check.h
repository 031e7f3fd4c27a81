#pragma once
#include <string>

namespace velda {

// The build appends a trailer to the executable: the magic "VELDA-CK", the CRC-32 of every
// byte before the trailer and that length. CheckExecutable verifies the file at path; on a
// mismatch it returns false with a one-line reason. A file without a trailer (stripped by a
// packager) passes.
bool CheckExecutable(const std::string& path, std::string& reason);
// Appends (or replaces) the trailer. Used by the build; returns false with a reason on failure.
bool StampExecutable(const std::string& path, std::string& reason);

}  // namespace velda
