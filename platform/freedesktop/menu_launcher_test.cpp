/*
 * Tests the menu launcher end to end. Each launcher written is parsed back, and its Exec line is
 * split as a session would and then run. A recorder written at the program path reports the prefix
 * it received. The tests also check that a second write changes nothing, that the default prefix
 * gets a bare Exec line, that an unmarked file at the launcher's name survives, and that a program
 * name holding "=" is refused.
 */
#include "platform/freedesktop/menu_launcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/awkward_paths.h"
#include "tests/support/desktop_entry.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_prefix.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using keldara::test_support::ScopedEnv;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Undoes the value's escapes before splitting, the order in which a session reads an Exec value.
std::vector<std::string> exec_of(const fs::path& entry) {
  return test_support::split_exec(
      test_support::unescape_desktop_string(test_support::read_desktop_entry(entry)["Exec"]));
}

// The launcher of every awkward install folder and prefix path opens the program itself on
// that prefix, with nothing on its command line: no prefix can put "/s" there.
TEST(MenuLauncherTest, EveryFolderAndPrefixOpensTheWindowProgramOnItsPrefix) {
  // With KELDARA_PREFIX cleared, the prefix the recorder reports can only come from the entry's
  // env word.
  ScopedEnv prefix_env("KELDARA_PREFIX", nullptr);
  for (const std::string& awkward : test_support::kAwkwardNames) {
    SCOPED_TRACE("awkward: [" + awkward + "]");
    test_support::TestPrefix tp([&](HostOptions& options) {
      // The prefix ends in a folder named s, so a prefix that leaked onto the command line would
      // show there as /s.
      options.prefix = options.prefix.parent_path() / ("pre" + awkward + "fix/s");
    });
    const fs::path program =
        tp.host().prefix() / "drive_c" / "Program Files" / ("Kel" + awkward + "dara") / "keldara";
    test_support::write_recorder(program);
    const fs::path out = tp.root / "out";
    ScopedEnv record("KELDARA_TEST_OUT", out.c_str());

    const fs::path applications = tp.root / "applications";
    const Result<fs::path> written = write_menu_launcher(tp.host(), applications, program);
    ASSERT_HOST_OK(written);
    auto keys = test_support::read_desktop_entry(written.value());
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Icon"], "keldara");
    EXPECT_EQ(test_support::unescape_desktop_string(keys["TryExec"]), program.string());
    // weakly_canonical gives the form entry_prefix writes into the entry.
    const std::string prefix = fs::weakly_canonical(tp.host().prefix()).string();
    EXPECT_EQ(test_support::unescape_desktop_string(keys["Name"]), "Keldara (" + prefix + ")");
    const std::vector<std::string> argv = exec_of(written.value());
    // Five words: env, -C, the folder, KELDARA_PREFIX=<prefix> and ./keldara, with no arguments
    // after them.
    ASSERT_EQ(argv.size(), 5u) << keys["Exec"];
    ASSERT_EQ(test_support::run_and_wait(argv), 0) << keys["Exec"];
    EXPECT_THAT(test_support::recorded(out), ElementsAre(prefix)) << keys["Exec"];

    // Written again, it stays as it is.
    EXPECT_EQ(write_menu_launcher(tp.host(), applications, program).value(), written.value());
    // Only one file: the second write left neither a copy nor a temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(applications), fs::directory_iterator()), 1);
  }
}

TEST(MenuLauncherTest, TheDefaultPrefixNeedsNoEnvironmentAndAForeignFileIsLeftAlone) {
  fs::path data;
  test_support::TestPrefix tp([&](HostOptions& options) {
    data = options.prefix.parent_path() / "data";
    // The prefix is $XDG_DATA_HOME/keldara, the one prefix_without_override finds, so nothing
    // needs naming.
    options.prefix = data / "keldara";
  });
  ScopedEnv xdg("XDG_DATA_HOME", data.c_str());
  ScopedEnv prefix_env("KELDARA_PREFIX", nullptr);
  const fs::path program = tp.drive_c / "Program Files" / "Keldara" / "keldara";
  test_support::write_recorder(program);
  ASSERT_EQ(applications_folder_from_environment(), data / "applications");

  const Result<fs::path> written = write_menu_launcher(tp.host(), data / "applications", program);
  ASSERT_HOST_OK(written);
  EXPECT_THAT(exec_of(written.value()), ElementsAre(program.string()));
  EXPECT_EQ(test_support::read_desktop_entry(written.value())["Name"], "Keldara");

  const std::string foreign = "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n";
  std::ofstream(written.value()) << foreign;
  const Result<fs::path> refused = write_menu_launcher(tp.host(), data / "applications", program);
  ASSERT_FALSE(refused.ok());
  // The refusal names the launcher's file and leaves the foreign text in place.
  EXPECT_EQ(refused.error().source(), written.value().string());
  EXPECT_THAT(refused.error().description(), HasSubstr("not this program's launcher"));
  std::ifstream in(written.value());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), foreign);
}

TEST(MenuLauncherTest, AProgramNameEnvWouldTakeForAVariableIsRefused) {
  test_support::TestPrefix tp;
  const Result<fs::path> refused =
      write_menu_launcher(tp.host(), tp.root / "applications", tp.drive_c / "Kel=dara.exe");
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().description(), HasSubstr("\"=\""));
}

}  // namespace
}  // namespace keldara
