#pragma once
// The ten system files of a Windows 98 machine on drive C:, each holding "contents of <its
// name>": five in the root, five in the Windows folder, and the system folder below it. On a
// test prefix's drive or on a FAT disk image. Header-only.

#include <filesystem>
#include <string>

#include "tests/support/test_prefix.h"
#include "tests/support/uml_fat.h"

namespace keldara::test_support {

// Calls `write(folder, name, contents)` for each of the ten files; the folder is "" for the root
// of C:, else "WINDOWS".
template <class Write>
void for_each_windows98_file(const Write& write) {
  for (const char* name : {"Msdos.sys", "Command.com", "Io.sys", "Autoexec.bat", "Config.sys"}) {
    write(std::string(), std::string(name), std::string("contents of ") + name);
  }
  for (const char* name : {"System.dat", "User.dat", "Protocol.ini", "System.ini", "Win.ini"}) {
    write(std::string("WINDOWS"), std::string(name), std::string("contents of ") + name);
  }
}

inline void write_windows98_files(TestPrefix& tp) {
  for_each_windows98_file(
      [&](const std::string& folder, const std::string& name, const std::string& contents) {
        tp.write("C:\\" + (folder.empty() ? name : folder + "\\" + name), contents);
      });
  std::filesystem::create_directories(tp.host_path("C:\\WINDOWS\\SYSTEM"));
}

// The same on a disk image, whose root is drive C:.
inline void write_windows98_files(const FatImage& image) {
  for_each_windows98_file(
      [&](const std::string& folder, const std::string& name, const std::string& contents) {
        image.put(folder.empty() ? name : folder + "/" + name, contents);
      });
  image.mkdir("WINDOWS/SYSTEM");
}

}  // namespace keldara::test_support
