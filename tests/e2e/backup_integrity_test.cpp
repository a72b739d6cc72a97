// The built program's unattended run under the faults a backup must survive: keep counts
// written in odd ways, two runs on one destination at once, a kill at any moment of a run,
// and a destination disk that fills up. The tests look only at the files the runs leave and
// at their exit statuses.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup_sets.h"
#include "tests/support/install_program.h"
#include "tests/support/process.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_prefix.h"
#include "tests/support/windows98_files.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ProgramRun;

constexpr char kProfile[] = "C:\\Program Files\\Keldara\\Backup.ini";

class BackupIntegrityTest : public ::testing::Test {
 protected:
  BackupIntegrityTest() {
    program = test_support::install_program(KELDARA_EXE, tp.drive_c);
    test_support::write_windows98_files(tp);
  }

  // A folder of `files` files of `size` bytes each in nested folders: the run's big item.
  void make_data(int files, std::size_t size) {
    for (int i = 0; i < files; ++i) {
      tp.write("C:\\Data\\Part " + std::to_string(i % 10) + "\\file" + std::to_string(i) + ".bin",
               std::string(size, static_cast<char>('a' + i % 26)));
    }
    data_files = files;
  }

  // Settings of every system file, the file C:\notes.txt (which names the run that saved it)
  // and the folder C:\Data; a backup at every start.
  void write_settings(const std::string& keep) {
    tp.write(kProfile,
             "[System]\r\nMsdos=1\r\nCommand=1\r\nIo=1\r\nAutoexec=1\r\nConfig=1\r\nSystem=1\r\nUser=1\r\n"
             "Protocol=1\r\nSystemIni=1\r\nWin=1\r\n"
             "[Files]\r\nFile 0=C:\\notes.txt\r\nchkFile 0=True\r\nCount= 0\r\n"
             "[Folders]\r\nFolder 0=C:\\Data\r\nchkFolder 0=True\r\nCount= 0\r\n"
             "[Startup]\r\nKeep=" +
                 keep + "\r\nDestination=C:\\Backup\r\nMode= 1\r\n");
  }

  std::string command() const { return test_support::program_command(tp.prefix, program, "/s"); }

  // A shell's command line run to its end with the test's own output; its exit status, -1
  // when it did not exit.
  static int shell(const std::string& line) { return test_support::Process({"/bin/sh", "-c", line}).wait(); }

  // One run of "keldara /s" saving the sources as run `tag`.
  ProgramRun run(const std::string& tag) {
    tp.write("C:\\notes.txt", tag);
    return test_support::run_command(command(), tp.root);
  }

  // What a set is: the tag of the run that saved it when it is complete and whole,
  // "incomplete" when it carries the marker, "broken" when it claims to be complete but is not.
  std::string set_state(const fs::path& set) const {
    if (fs::exists(set / std::string(kIncompleteMarker))) return "incomplete";
    const std::string tag = test_support::read_host_file(set / "CustomFiles" / "notes.txt");
    const std::string files_index = test_support::read_host_file(set / "CustomFiles" / "info.ini");
    const std::string folders_index = test_support::read_host_file(set / "CustomFolders" / "info.ini");
    int copies = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(set / "CustomFolders" / "Data", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file()) ++copies;
    }
    const bool whole = !tag.empty() && files_index.find("Count= 0") != std::string::npos &&
                       folders_index.find("Count= 0") != std::string::npos && copies == data_files &&
                       fs::exists(set / "SysFiles" / "win.bak") &&
                       !fs::exists(set / "CustomFolders" / "Data" / "Data");
    return whole ? tag : "broken";
  }

  // Every entry of the destination in number order: "N state" for a set, "stray NAME" else.
  std::vector<std::string> sets(const fs::path& destination) const {
    std::vector<std::pair<std::uint64_t, std::string>> found;
    if (!fs::exists(destination)) return {};
    for (const auto& entry : fs::directory_iterator(destination)) {
      const std::string name = entry.path().filename().string();
      const auto number = ParseBackupSetName(name);
      if (number) {
        found.emplace_back(*number, std::to_string(*number) + " " + set_state(entry.path()));
      } else {
        found.emplace_back(0, "stray " + name);
      }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& [number, text] : found) out.push_back(std::move(text));
    return out;
  }
  std::vector<std::string> sets() const { return sets(tp.drive_c / "Backup"); }

  test_support::TestPrefix tp;
  fs::path program;
  int data_files = 0;
};

