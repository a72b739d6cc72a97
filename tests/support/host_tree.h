#pragma once
// Host files and trees as tests write and compare them, below the Windows paths: a file by its
// host path, and everything under a host folder as one map that shows files, folders and
// symbolic links alike. Header-only.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

namespace keldara::test_support {

// Writes a file, making its folders.
inline void write_host_file(const std::filesystem::path& path, std::string_view contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// The contents of a file ("" when it cannot be read).
inline std::string read_host_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry under `root` by its path relative to it: a file as its contents, a folder as "/",
// a link (never followed) as "-> " and what it names.
inline std::map<std::string, std::string> host_tree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      out[relative] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[relative] = "/";
    } else {
      out[relative] = read_host_file(it->path());
    }
  }
  return out;
}

}  // namespace keldara::test_support
