#pragma once
// Places a built program into a test prefix the way the installed layout has it:
// C:\Program Files\Keldara\keldara (a copy, so its own folder is the application folder) and
// the link Keldara.exe beside it. Returns the host path of the copy.

#include <filesystem>
#include <system_error>

namespace keldara::testing {

inline std::filesystem::path install_program(const std::filesystem::path& built_program,
                                             const std::filesystem::path& drive_c) {
  namespace fs = std::filesystem;
  const fs::path folder = drive_c / "Program Files" / "Keldara";
  fs::create_directories(folder);
  const fs::path program = folder / "keldara";
  fs::copy_file(built_program, program, fs::copy_options::overwrite_existing);
  std::error_code ec;
  fs::remove(folder / "Keldara.exe", ec);
  fs::create_symlink("keldara", folder / "Keldara.exe");
  return program;
}

}  // namespace keldara::testing
