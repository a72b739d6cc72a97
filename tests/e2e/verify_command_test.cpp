// "keldara /verify" as a user or a script runs it: it reads the sets back, says per set what it
// found, and its exit status tells a script whether every set proved its content. A run
// killed at any moment leaves no set that claims to be complete and does not verify.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/install_program.h"
#include "tests/support/process.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_prefix.h"
#include "tests/support/windows98_files.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using test_support::ProgramRun;
using ::testing::HasSubstr;

constexpr char kProfile[] = "C:\\Program Files\\Keldara\\Backup.ini";

class VerifyCommandTest : public ::testing::Test {
 protected:
  VerifyCommandTest() {
    program = test_support::install_program(KELDARA_EXE, tp.drive_c);
    test_support::write_windows98_files(tp);
    for (int i = 0; i < 300; ++i) {
      tp.write("C:\\Data\\Part " + std::to_string(i % 10) + "\\file" + std::to_string(i) + ".bin",
               std::string(20'000 + i, static_cast<char>('a' + i % 26)));
    }
    tp.write(kProfile,
             "[System]\r\nMsdos=1\r\nCommand=1\r\nIo=1\r\nAutoexec=1\r\nConfig=1\r\nSystem=1\r\nUser=1\r\n"
             "Protocol=1\r\nSystemIni=1\r\nWin=1\r\n"
             "[Files]\r\nFile 0=C:\\notes.txt\r\nchkFile 0=True\r\nCount= 0\r\n"
             "[Folders]\r\nFolder 0=C:\\Data\r\nchkFolder 0=True\r\nCount= 0\r\n"
             "[Startup]\r\nKeep=3\r\nDestination=C:\\Backup\r\nMode= 1\r\n");
  }

  ProgramRun run(const std::string& arguments) {
    return test_support::run_command(test_support::program_command(tp.prefix, program, arguments), tp.root);
  }
  ProgramRun backup(const std::string& tag) {
    tp.write("C:\\notes.txt", tag);
    return run("/s");
  }

  test_support::TestPrefix tp;
  fs::path program;
};

TEST_F(VerifyCommandTest, SaysPerSetWhatItFoundAndTellsAScriptByItsStatus) {
  for (const char* tag : {"one", "two"}) ASSERT_EQ(backup(tag).status, 0);

  ProgramRun all = run("/verify");
  EXPECT_EQ(all.status, 0) << all.out << all.err;
  EXPECT_THAT(all.out, HasSubstr("C:\\Backup\\Backup 1: complete and verified: 313 files, "));
  EXPECT_THAT(all.out, HasSubstr("C:\\Backup\\Backup 2: complete and verified: 313 files, "));

  // One byte of one copy changed: that set, and only that set, is damaged.
  const fs::path copy =
      tp.drive_c / "Backup" / "Backup 1" / "CustomFolders" / "Data" / "Part 3" / "file13.bin";
  {
    const int fd = ::open(copy.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "X", 1, 4096), 1);
    ::close(fd);
  }
  all = run("/verify");
  EXPECT_EQ(all.status, 7) << all.out;
  EXPECT_THAT(all.out, HasSubstr("C:\\Backup\\Backup 1: damaged: 1 item does not match the record:\n"
                                 "  changed: CustomFolders\\Data\\Part 3\\file13.bin\n"));
  EXPECT_THAT(all.out, HasSubstr("C:\\Backup\\Backup 2: complete and verified"));

  const ProgramRun named = run("/VERIFY \"C:\\Backup\\Backup 2\"");
  EXPECT_EQ(named.status, 0) << named.out;
  EXPECT_THAT(named.out, ::testing::StartsWith("C:\\Backup\\Backup 2: complete and verified"));
  EXPECT_THAT(named.out, ::testing::Not(HasSubstr("Backup 1")));

  const ProgramRun missing = run("/verify 'C:\\Backup\\Backup 9'");
  EXPECT_EQ(missing.status, 8) << missing.out;
  EXPECT_EQ(missing.out, "C:\\Backup\\Backup 9: there is no backup set there.\n");
  // The check wrote nothing into the sets but its result.
  EXPECT_TRUE(fs::exists(tp.drive_c / "Backup" / "Backup 2" / ".keldara_verified"));
}

TEST_F(VerifyCommandTest, AKilledRunLeavesNoCompleteSetThatFailsToVerify) {
  ASSERT_EQ(backup("first").status, 0);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(backup("second").status, 0);
  const auto length = std::chrono::steady_clock::now() - started;
  for (const int percent : {5, 20, 40, 60, 80, 95, 100}) {
    SCOPED_TRACE("killed at " + std::to_string(percent) + "% of a run");
    tp.write("C:\\notes.txt", "killed " + std::to_string(percent));
    test_support::Process killed(
        {"/bin/sh", "-c", "exec " + test_support::program_command(tp.prefix, program, "/s")},
        test_support::ProcessSetup{.out = "/dev/null", .err = "/dev/null"});
    ASSERT_TRUE(killed.started());
    std::this_thread::sleep_for(length * percent / 100);
    killed.signal(SIGKILL);
    killed.wait();
    // Incomplete sets are named and passed over; every set that counts as complete verifies.
    const ProgramRun verified = run("/verify");
    EXPECT_EQ(verified.status, 0) << verified.out;
    EXPECT_THAT(verified.out, ::testing::Not(HasSubstr("damaged")));
  }
}

}  // namespace
}  // namespace keldara
