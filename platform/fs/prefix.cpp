/*
 * Finds and prepares the prefix folder and keeps a one-line record file inside it. default_prefix
 * picks the path from the environment, falling back to the user database. ensure_prefix creates
 * the folder, dosdevices and the drive links, and leaves existing entries alone.
 * recorded_system_folder and record_system_folder read the record file and replace it atomically.
 * The helpers test for entries with lstat, so a dangling drive link still counts as present, and
 * they accept EEXIST, so an entry that is already there is accepted.
 */
#include "platform/fs/prefix.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace keldara {
namespace fs = std::filesystem;
namespace {

const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

bool entry_exists(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A drive entry of either letter case.
bool drive_exists(const fs::path& dosdevices, char lower) {
  // Subtracting 32 upper-cases the letter: 'c' (99) becomes 'C' (67), so "c:" and "C:" are both
  // tried.
  return entry_exists(dosdevices / std::string{lower, ':'}) ||
         entry_exists(dosdevices / std::string{static_cast<char>(lower - 32), ':'});
}

// Creates the link unless something took its name meanwhile; that something is kept.
Status make_link(const std::string& target, const fs::path& link) {
  if (::symlink(target.c_str(), link.c_str()) == 0 || errno == EEXIST) return Status::success();
  return Error::from_errno(errno);
}

Status make_folder_if_missing(const fs::path& path) {
  // An existing entry of that name, of any kind, is accepted.
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return Status::success();
  return Error::from_errno(errno);
}

}  // namespace

fs::path default_prefix() {
  if (const char* prefix = non_empty_env("KELDARA_PREFIX")) return fs::path(prefix);
  if (const char* data = non_empty_env("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return fs::path(data) / "keldara";
  }
  const char* home = non_empty_env("HOME");
  if (home == nullptr) {
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr)
      home = user->pw_dir;
  }
  // With neither $HOME nor a database entry, the result is "/.local/share/keldara".
  return fs::path(home != nullptr ? home : "/") / ".local" / "share" / "keldara";
}

Status ensure_prefix(const fs::path& prefix) {
  std::error_code ec;
  fs::create_directories(prefix, ec);
  if (ec) return Error::from_errno(ec.value());
  const fs::path dosdevices = prefix / "dosdevices";
  // This is measured before dosdevices is made, so z: is only added when this call created the
  // folder.
  const bool fresh = !entry_exists(dosdevices);
  if (fresh) {
    if (Status made = make_folder_if_missing(dosdevices); !made) return made;
  }

  if (!drive_exists(dosdevices, 'c')) {
    if (Status made = make_folder_if_missing(prefix / "drive_c"); !made) return made;
    // The relative target resolves from dosdevices itself, so the link keeps working if the prefix
    // is moved.
    if (Status linked = make_link("../drive_c", dosdevices / "c:"); !linked) return linked;
  }
  if (fresh && !drive_exists(dosdevices, 'z')) {
    if (Status linked = make_link("/", dosdevices / "z:"); !linked) return linked;
  }
  return Status::success();
}

std::optional<std::string> recorded_system_folder(const fs::path& prefix) {
  std::ifstream in(prefix / kSystemFolderRecord);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  const auto start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return std::nullopt;
  return line.substr(start);
}

Status record_system_folder(const fs::path& prefix, std::string_view folder) {
  // Written beside it under a name of the temporary files a later write sweeps away, then
  // renamed over it: a reader sees the old record or the new one.
  std::string temporary = (prefix / ".keldara-XXXXXX.tmp").string();
  // The suffix length of 4 keeps ".tmp" fixed while the six Xs are replaced; the file is created
  // and opened in one step.
  const int fd = ::mkstemps(temporary.data(), 4);
  if (fd < 0) return Error::from_errno(errno);
  const std::string text = std::string(folder) + "\n";
  // A short write counts as failure. The mode is set explicitly, and fsync runs before the rename
  // so the new contents are on disk before they replace the old record.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  // errno is saved before close, which may change it.
  const int write_error = errno;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), (prefix / kSystemFolderRecord).c_str()) != 0) {
    // If the write succeeded, the failing call was the rename, and its errno is still current.
    const int error = written ? errno : write_error;
    ::unlink(temporary.c_str());
    return Error::from_errno(error);
  }
  return Status::success();
}

}  // namespace keldara
