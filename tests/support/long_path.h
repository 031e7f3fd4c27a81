#pragma once
// A path as long as a build tree makes them, for the file-name fields: folders nested as
// build/boards/rev3/release/... and a file at the bottom, of exactly the length asked for.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace velda::test {

// The path, relative to base, of a file holding bytes; its folders are made there. length is
// at least 40.
inline std::string MakeLongPath(const std::filesystem::path& base, std::size_t length,
                                const std::string& bytes) {
  const std::string file = "firmware.bin";
  std::string path = "build/boards/rev3/release/";
  while (path.size() + 8 + file.size() <= length) path += "objects/";
  if (path.size() + file.size() > length) throw std::logic_error("no path that short");
  // The rest in the file's name: firmware-----.bin.
  path += file.substr(0, 8) + std::string(length - path.size() - file.size(), '-') + ".bin";
  std::filesystem::create_directories(base / std::filesystem::path(path).parent_path());
  std::ofstream(base / path, std::ios::binary) << bytes;
  return path;
}

}  // namespace velda::test