TEST_F(BackupIntegrityTest, TheKeepCountMeansItsNumber) {
  make_data(20, 100);
  for (const char* keep : {"3", "03", "+3", "3.0", " 3 "}) {
    SCOPED_TRACE(std::string("keep \"") + keep + "\"");
    fs::remove_all(tp.drive_c / "Backup");
    write_settings(keep);
    for (const char* tag : {"run 1", "run 2", "run 3", "run 4"}) {
      const ProgramRun ran = run(tag);
      ASSERT_EQ(ran.status, 0) << ran.err;
    }
    EXPECT_EQ(sets(), (std::vector<std::string>{"1 run 4", "2 run 3", "3 run 2"}));
  }
  for (const char* keep : {"2.5", "0.5", "three"}) {
    SCOPED_TRACE(std::string("keep \"") + keep + "\"");
    write_settings(keep);
    const ProgramRun ran = run("refused");
    EXPECT_EQ(ran.status, 2);
    EXPECT_NE(ran.err.find("The textbox with the number of backups to be kept does not contain a number."),
              std::string::npos)
        << ran.err;
    EXPECT_EQ(sets(), (std::vector<std::string>{"1 run 4", "2 run 3", "3 run 2"}));
  }
}

// A run that could not copy an item makes its set all the same, marked incomplete, and says so
// with its status; the next run replaces that set instead of moving it up.
TEST_F(BackupIntegrityTest, ARunThatCouldNotCopyAnItemEndsWithStatus4AndItsSetIsReplaced) {
  make_data(20, 100);
  write_settings("3");
  ASSERT_EQ(run("run 1").status, 0);
  // A pipe is there, but no copy reads one. (An item that is not there at all is no failure.)
  ASSERT_EQ(::mkfifo((tp.drive_c / "Data" / "pipe").c_str(), 0600), 0);
  const ProgramRun failed = run("run 2");
  EXPECT_EQ(failed.status, 4) << failed.err;
  EXPECT_NE(failed.err.find("C:\\Data"), std::string::npos) << failed.err;
  EXPECT_EQ(sets(), (std::vector<std::string>{"1 incomplete", "2 run 1"}));

  fs::remove(tp.drive_c / "Data" / "pipe");
  const ProgramRun next = run("run 3");
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(sets(), (std::vector<std::string>{"1 run 3", "2 run 1"}));
}

TEST_F(BackupIntegrityTest, ASecondRunOnTheSameDestinationWaitsThenChangesNothing) {
  make_data(20, 100);
  write_settings("3");
  ASSERT_EQ(run("run 1").status, 0);
  ASSERT_EQ(run("run 2").status, 0);

  // Another run holds the destination, under another name of the same folder.
  tp.map_drive('d', tp.drive_c);
  auto held = tp.host().lock_folder("D:\\BACKUP", 0ms);
  ASSERT_HOST_OK(held);
  ASSERT_NE(held.value(), nullptr);
  const auto started = std::chrono::steady_clock::now();
  const ProgramRun ran = run("run 3");
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(ran.status, 5);
  EXPECT_GE(waited, 4500ms);
  EXPECT_NE(
      ran.err.find("Another backup run is working in C:\\Backup\\ right now. This backup will not be made; "
                   "no backup set was changed."),
      std::string::npos)
      << ran.err;
  EXPECT_EQ(sets(), (std::vector<std::string>{"1 run 2", "2 run 1"}));

  held.value().reset();
  EXPECT_EQ(run("run 3").status, 0);
  EXPECT_EQ(sets(), (std::vector<std::string>{"1 run 3", "2 run 2", "3 run 1"}));
}

