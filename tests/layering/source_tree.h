#pragma once
// The source files of a tree as the checks of its shape read them.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace velda::test {

inline bool IsSource(const std::filesystem::path& p) {
  const auto ext = p.extension();
  return ext == ".h" || ext == ".cpp" || ext == ".hpp" || ext == ".cc";
}

// Every source file below root's top folders, sorted, except in hidden folders, in the top folders
// passed over and in build trees (a top folder holding a CMakeCache.txt).
inline std::vector<std::filesystem::path> SourceFiles(const std::filesystem::path& root,
                                                      const std::vector<std::string>& passedOver) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const auto& top : fs::directory_iterator(root)) {
    if (!top.is_directory()) continue;
    const std::string name = top.path().filename().string();
    if (name.starts_with(".") ||
        std::find(passedOver.begin(), passedOver.end(), name) != passedOver.end() ||
        fs::exists(top.path() / "CMakeCache.txt"))
      continue;
    for (const auto& entry : fs::recursive_directory_iterator(top.path()))
      if (entry.is_regular_file() && IsSource(entry.path())) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Lines for a failure message, one a line.
inline std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

}  // namespace velda::test
