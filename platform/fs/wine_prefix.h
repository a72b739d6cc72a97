#pragma once
// What a Wine prefix holds that the program must know about. A prefix made by Wine has its
// registry files system.reg and user.reg beside dosdevices/, and drive C: (drive_c) holds a
// Windows folder. For the user who owns the prefix, Wine links the shell folders of
// drive_c/users/<name> (Desktop, Documents, Pictures, ...) into that user's home folder, or
// to the home folder itself where the desktop names no folder of that kind. Those links are
// the prefix's own layout, not something planted on the drive: the restore follows them out of
// drive C:, and a backup of such a folder leaves the backup sets out of it (see
// platform/copy/restore_copy.h and shell_copy.h).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldara {

class Host;

// True when `prefix` holds system.reg, user.reg and drive_c/windows (names as Wine writes them).
bool is_wine_prefix(const std::filesystem::path& prefix);

// The links Wine makes from drive_c/users/<user>/<folder> into the owner's home folder.
struct WineUserFolders {
  std::vector<std::string> users;  // the names of the prefix's owner: the folder under "users"
  std::filesystem::path home;      // the owner's home folder, links resolved
  std::filesystem::path drive_c;   // the prefix's drive_c, links resolved
};

// The user folders of a Wine prefix whose owner has a home folder; nullopt for any other prefix.
// The owner's name and home folder come from the user database; when the owner runs this
// program, $USER and $HOME count as well, as Wine takes its links from them.
std::optional<WineUserFolders> wine_user_folders(const std::filesystem::path& prefix);

// Whether `name` is one of the shell folders Wine links (compared without case).
bool is_wine_shell_folder(std::string_view name);

// Whether the link `link_text` (as the file system holds it) found at `components` below the
// root of drive C: is one of those links: `components` are users, <user>, <shell folder>
// (compared without case), and the link names the home folder or a place inside it.
bool is_wine_user_folder_link(const WineUserFolders& folders, const std::vector<std::string>& components,
                              std::string_view link_text);

// Whether the Windows path `path` leads through one of those links: its drive is the prefix's
// drive_c and its way runs through C:\users\<user>\<shell folder> that is such a link.
bool leads_through_wine_user_folder(const Host& host, std::string_view path);

}  // namespace keldara