TEST_F(BackupIntegrityTest, TwoRunsAtOnceLeaveWholeSets) {
  make_data(2000, 4096);
  write_settings("3");
  ASSERT_EQ(run("run 0").status, 0);
  for (int trial = 1; trial <= 3; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::string tag = "trial " + std::to_string(trial);
    tp.write("C:\\notes.txt", tag);
    const fs::path first = tp.root / "first.status";
    const fs::path second = tp.root / "second.status";
    const std::string both = "(" + command() + " </dev/null >/dev/null 2>&1; echo $? >" +
                             test_support::shell_quoted(first.string()) + ") & (" + command() +
                             " </dev/null >/dev/null 2>&1; echo $? >" +
                             test_support::shell_quoted(second.string()) + ") & wait";
    ASSERT_EQ(shell(both), 0);
    const std::string statuses = test_support::read_host_file(first) + test_support::read_host_file(second);
    // Both made a set one after the other, or the second found the first still at work.
    EXPECT_TRUE(statuses == "0\n0\n" || statuses == "0\n5\n" || statuses == "5\n0\n") << statuses;
    const std::vector<std::string> found = sets();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front(), "1 " + tag);
    for (const std::string& set : found) {
      EXPECT_TRUE(set.ends_with(" " + tag) || set.find(" trial ") != std::string::npos ||
                  set.ends_with(" run 0"))
          << set;
    }
    EXPECT_LE(found.size(), 3u);
  }
}

TEST_F(BackupIntegrityTest, AKillAtAnyMomentCostsNoCompleteSet) {
  make_data(1500, 8192);
  write_settings("3");
  for (const char* tag : {"old 3", "old 2"}) ASSERT_EQ(run(tag).status, 0);
  // How long a run takes here, so the kills fall all over one.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(run("old 1").status, 0);
  const auto length = std::chrono::steady_clock::now() - started;
  const fs::path saved = tp.root / "saved";
  fs::copy(tp.drive_c / "Backup", saved, fs::copy_options::recursive);

  for (const int percent : {2, 10, 25, 40, 55, 70, 85, 95}) {
    SCOPED_TRACE("killed at " + std::to_string(percent) + "% of a run");
    fs::remove_all(tp.drive_c / "Backup");
    fs::copy(saved, tp.drive_c / "Backup", fs::copy_options::recursive);
    tp.write("C:\\notes.txt", "killed");
    test_support::Process killed({"/bin/sh", "-c", "exec " + command()},
                                 test_support::ProcessSetup{.out = "/dev/null", .err = "/dev/null"});
    ASSERT_TRUE(killed.started());
    std::this_thread::sleep_for(length * percent / 100);
    killed.signal(SIGKILL);
    killed.wait();
    const std::vector<std::string> after_kill = sets();

    const ProgramRun ran = run("new");
    EXPECT_EQ(ran.status, 0) << ran.err;
    const bool killed_run_finished = !after_kill.empty() && after_kill.front() == "1 killed";
    const std::vector<std::string> expected = killed_run_finished
                                                  ? std::vector<std::string>{"1 new", "2 killed", "3 old 1"}
                                                  : std::vector<std::string>{"1 new", "2 old 1", "3 old 2"};
    EXPECT_EQ(sets(), expected) << "after the kill: " << ::testing::PrintToString(after_kill);
  }
}

