// What the window tells about the backup sets: the restore page's note on a set whose run did
// not finish, and one run at a time on a destination between the window and the built
// program's unattended run in another process, whichever of them came first.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QLabel>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup_sets.h"
#include "tests/support/install_program.h"
#include "tests/support/process.h"
#include "tests/support/program_runner.h"
#include "tests/support/windows98_files.h"
#include "ui/form/frm_main.h"
#include "ui/window/window_test_fixture.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kBusyText[] =
    "Another backup run is working in C:\\Backup\\ right now. This backup will not be made; no backup set "
    "was "
    "changed.";

class WindowSetsTest : public test_support::WindowTest {
 protected:
  WindowSetsTest() {
    test_support::write_windows98_files(tp);
    tp.write("C:\\My Documents\\letter.txt", "Dear Sir,");
    tp.write("C:\\Data\\readme.txt", "data");
    // A backup at every start, so the unattended run of the built program makes one too.
    tp.write(kProfile,
             "[System]\r\nMsdos=1\r\nCommand=1\r\nIo=1\r\nAutoexec=1\r\nConfig=1\r\nSystem=1\r\nUser=1\r\n"
             "Protocol=1\r\nSystemIni=1\r\nWin=1\r\n"
             "[Files]\r\nFile 0=C:\\My Documents\\letter.txt\r\nchkFile 0=True\r\n"
             "File 1=C:\\notes.txt\r\nchkFile 1=False\r\nCount= 1\r\n"
             "[Folders]\r\nFolder 0=C:\\Data\r\nchkFolder 0=True\r\nCount= 0\r\n"
             "[Startup]\r\nKeep=3\r\nDestination=C:\\Backup\r\nMode= 1\r\n");
  }

  int BoxesWith(const std::string& text) const {
    int found = 0;
    for (const MessageBox& box : dialogs.boxes) found += box.text == text ? 1 : 0;
    return found;
  }

  std::vector<std::string> Sets() const {
    std::vector<std::string> names;
    if (!fs::exists(tp.drive_c / "Backup")) return names;
    for (const auto& entry : fs::directory_iterator(tp.drive_c / "Backup")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // True when process `pid` holds a flock(2) lock on the destination folder (/proc/locks names
  // a lock by its holder and the inode of what it locks).
  bool HoldsDestination(pid_t pid) const {
    struct stat folder {};
    if (::stat((tp.drive_c / "Backup").c_str(), &folder) != 0) return false;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      std::istringstream words(line);
      std::string number, kind, mode, access, holder, device;
      words >> number >> kind >> mode >> access >> holder >> device;
      if (kind != "FLOCK" || holder != std::to_string(pid)) continue;
      const std::size_t colon = device.rfind(':');
      if (colon != std::string::npos && device.substr(colon + 1) == std::to_string(folder.st_ino))
        return true;
    }
    return false;
  }

  fs::path program = test_support::install_program(KELDARA_EXE, tp.drive_c);
};

TEST_F(WindowSetsTest, TheRestorePageSaysWhenTheChosenSetIsIncomplete) {
  Open();
  auto& last = Find<QLabel>("LabelLastBackup");
  EXPECT_EQ(last.text().toStdString(), "Last complete backup: none");
  Click("Command8");
  EXPECT_TRUE(last.text().startsWith("Last complete backup: Backup 1, ")) << last.text().toStdString();
  // A checked entry the copy cannot read (a pipe): this set is made, but marked incomplete.
  ASSERT_EQ(::mkfifo(tp.host_path("C:\\notes.txt").c_str(), 0600), 0);
  form.lstFiles.set_selected(1, true);
  Click("Command8");
  ASSERT_TRUE(tp.exists("C:\\Backup\\Backup 1\\" + std::string(kIncompleteMarker)));

  auto& note = Find<QLabel>("LabelSetNote");
  EXPECT_EQ(note.text(), "");
  Type("txtRestore", "C:\\Backup\\Backup 1");
  EXPECT_EQ(note.text().toStdString(), kIncompleteSetNote);
  EXPECT_TRUE(note.isVisible());
  // The whole note shows in the room the page gives it.
  const QRect room = note.contentsRect();
  EXPECT_LE(note.fontMetrics().boundingRect(room, Qt::TextWordWrap, note.text()).height(), room.height());
  // The lists show what the set holds all the same.
  EXPECT_GE(form.lstRestoreFiles.list_count(), 1);

  Type("txtRestore", "C:\\Backup\\Backup 2");
  EXPECT_TRUE(note.text().startsWith("Made ")) << note.text().toStdString();
  Type("txtRestore", "C:\\Backup\\Backup 3");
  EXPECT_EQ(note.text(), "");
  Type("txtRestore", "C:\\Backup\\Backup 1\\");
  EXPECT_EQ(note.text().toStdString(), kIncompleteSetNote);
  // The incomplete set is no complete backup.
  EXPECT_TRUE(last.text().startsWith("Last complete backup: Backup 2, ")) << last.text().toStdString();
}

// Verify reads the chosen set back and says what it found; the line under the box then tells
// it from the set's files alone: verified, damaged, or made by an earlier version.
TEST_F(WindowSetsTest, VerifyTellsWhatTheSetHoldsAndTheLineRemembersIt) {
  Open();
  Click("Command8");
  auto& note = Find<QLabel>("LabelSetNote");
  Type("txtRestore", "C:\\Backup\\Backup 1");
  EXPECT_TRUE(note.text().endsWith(" items. Not verified yet.")) << note.text().toStdString();

  dialogs.boxes.clear();
  Click("cmdVerify");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].title, "Verify");
  EXPECT_EQ(dialogs.boxes[0].icon, Icon::kInformation);
  EXPECT_EQ(dialogs.boxes[0].text.rfind("C:\\Backup\\Backup 1: complete and verified: ", 0), 0u)
      << dialogs.boxes[0].text;
  EXPECT_TRUE(note.text().endsWith(": all intact.")) << note.text().toStdString();
  const QRect room = note.contentsRect();
  EXPECT_LE(note.fontMetrics().boundingRect(room, Qt::TextWordWrap, note.text()).height(), room.height());

  tp.write("C:\\Backup\\Backup 1\\CustomFiles\\letter.txt", "Dear Sir.");
  dialogs.boxes.clear();
  Click("cmdVerify");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].icon, Icon::kWarning);
  EXPECT_NE(dialogs.boxes[0].text.find("\n  changed: CustomFiles\\letter.txt"), std::string::npos)
      << dialogs.boxes[0].text;
  EXPECT_TRUE(note.text().endsWith(": 1 item changed, missing or unreadable.")) << note.text().toStdString();

  fs::remove(tp.host_path("C:\\Backup\\Backup 1\\.keldara_record"));
  Type("txtRestore", "C:\\Backup\\Backup 1\\");
  EXPECT_EQ(note.text().toStdString(),
            "This backup set is not verifiable: it was made by an earlier version, which kept no checksums.");
}

