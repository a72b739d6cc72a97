/*
 * Composes one launcher's text from the host's prefix and the program path, and writes it into the
 * applications folder under a name derived from the prefix. The Exec line and the Name carry the
 * prefix only when prefix_to_name says it must be named; the marker line always carries it. Before
 * writing, the text is compared with any existing file: identical text is kept, a marked file is
 * replaced, and anything else is refused.
 */
#include "platform/freedesktop/menu_launcher.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/freedesktop/desktop_entry.h"

namespace keldara {

namespace fs = std::filesystem;

std::optional<fs::path> applications_folder_from_environment() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    return fs::path(data) / "applications";
  }
  if (auto home = home_folder()) return *home / ".local" / "share" / "applications";
  return std::nullopt;
}

Result<fs::path> write_menu_launcher(const Host& host, const fs::path& folder, const fs::path& program) {
  const fs::path prefix = entry_prefix(host);
  const std::optional<fs::path> named = prefix_to_name(host);
  Result<std::string> exec = desktop_exec(HostCommand{program, {}}, named);
  if (!exec.ok()) return exec.error();
  const std::string name = named ? "Keldara (" + named->string() + ")" : std::string("Keldara");
  if (!desktop_storable(name)) {
    return Error(error_number::kInvalidProcedureCall, "the prefix path holds a control character",
                 prefix.string());
  }
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + desktop_string(name) + "\n";
  text += "GenericName=Backup of a Windows 98 machine\n";
  text +=
      "Comment=Keeps rotating backups of the files a Windows 9x machine needs to start, and of your own "
      "files and folders\n";
  text += "Exec=" + exec.value() + "\n";
  text += "TryExec=" + desktop_string(program.string()) + "\n";
  text += "Icon=keldara\nTerminal=false\nCategories=Utility;Archiving;\nStartupNotify=true\n";
  text += prefix_marker(prefix) + "\n";

  // Hashing the canonical prefix gives each prefix its own file name, the same one on every later
  // call.
  const fs::path file = folder / ("keldara-" + hash_text(prefix.string()) + ".desktop");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Error::from_errno(ec.value(), folder.string());
  // An identical launcher is returned without a write.
  if (const std::optional<std::string> existing = read_text_file(file)) {
    if (*existing == text) return file;
    // A differing file with this prefix's marker is ours from an earlier write and gets replaced.
    if (!marked_for(*existing, prefix)) {
      return Error(error_number::kFileAlreadyExists,
                   "a file that is not this program's launcher is in its place", file.string());
    }
  } else if (fs::exists(fs::symlink_status(file, ec))) {
    return Error(error_number::kFileAlreadyExists,
                 "something that is not this program's launcher is in its place", file.string());
  }
  if (Status written = write_desktop_entry(file, text); !written.ok()) return written.error();
  return file;
}

}  // namespace keldara
