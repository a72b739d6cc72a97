// The built program, run with "/s" as Windows would run it at start, against a prefix of its own
// with a small Windows 98 drive C:. The test looks only at the files the run leaves.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/install_program.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_prefix.h"
#include "tests/support/windows98_files.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;

constexpr char kProfile[] = "C:\\Program Files\\Keldara\\Backup.ini";
constexpr char kSet[] = "C:\\Backup\\Backup 1";

std::string today_yyyymmdd() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

class UnattendedProgramTest : public ::testing::Test {
 protected:
  UnattendedProgramTest() {
    program = test_support::install_program(KELDARA_EXE, tp.drive_c);
    // A Windows 98 machine: the five files in the root of C: and five in the Windows folder.
    test_support::write_windows98_files(tp);
    tp.write("C:\\My Documents\\letter.txt", "Dear Sir,");
    tp.write("C:\\My Documents\\Sub\\deep.txt", "deep");
    tp.write("C:\\notes.txt", "remember");
  }

  // The settings of one checked file and one checked folder, each list of exactly one entry.
  void write_settings(const std::string& startup) {
    tp.write(kProfile,
             "[System]\r\nMsdos=1\r\nCommand=1\r\nIo=1\r\nAutoexec=1\r\nConfig=1\r\nSystem=1\r\nUser=1\r\n"
             "Protocol=1\r\nSystemIni=1\r\nWin=1\r\n"
             "[Files]\r\nFile 0=C:\\notes.txt\r\nchkFile 0=True\r\nCount= 0\r\n"
             "[Folders]\r\nFolder 0=C:\\My Documents\r\nchkFolder 0=True\r\nCount= 0\r\n"
             "[Startup]\r\nKeep=3\r\nDestination=C:\\Backup\r\n" +
                 startup);
  }

  // Runs the installed program through `name` (its own name or the Keldara.exe link), with
  // nothing on standard input, and returns its exit status.
  int run(const std::string& arguments, const char* name = "keldara") {
    const test_support::ProgramRun ran = test_support::run_command(
        test_support::program_command(tp.prefix, program.parent_path() / name, arguments), tp.root);
    stdout_text = ran.out;
    stderr_text = ran.err;
    return ran.status;
  }

  // The value of a key of section Startup of the profile, "<missing>" when it is not there.
  std::string startup_key(const std::string& key) const {
    std::istringstream text(tp.read(kProfile));
    bool in_startup = false;
    for (std::string line; std::getline(text, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line.front() == '[') {
        in_startup = line == "[Startup]";
      } else if (in_startup && line.rfind(key + "=", 0) == 0) {
        return line.substr(key.size() + 1);
      }
    }
    return "<missing>";
  }

  test_support::TestPrefix tp;
  fs::path program;
  std::string stdout_text;
  std::string stderr_text;
};

// On a display the program loads the window's module only for what it shows: a start with no
// backup due and a backup that needs no box load neither the module nor Qt. The dynamic loader
// names every library it loads under LD_DEBUG=files.
TEST_F(UnattendedProgramTest, OnADisplayARunThatShowsNothingLoadsNeitherTheWindowNorQt) {
  for (const char* startup : {"Mode= 0\r\n", "Mode= 1\r\n"}) {
    SCOPED_TRACE(startup);
    write_settings(startup);
    std::string command = test_support::program_command(tp.prefix, program, "/s");
    command.insert(command.find("KELDARA_PREFIX="), "QT_QPA_PLATFORM=offscreen LD_DEBUG=files ");
    const test_support::ProgramRun ran = test_support::run_command(command, tp.root);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.err.find("libc.so"), std::string::npos) << "the loader said nothing: " << ran.err;
    EXPECT_EQ(ran.err.find("keldara-window.so"), std::string::npos) << ran.err;
    EXPECT_EQ(ran.err.find("libQt6"), std::string::npos) << ran.err;
    EXPECT_EQ(tp.exists(kSet), startup[6] == '1');
  }
}

TEST_F(UnattendedProgramTest, DueBackupIsMadeAndTheCounterReset) {
  write_settings("Mode= 2\r\nInterval=1\r\nCount=1\r\n");
  ASSERT_EQ(run("/s", "Keldara.exe"), 0) << stderr_text;
  EXPECT_EQ(stderr_text, "");

  for (const char* name : {"Msdos.bak", "Command.bak", "io.bak", "Autoexec.bak", "Config.bak", "system.bak",
                           "user.bak", "protocol.bak", "systemIni.bak", "win.bak"}) {
    EXPECT_TRUE(tp.exists(std::string(kSet) + "\\SysFiles\\" + name)) << name;
  }
  EXPECT_EQ(tp.read(std::string(kSet) + "\\SysFiles\\Msdos.bak"), "contents of Msdos.sys");
  EXPECT_EQ(tp.read(std::string(kSet) + "\\SysFiles\\win.bak"), "contents of Win.ini");
  // Lists of one entry are loaded and backed up.
  EXPECT_EQ(tp.read(std::string(kSet) + "\\CustomFiles\\notes.txt"), "remember");
  EXPECT_EQ(tp.read(std::string(kSet) + "\\CustomFolders\\My Documents\\Sub\\deep.txt"), "deep");
  EXPECT_NE(tp.read(std::string(kSet) + "\\CustomFolders\\info.ini").find("My Documents=C:\\My Documents"),
            std::string::npos);

  EXPECT_EQ(startup_key("Count"), "0");
  EXPECT_EQ(startup_key("SettingsFile"), kProfile);
  EXPECT_EQ(startup_key("Date"), "<missing>");

  // The next start is not due: it only counts.
  ASSERT_EQ(run("/s"), 0) << stderr_text;
  EXPECT_EQ(startup_key("Count"), "1");
  EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 2"));
}

TEST_F(UnattendedProgramTest, EveryNDaysWritesTodaysDate) {
  write_settings("Mode= 3\r\nInterval=5\r\n");
  const std::string before = today_yyyymmdd();
  ASSERT_EQ(run("-x /s"), 0) << stderr_text;
  const std::string after = today_yyyymmdd();
  EXPECT_TRUE(tp.exists(std::string(kSet) + "\\SysFiles\\Msdos.bak"));
  const std::string date = startup_key("Date");
  EXPECT_TRUE(date == before || date == after) << date;
}

TEST_F(UnattendedProgramTest, OutOfRangeCountEndsWithTheErrorMessage) {
  write_settings("Mode= 3\r\nInterval=5\r\nCount=40000\r\n");
  EXPECT_EQ(run("/s"), 1);
  EXPECT_NE(
      stderr_text.find("An error occured while making the backups. Backup NOT complete. Keldara will exit "
                       "now. Errornumber is  6Error description is Overflow"),
      std::string::npos)
      << stderr_text;
  EXPECT_FALSE(tp.exists("C:\\Backup"));
  EXPECT_EQ(startup_key("Count"), "40000");
  EXPECT_EQ(startup_key("SettingsFile"), kProfile);
}

TEST_F(UnattendedProgramTest, KeepCountThatIsNotANumberRefusesTheRun) {
  write_settings("Mode= 2\r\nInterval=3\r\nCount=3\r\n");
  std::string text = tp.read(kProfile);
  text.replace(text.find("Keep=3"), 6, "Keep=three");
  tp.write(kProfile, text);
  EXPECT_EQ(run("/s"), 2);
  EXPECT_NE(stderr_text, "");  // the keep-count message, answered by its default button
  EXPECT_FALSE(tp.exists(kSet));
  EXPECT_EQ(startup_key("Count"), "3");
}

}  // namespace
}  // namespace keldara