// The window's run holds the destination: an unattended run started meanwhile waits a few
// seconds, then says so and changes nothing; the window's run goes on to its end.
TEST_F(WindowSetsTest, AnUnattendedRunStartedDuringTheWindowsRunWaitsThenChangesNothing) {
  Open();
  test_support::ProgramRun unattended;
  std::chrono::steady_clock::duration waited{};
  std::vector<std::string> sets_before, sets_after;
  bool started = false;
  dialogs.on_process_events = [&] {
    if (started) return;
    started = true;
    sets_before = Sets();
    const auto begin = std::chrono::steady_clock::now();
    unattended = test_support::run_command(test_support::program_command(tp.prefix, program, "/s"), tp.root);
    waited = std::chrono::steady_clock::now() - begin;
    sets_after = Sets();
  };
  Click("Command8");
  ASSERT_TRUE(started);
  EXPECT_EQ(unattended.status, 5) << unattended.err;
  EXPECT_GE(waited, 4500ms);
  EXPECT_NE(unattended.err.find(kBusyText), std::string::npos) << unattended.err;
  EXPECT_EQ(sets_after, sets_before);
  EXPECT_EQ(Sets(), std::vector<std::string>{"Backup 1"});
  EXPECT_EQ(BoxesWith("Backup complete"), 1);
  EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 1\\" + std::string(kIncompleteMarker)));
}

// An unattended run holds the destination: Make Backups in the window waits a few seconds,
// then says so and changes nothing (not the schedule either); the unattended run ends well.
TEST_F(WindowSetsTest, MakeBackupsDuringAnUnattendedRunWaitsThenChangesNothing) {
  // Enough to copy that the run can be caught holding its destination.
  for (int i = 0; i < 400; ++i) {
    tp.write("C:\\Data\\Part " + std::to_string(i % 10) + "\\file" + std::to_string(i) + ".bin",
             std::string(8192, static_cast<char>('a' + i % 26)));
  }
  fs::create_directories(tp.drive_c / "Backup");
  Open();
  const std::string count_before = ini.GetKeyStr(kProfile, "Startup", "Count");

  // Started and stopped (SIGSTOP) while it holds the destination; tried again in the rare case
  // that it finished between the look and the stop.
  std::unique_ptr<test_support::Process> child;
  pid_t pid = -1;
  for (int attempt = 0; attempt < 5 && pid < 0; ++attempt) {
    fs::remove_all(tp.drive_c / "Backup");
    fs::create_directories(tp.drive_c / "Backup");
    child = std::make_unique<test_support::Process>(
        test_support::program_argv(tp.prefix, program, {"/s"}),
        test_support::ProcessSetup{.out = tp.root / "child.out", .err = tp.root / "child.err"});
    ASSERT_TRUE(child->started());
    const pid_t candidate = child->pid();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline && !HoldsDestination(candidate)) {
      std::this_thread::sleep_for(200us);
    }
    ::kill(candidate, SIGSTOP);
    if (HoldsDestination(candidate)) {
      pid = candidate;
    } else {
      ::kill(candidate, SIGCONT);
      child->wait();
    }
  }
  ASSERT_GT(pid, 0) << "the unattended run was never caught holding its destination";
  const std::vector<std::string> sets_before = Sets();

  const auto begin = std::chrono::steady_clock::now();
  Click("Command8");
  const auto waited = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(waited, 4500ms);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, kBusyText);
  EXPECT_EQ(dialogs.boxes[0].icon, Icon::kWarning);
  EXPECT_EQ(Sets(), sets_before);
  EXPECT_EQ(ini.GetKeyStr(kProfile, "Startup", "Count"), count_before);

  ::kill(pid, SIGCONT);
  EXPECT_EQ(child->wait(), 0) << test_support::read_host_file(tp.root / "child.err");
  EXPECT_EQ(Sets(), std::vector<std::string>{"Backup 1"});
  EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 1\\" + std::string(kIncompleteMarker)));

  // The destination is free again: the window's run makes its set.
  dialogs.boxes.clear();
  Click("Command8");
  EXPECT_EQ(BoxesWith("Backup complete"), 1);
  EXPECT_EQ(Sets(), (std::vector<std::string>{"Backup 1", "Backup 2"}));
}

}  // namespace
}  // namespace keldara