// The destination is a bind mount of a folder inside the folder being backed up: the copy
// would go into itself without end. That folder is refused with a message, the rest is
// copied, and the set is marked incomplete.
TEST_F(BackupIntegrityTest, ADestinationInsideTheSourceThroughABindMountIsNotCopiedIntoItself) {
  make_data(16, 64 * 1024);
  write_settings("3");
  const fs::path destination = tp.drive_c / "Backup";
  const fs::path inner = tp.drive_c / "Data" / "inner";
  fs::create_directories(destination);
  fs::create_directories(inner);
  tp.write("C:\\notes.txt", "bound");
  const auto quoted = [](const fs::path& path) { return test_support::shell_quoted(path.string()); };
  const fs::path status_file = tp.root / "status";
  const std::string script = "mount --bind " + quoted(inner) + " " + quoted(destination) + " || exit 97\n" +
                             command() + " </dev/null >/dev/null 2>" + quoted(tp.root / "errors") +
                             "; echo $? >" + quoted(status_file) + "\n";
  const int status = shell("unshare --user --map-root-user --mount sh -c " +
                           test_support::shell_quoted(script) + " >/dev/null 2>&1");
  if (status == 97 || !fs::exists(status_file)) {
    GTEST_SKIP() << "this system does not let the test bind-mount a folder (unshare --user --mount)";
  }
  EXPECT_EQ(test_support::read_host_file(status_file), "4\n");
  const std::string errors = test_support::read_host_file(tp.root / "errors");
  EXPECT_NE(
      errors.find("Cannot copy C:\\Data\\inner: The target folder is the source folder or lies inside it."),
      std::string::npos)
      << errors;
  // Outside the namespace the set lies where the mount put it: inside the source, once.
  const fs::path set = inner / "Backup 1";
  EXPECT_TRUE(fs::exists(set / std::string(kIncompleteMarker)));
  EXPECT_FALSE(fs::exists(set / "CustomFolders" / "Data" / "inner"));
  int copies = 0;
  for (const auto& entry : fs::recursive_directory_iterator(set / "CustomFolders" / "Data")) {
    copies += entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(copies, 16);
  // The source's own files are as they were.
  for (int i = 0; i < 16; ++i) {
    const std::string file =
        "C:\\Data\\Part " + std::to_string(i % 10) + "\\file" + std::to_string(i) + ".bin";
    EXPECT_EQ(tp.read(file), std::string(64 * 1024, static_cast<char>('a' + i % 26))) << file;
  }
}

TEST_F(BackupIntegrityTest, ADestinationThatFillsUpKeepsItsSets) {
  const fs::path probe = tp.root / "probe";
  fs::create_directories(probe);
  const std::string mount_probe = "unshare --user --map-root-user --mount sh -c " +
                                  test_support::shell_quoted("mount -t tmpfs -o size=1m tmpfs " +
                                                             test_support::shell_quoted(probe.string())) +
                                  " >/dev/null 2>&1";
  if (shell(mount_probe) != 0) {
    GTEST_SKIP()
        << "this system does not let the test mount a small disk of its own (unshare --user --mount, "
           "mount -t tmpfs)";
  }
  make_data(15, 100 * 1024);  // 1.5 MiB
  write_settings("3");
  const fs::path destination = tp.drive_c / "Backup";
  const fs::path kept = tp.root / "kept";
  fs::create_directories(destination);
  fs::create_directories(kept);
  tp.write("C:\\grow.bin", std::string(2560 * 1024, 'g'));  // grows the folder to 4 MiB

  // A 6 MiB disk at C:\Backup, seen only by these runs; what it holds is copied out at the end.
  const auto quoted = [](const fs::path& path) { return test_support::shell_quoted(path.string()); };
  const fs::path statuses = tp.root / "statuses";
  const fs::path notes = tp.drive_c / "notes.txt";
  std::string script = "mount -t tmpfs -o size=6m tmpfs " + quoted(destination) + " || exit 97\n";
  const auto add_run = [&](const std::string& tag) {
    script += "printf %s " + test_support::shell_quoted(tag) + " >" + quoted(notes) + "\n" + command() +
              " </dev/null 2>>" + quoted(tp.root / "errors") + "; echo $? >>" + quoted(statuses) + "\n";
  };
  for (const char* tag : {"run 1", "run 2", "run 3", "run 4"}) add_run(tag);
  script += "mv " + quoted(tp.drive_c / "grow.bin") + " " + quoted(tp.drive_c / "Data") + "\n";
  for (const char* tag : {"run 5", "run 6", "run 7"}) add_run(tag);
  script += "cp -a " + quoted(destination) + "/. " + quoted(kept) + "\n";
  ASSERT_EQ(shell("unshare --user --map-root-user --mount sh -c " + test_support::shell_quoted(script)), 0);

  // Four runs fit (the fourth reuses the set it retires); then the folder grows by more than
  // the disk has left, and every run says so, counting only what it would add, and changes
  // nothing.
  EXPECT_EQ(test_support::read_host_file(statuses), "0\n0\n0\n0\n6\n6\n6\n");
  data_files = 15;
  EXPECT_EQ(sets(kept), (std::vector<std::string>{"1 run 4", "2 run 3", "3 run 2"}));
  const std::string errors = test_support::read_host_file(tp.root / "errors");
  EXPECT_NE(
      errors.find("There is not enough free space in C:\\Backup\\ for a new backup set: it needs 2.8 MB"),
      std::string::npos)
      << errors;
  EXPECT_NE(errors.find("Backups will not be made; no backup set was changed."), std::string::npos);
}

}  // namespace
}  // namespace keldara
