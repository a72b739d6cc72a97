#pragma once
// Helpers of the restore tests: saved sets written on disk the way a backup leaves them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs/host.h"
#include "tests/support/test_prefix.h"
#include "ui/form/controls.h"

namespace keldara::test_support {

// Writes a file at a Windows path, making its folders, and gives it `attributes`.
inline void write_file(TestPrefix& tp, std::string_view path, std::string_view contents,
                       std::uint32_t attributes = attribute::kArchive) {
  tp.write(path, contents);
  EXPECT_HOST_OK(tp.host().set_attributes(path, attributes));
}

// Makes a folder at a Windows path with its parents.
inline void make_folders(TestPrefix& tp, std::string_view path) {
  std::filesystem::create_directories(tp.host_path(path));
}

using IndexKeys = std::vector<std::pair<std::string, std::string>>;

// An index file as the backup writes it: one section, one key per saved item, CRLF line ends.
inline void write_index(TestPrefix& tp, std::string_view path, std::string_view section,
                        const IndexKeys& keys) {
  std::string text = "[" + std::string(section) + "]\r\n";
  for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
  tp.write(path, text);
}

inline std::uint32_t attributes_of(TestPrefix& tp, std::string_view path) {
  auto attributes = tp.host().attributes(path);
  EXPECT_TRUE(attributes.ok()) << path << ": " << describe(attributes);
  return attributes.value_or(0xFFFFFFFFu);
}

// The entries' texts, in list order.
inline std::vector<std::string> texts(const CheckList& list) {
  std::vector<std::string> out;
  for (const auto& entry : list.entries()) out.push_back(entry.text);
  return out;
}

// One entry of a tree as a user sees it: its kind, its bytes and its attributes.
struct Node {
  bool folder = false;
  std::string contents;
  std::uint32_t attributes = 0;
  bool operator==(const Node&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Node& node) {
  return out << (node.folder ? "folder" : "file \"" + node.contents + "\"") << " attributes "
             << node.attributes;
}

// Everything under a Windows path, by the path relative to it ("sub\\a.txt"), the root itself
// as "". Attributes are read through the host, so hidden and system bits count.
inline std::map<std::string, Node> snapshot(TestPrefix& tp, const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, Node> nodes;
  const fs::path host_root = tp.host_path(root);
  const auto add = [&](const std::string& relative, const fs::path& host_path) {
    Node node;
    node.folder = fs::is_directory(fs::symlink_status(host_path));
    if (!node.folder) node.contents = tp.read(root + "\\" + relative);
    node.attributes = attributes_of(tp, relative.empty() ? root : root + "\\" + relative);
    nodes[relative] = node;
  };
  add("", host_root);
  if (!fs::is_directory(fs::symlink_status(host_root))) return nodes;
  for (auto it = fs::recursive_directory_iterator(host_root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string relative = fs::relative(it->path(), host_root).string();
    for (char& c : relative) {
      if (c == '/') c = '\\';
    }
    add(relative, it->path());
  }
  return nodes;
}

// Checks every entry of a list.
inline void check_all(CheckList& list) {
  for (int i = 0; i < list.list_count(); ++i) list.set_selected(i, true);
}

}  // namespace keldara::test_support
