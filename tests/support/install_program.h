#pragma once
// Places a built program into a test prefix the way the installed layout has it:
// C:\Program Files\Keldara\keldara (a copy, so its own folder is the application folder) and
// the link Keldara.exe beside it, with the window's module where the build has one beside the
// program, or the same in another folder of C:\Program Files. Returns the
// host path of the copy. The copy is a hard link where the file system allows one: it runs as
// a copy does, for a fraction of the time and the space.

#include <filesystem>
#include <string>
#include <system_error>

namespace keldara::test_support {

inline void place(const std::filesystem::path& built, const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove(target, ec);
  fs::create_hard_link(built, target, ec);
  if (ec) fs::copy_file(built, target, fs::copy_options::overwrite_existing);
}

inline std::filesystem::path install_program(const std::filesystem::path& built_program,
                                             const std::filesystem::path& drive_c,
                                             const std::string& folder_name = "Keldara") {
  namespace fs = std::filesystem;
  const fs::path folder = drive_c / "Program Files" / folder_name;
  fs::create_directories(folder);
  const fs::path program = folder / "keldara";
  place(built_program, program);
  std::error_code ec;
  fs::remove(folder / "Keldara.exe", ec);
  fs::create_symlink("keldara", folder / "Keldara.exe");
  // The program loads its window from beside itself.
  const fs::path module = built_program.parent_path() / "keldara-window.so";
  if (fs::exists(module)) place(module, folder / "keldara-window.so");
  return program;
}

// keldara-autostart beside an installed program, as scripts/install puts it.
inline std::filesystem::path install_beside(const std::filesystem::path& built_program,
                                            const std::filesystem::path& installed_program) {
  namespace fs = std::filesystem;
  const fs::path copy = installed_program.parent_path() / built_program.filename();
  place(built_program, copy);
  return copy;
}

}  // namespace keldara::test_support
