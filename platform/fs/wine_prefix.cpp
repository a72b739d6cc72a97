/*
 * Recognises a Wine prefix by its registry files and drive_c/windows folder. It also decides
 * whether a Windows path passes through one of the links Wine makes from
 * drive_c/users/<user>/<shell folder> into the owner's home folder. wine_user_folders gathers the
 * owner's names and the resolved home and drive_c folders. is_wine_user_folder_link checks one
 * link's place and text against them. leads_through_wine_user_folder ties these to a Host: it
 * resolves the path's first components below C: and reads the link found there. Names are compared
 * after fold_case, so case never matters.
 */
#include "platform/fs/wine_prefix.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>

#include "platform/base/text.h"
#include "platform/base/windows_path_text.h"
#include "platform/fs/host.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;

// The folders Wine links for its user, under the names of current and of older Wine versions.
constexpr std::array<std::string_view, 11> kShellFolders = {
    "Desktop",   "Documents",    "Downloads", "Music",       "Pictures", "Videos",
    "Templates", "My Documents", "My Music",  "My Pictures", "My Videos"};

bool same_name(std::string_view a, std::string_view b) {
  return fold_case(a) == fold_case(b);
}

// The name and home folder of the user with id `uid`, from the user database.
std::optional<std::pair<std::string, std::string>> user_entry(uid_t uid) {
  // A non-positive answer means the system sets no fixed size, and 16384 bytes are used instead.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // A nonzero return is an error, while a null `found` means the id has no entry; either gives
  // nullopt.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  if (entry.pw_name == nullptr || entry.pw_dir == nullptr || *entry.pw_dir == '\0') return std::nullopt;
  return std::make_pair(std::string(entry.pw_name), std::string(entry.pw_dir));
}

// Empty pieces are dropped. For "/home/a", the first piece is empty, "home" ends at 5, and "a"
// ends where the clamped npos meets the text's end. The loop stops once start passes the size.
std::vector<std::string> split_on(std::string_view text, std::string_view separators) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

bool is_wine_prefix(const fs::path& prefix) {
  std::error_code ec;
  // All three checks share one error_code; a failed check yields false.
  return fs::is_regular_file(prefix / "system.reg", ec) && fs::is_regular_file(prefix / "user.reg", ec) &&
         fs::is_directory(prefix / "drive_c" / "windows", ec);
}

std::optional<WineUserFolders> wine_user_folders(const fs::path& prefix) {
  if (!is_wine_prefix(prefix)) return std::nullopt;
  struct stat st {};
  // stat follows links, so the owner is that of the folder the prefix path leads to.
  if (::stat(prefix.c_str(), &st) != 0) return std::nullopt;
  const auto owner = user_entry(st.st_uid);
  if (!owner) return std::nullopt;
  std::error_code ec;
  WineUserFolders folders;
  // The database name always comes first. $USER is only added, and $HOME only used, when the
  // effective user owns the prefix.
  folders.users.push_back(owner->first);
  std::string home = owner->second;
  if (st.st_uid == ::geteuid()) {
    if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0')
      folders.users.emplace_back(user);
    if (const char* own = std::getenv("HOME"); own != nullptr && *own == '/') home = own;
  }
  // canonical needs the folder to exist, so a missing home folder gives nullopt.
  folders.home = fs::canonical(home, ec);
  if (ec) return std::nullopt;
  folders.drive_c = fs::canonical(prefix / "drive_c", ec);
  if (ec) return std::nullopt;
  return folders;
}

bool is_wine_shell_folder(std::string_view name) {
  for (const std::string_view folder : kShellFolders) {
    if (same_name(folder, name)) return true;
  }
  return false;
}

bool is_wine_user_folder_link(const WineUserFolders& folders, const std::vector<std::string>& components,
                              std::string_view link_text) {
  // Exactly three components are accepted: "users", one of the owner's names, and a shell folder.
  if (components.size() != 3 || !same_name(components[0], "users") || !is_wine_shell_folder(components[2]) ||
      std::none_of(folders.users.begin(), folders.users.end(),
                   [&](const std::string& user) { return same_name(user, components[1]); })) {
    return false;
  }
  if (link_text.empty() || link_text.front() != '/') return false;
  const std::vector<std::string> home = split_on(folders.home.string(), "/");
  const std::vector<std::string> parts = split_on(link_text, "/");
  // The comparison is component by component, so a home of /home/ann does not claim /home/annex. A
  // link naming the home folder itself passes.
  if (parts.size() < home.size() || !std::equal(home.begin(), home.end(), parts.begin())) return false;
  // Wine writes plain paths; one that climbs could leave the home folder again.
  for (std::size_t i = home.size(); i < parts.size(); ++i) {
    if (parts[i] == "." || parts[i] == "..") return false;
  }
  return true;
}

bool leads_through_wine_user_folder(const Host& host, std::string_view path) {
  const auto folders = wine_user_folders(host.prefix());
  if (!folders) return false;
  const PathParts path_parts(path);
  const std::vector<std::string> parts(path_parts.begin(), path_parts.end());
  // At least four parts are needed: the drive, users, the user and the folder.
  if (parts.size() < 4 || !same_name(parts[0], "C:")) return false;
  auto drive = host.resolve("C:\\");
  std::error_code ec;
  // A C: drive mapped anywhere other than this prefix's drive_c does not count.
  if (!drive.ok() || fs::canonical(drive.value(), ec) != folders->drive_c) return false;
  // The link itself, by the names the drive holds.
  auto link = host.resolve("C:\\" + parts[1] + "\\" + parts[2] + "\\" + parts[3]);
  if (!link.ok()) return false;
  // If the entry is not a symbolic link, read_symlink fails and the answer is false.
  const fs::path text = fs::read_symlink(link.value(), ec);
  if (ec) return false;
  return is_wine_user_folder_link(*folders, {parts[1], parts[2], parts[3]}, text.string());
}

}  // namespace keldara
