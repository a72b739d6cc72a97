// What the window's Exit command registers under the Run key really starts the unattended run at
// the next login: the Run value written through the Registry component becomes a desktop entry
// in the login session's autostart folder (here a home folder of the test's own), and running
// that entry's Exec line as a session does runs the installed program with "/s". Removing the
// value removes the entry.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/registry_store.h"
#include "registry/registry.h"
#include "tests/support/desktop_entry.h"
#include "tests/support/install_program.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_prefix.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using keldara::test_support::ScopedEnv;

const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::vector<fs::path> entries_in(const fs::path& folder) {
  std::vector<fs::path> found;
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
  return found;
}

TEST(AutostartAtLoginTest, ExitsRunValueStartsTheUnattendedRunAndItsRemovalStopsIt) {
  test_support::TestPrefix tp;
  const fs::path program = test_support::install_program(KELDARA_EXE, tp.drive_c);
  tp.write("C:\\notes.txt", "remember");
  tp.write("C:\\Program Files\\Keldara\\Backup.ini",
           "[Files]\r\nFile 0=C:\\notes.txt\r\nchkFile 0=True\r\nCount= 0\r\n"
           "[Startup]\r\nKeep=3\r\nDestination=C:\\Backup\r\nMode= 1\r\n");

  // A login session of a home folder of the test's own, which knows nothing of the prefix.
  const fs::path home = tp.root / "home";
  fs::create_directories(home);
  ScopedEnv home_env("HOME", home.c_str());
  ScopedEnv config_env("XDG_CONFIG_HOME", (home / ".config").c_str());
  ScopedEnv data_env("XDG_DATA_HOME", nullptr);
  ScopedEnv prefix_env("KELDARA_PREFIX", nullptr);
  ScopedEnv system_env("KELDARA_SYSTEMDIR", nullptr);
  ScopedEnv display_env("DISPLAY", nullptr);
  ScopedEnv wayland_env("WAYLAND_DISPLAY", nullptr);
  const fs::path autostart = home / ".config" / "autostart";

  // Exit with the automatic backup on, as the window does it.
  Registry registry(tp.host());
  const std::string command = tp.host().application_folder() + "\\Keldara.exe /s";
  ASSERT_EQ(command, "C:\\Program Files\\Keldara\\Keldara.exe /s");
  registry.SetValue(reg::kLocalMachine, kRun, "Keldara", command, 1);

  const std::vector<fs::path> entries = entries_in(autostart);
  ASSERT_EQ(entries.size(), 1u);
  auto keys = test_support::read_desktop_entry(entries[0]);
  const std::vector<std::string> exec =
      test_support::split_exec(test_support::unescape_desktop_string(keys["Exec"]));
  ASSERT_EQ(exec.size(), 6u) << keys["Exec"];
  EXPECT_EQ(exec[0], "env");
  EXPECT_EQ(exec[1], "-C");
  EXPECT_EQ(fs::canonical(exec[2]), fs::canonical(program.parent_path()));
  EXPECT_EQ(exec[3], "KELDARA_PREFIX=" + fs::weakly_canonical(tp.prefix).string());
  EXPECT_EQ(exec[4], "./Keldara.exe");
  EXPECT_EQ(exec[5], "/s");

  // The session starts it.
  ASSERT_EQ(test_support::run_and_wait(exec), 0);
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFiles\\notes.txt"), "remember");
  EXPECT_NE(tp.read("C:\\Program Files\\Keldara\\Backup.ini")
                .find("SettingsFile=C:\\Program Files\\Keldara\\Backup.ini"),
            std::string::npos);

  // Exit with the automatic backup off: the value is read and, being there, deleted.
  const Variant stored = registry.GetValue(reg::kLocalMachine, kRun, "Keldara", 1, std::string(""));
  ASSERT_EQ(stored, Variant(command));
  EXPECT_TRUE(registry.DeleteValue(reg::kLocalMachine, kRun, "Keldara"));
  EXPECT_TRUE(entries_in(autostart).empty());
}

}  // namespace
}  // namespace keldara
