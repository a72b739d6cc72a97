// The built program started without "/s", as a user starts it: with no display it says so in
// the start error on the console, records the settings file as every unload does and fails;
// with one, the window stays up until the session ends, which unloads it as the close box
// does. The test looks only at what the program prints and the files it leaves.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/install_program.h"
#include "tests/support/process.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_prefix.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;

constexpr char kProfile[] = "C:\\Program Files\\Keldara\\Backup.ini";
constexpr char kSettings[] =
    "[Startup]\r\nKeep=3\r\nDestination=C:\\Backup\r\nMode= 1\r\n"
    "[Files]\r\nFile 0=C:\\notes.txt\r\nchkFile 0=True\r\nFile 1=C:\\z.txt\r\nchkFile 1=False\r\nCount= "
    "1\r\n";

class InteractiveStartTest : public ::testing::Test {
 protected:
  InteractiveStartTest() {
    program = test_support::install_program(KELDARA_EXE, tp.drive_c);
    tp.write(kProfile, kSettings);
  }

  // The program with the display variables `display` (NAME=value words for env) and nothing else
  // of the test's display.
  std::unique_ptr<test_support::Process> start(const std::vector<std::string>& display,
                                               const std::vector<std::string>& arguments) {
    const std::vector<std::string> argv = test_support::program_argv(tp.prefix, program, arguments, display);
    return std::make_unique<test_support::Process>(
        argv, test_support::ProcessSetup{.out = tp.root / "stdout.txt", .err = tp.root / "stderr.txt"});
  }

  std::string errors() const { return test_support::read_host_file(tp.root / "stderr.txt"); }

  test_support::TestPrefix tp;
  fs::path program;
};

TEST_F(InteractiveStartTest, WithoutADisplayShowsTheStartErrorRecordsTheSettingsFileAndFails) {
  // An X display that nobody serves counts as none.
  for (const std::vector<std::string>& display : {std::vector<std::string>{}, {"DISPLAY=:97"}}) {
    for (const char* arguments : {"", "/S"}) {
      SCOPED_TRACE(std::string(arguments) + (display.empty() ? "" : " " + display[0]));
      tp.write(kProfile, kSettings);
      auto child = start(
          display, arguments[0] != '\0' ? std::vector<std::string>{arguments} : std::vector<std::string>{});
      ASSERT_TRUE(child->started());
      EXPECT_EQ(child->wait(), 3);
      EXPECT_NE(errors().find("Error loading Keldara. Errornumber is  68Error description is "),
                std::string::npos)
          << errors();
      // The window was loaded and unloaded: only the settings file's path was written.
      EXPECT_EQ(tp.read(kProfile),
                std::string(kSettings).insert(std::string(kSettings).find("[Files]"),
                                              "SettingsFile=C:\\Program Files\\Keldara\\Backup.ini\r\n"));
      EXPECT_FALSE(tp.exists("C:\\Backup"));
    }
  }
}

TEST_F(InteractiveStartTest, WithADisplayTheWindowStaysUpUntilTheSessionEndsIt) {
  auto child = start({"QT_QPA_PLATFORM=offscreen"}, {});
  ASSERT_TRUE(child->started());
  // Up and waiting: the program takes the end of the session from here on.
  ASSERT_TRUE(child->wait_until_catching(SIGTERM, std::chrono::seconds(20))) << errors();
  EXPECT_EQ(child->signal_and_wait(SIGTERM), 0) << errors();
  // Unloaded as by the close box: the settings file recorded, nothing saved, nothing backed up.
  EXPECT_NE(tp.read(kProfile).find("SettingsFile=C:\\Program Files\\Keldara\\Backup.ini"), std::string::npos);
  EXPECT_NE(tp.read(kProfile).find("Count= 1"), std::string::npos);
  EXPECT_FALSE(tp.exists("C:\\Backup"));
}

}  // namespace
}  // namespace keldara
