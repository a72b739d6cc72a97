#pragma once
// The ten system files of a Windows 98 machine on drive C: of a test prefix: five in the root,
// five in the Windows folder, each holding "contents of <its name>", and the system folder.
// Header-only.

#include <filesystem>
#include <string>

#include "tests/support/test_prefix.h"

namespace keldara::test_support {

inline void write_windows98_files(TestPrefix& tp) {
  for (const char* name : {"Msdos.sys", "Command.com", "Io.sys", "Autoexec.bat", "Config.sys"}) {
    tp.write(std::string("C:\\") + name, std::string("contents of ") + name);
  }
  for (const char* name : {"System.dat", "User.dat", "Protocol.ini", "System.ini", "Win.ini"}) {
    tp.write(std::string("C:\\WINDOWS\\") + name, std::string("contents of ") + name);
  }
  std::filesystem::create_directories(tp.host_path("C:\\WINDOWS\\SYSTEM"));
}

}  // namespace keldara::test_support
