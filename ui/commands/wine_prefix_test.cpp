// A prefix shaped as Wine makes it: its registry files, a Windows folder holding only Win.ini
// and System.ini of the ten system files, and the user's shell folders as links into a home
// folder. Backups of it keep complete sets, and a restore goes back through Wine's links.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backup/backup_run.h"
#include "backup/backup_sets.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/scoped_env.h"
#include "ui/commands/form_commands.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;

class NoWindow final : public WindowActions {
 public:
  void SetFocus(TextBox&) override {}
  void Unload() override {}
};

class WinePrefixTest : public test_support::EngineFixture {
 protected:
  WinePrefixTest() {
    tp.write("C:\\windows\\win.ini", "[windows]\r\n");
    tp.write("C:\\windows\\system.ini", "[boot]\r\n");
    for (const char* reg : {"system.reg", "user.reg", "userdef.reg"}) {
      std::ofstream(tp.prefix / reg) << "WINE REGISTRY Version 2\n";
    }
    fs::create_directories(tp.drive_c / "users" / kUser);
    form.txtDestination.set_text("C:\\Backup");
    form.txtKeep.set_text("3");
  }

  // Points C:\users\<user>\<name> at `target`, as Wine links the shell folders.
  void link_user_folder(const std::string& name, const fs::path& target) {
    fs::create_directories(target);
    const fs::path link = tp.drive_c / "users" / kUser / name;
    fs::remove_all(link);
    fs::create_symlink(target, link);
  }

  void check_folder(const std::string& path) {
    form.lstFolders.set_selected(form.lstFolders.add_item(path), true);
  }

  // Restores the checked folders of `origins` from Backup 1 with the Restore command.
  void restore_folders(const std::vector<std::string>& origins) {
    form.txtRestore.set_text("C:\\Backup\\Backup 1");
    form.chkRestoreSysFiles.set_value(0);
    for (const std::string& origin : origins) {
      form.lstRestoreFolders.set_selected(form.lstRestoreFolders.add_item(origin), true);
    }
    dialogs.boxes.clear();
    dialogs.answer_next(Answer::kYes);
    commands.Command18_Click();
  }

  static constexpr const char* kUser = "wineuser";
  const fs::path home = tp.root / "home";
  test_support::ScopedEnv home_env{"HOME", home.c_str()};
  test_support::ScopedEnv user_env{"USER", kUser};
  NoWindow window;
  FormCommands commands{ctx, window};
};

TEST_F(WinePrefixTest, CheckedSystemFilesThatAreNotThereLeaveEverySetComplete) {
  link_user_folder("Documents", home / "Documents");
  std::ofstream(home / "Documents" / "letter.txt") << "dear";
  check_folder("C:\\users\\wineuser\\Documents");
  form.lstFiles.set_selected(form.lstFiles.add_item("C:\\users\\wineuser\\Documents\\gone.txt"), true);

  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    dialogs.shell_errors.clear();
    const BackupReport report = RunBackup(ctx, false);
    EXPECT_EQ(report.outcome, BackupOutcome::kComplete);
    EXPECT_EQ(report.failures, 0);
    // Each missing item still has its box: eight system files and the listed file.
    ASSERT_EQ(dialogs.shell_errors.size(), 9u);
    EXPECT_EQ(dialogs.shell_errors[0].text, "Cannot copy c:\\Msdos.sys: File not found.");
    for (const ShellError& error : dialogs.shell_errors) EXPECT_TRUE(error.source_missing) << error.item;
  }
  for (const char* set : {"C:\\Backup\\Backup 1", "C:\\Backup\\Backup 2", "C:\\Backup\\Backup 3"}) {
    EXPECT_TRUE(IsSetComplete(ctx, set)) << set;
    EXPECT_EQ(tp.read(std::string(set) + "\\CustomFolders\\Documents\\letter.txt"), "dear") << set;
  }
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\SysFiles\\win.bak"), "[windows]\r\n");
  EXPECT_TRUE(tp.exists("C:\\Backup\\Backup 1\\SysFiles\\systemIni.bak"));
  EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 1\\SysFiles\\Msdos.bak"));

  // The fourth run reuses the oldest set: a file gone since is gone from the new set as well,
  // as from a set made afresh, and the set is still complete.
  fs::remove(tp.drive_c / "windows" / "system.ini");
  EXPECT_EQ(RunBackup(ctx, false).outcome, BackupOutcome::kComplete);
  EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 1\\SysFiles\\systemIni.bak"));
  EXPECT_TRUE(tp.exists("C:\\Backup\\Backup 1\\SysFiles\\win.bak"));
  EXPECT_TRUE(IsSetComplete(ctx, "C:\\Backup\\Backup 3"));
  EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 4"));
}

TEST_F(WinePrefixTest, UserFoldersComeBackThroughWinesLinksAndNoOtherLinkLeadsOut) {
  link_user_folder("Documents", home / "Documents");
  std::ofstream(home / "Documents" / "letter.txt") << "dear";
  // Saved as real folders, then replaced by links planted on the drive.
  for (const char* name : {"Music", "Stuff"}) {
    fs::create_directories(tp.drive_c / "users" / kUser / name);
    std::ofstream(tp.drive_c / "users" / kUser / name / "song.txt") << "la";
    check_folder(std::string("C:\\users\\wineuser\\") + name);
  }
  check_folder("C:\\users\\wineuser\\Documents");
  ASSERT_EQ(RunBackup(ctx, false).outcome, BackupOutcome::kComplete);

  fs::remove(home / "Documents" / "letter.txt");
  const fs::path outside = tp.root / "outside";
  link_user_folder("Music", outside);         // a shell folder's name, but out of the home folder
  link_user_folder("Stuff", home / "Stuff");  // into the home folder, but no shell folder of Wine's
  restore_folders(
      {"C:\\users\\wineuser\\Documents", "C:\\users\\wineuser\\Music", "C:\\users\\wineuser\\Stuff"});

  EXPECT_EQ(tp.read("C:\\users\\wineuser\\Documents\\letter.txt"), "dear");
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(fs::is_empty(home / "Stuff"));
  ASSERT_EQ(dialogs.boxes.size(), 4u);  // the question, two refusals, the end
  EXPECT_EQ(
      dialogs.boxes[1].text,
      "C:\\users\\wineuser\\Music is not restored: the way to it leads out of drive C: through the symbolic "
      "link C:\\users\\wineuser\\Music. A restore writes only inside the drive that an entry names.");
  const MessageBox& end = dialogs.boxes.back();
  EXPECT_EQ(end.title, "Finished");
  EXPECT_EQ(end.icon, Icon::kWarning);
  EXPECT_EQ(end.text,
            "Restore completed, but 2 items were not restored: C:\\users\\wineuser\\Music, "
            "C:\\users\\wineuser\\Stuff.");
}

TEST_F(WinePrefixTest, ADocumentsFolderThatIsTheHomeFolderIsSavedWithoutTheDestination) {
  // Wine points Documents at the home folder itself when the desktop names no such folder; here
  // the home folder holds the prefix, and so the destination.
  const fs::path own_home = tp.root;
  test_support::ScopedEnv home_here{"HOME", own_home.c_str()};
  link_user_folder("Documents", own_home);
  std::ofstream(own_home / "notes.txt") << "remember";
  check_folder("C:\\users\\wineuser\\Documents");

  const BackupReport report = RunBackup(ctx, false);

  EXPECT_EQ(report.outcome, BackupOutcome::kComplete);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].icon, Icon::kInformation);
  EXPECT_EQ(
      dialogs.boxes[0].text,
      "C:\\users\\wineuser\\Documents is copied without C:\\Backup\\, which lies inside it and holds the "
      "copy.");
  const std::string saved = "C:\\Backup\\Backup 1\\CustomFolders\\Documents";
  EXPECT_EQ(tp.read(saved + "\\notes.txt"), "remember");
  EXPECT_EQ(tp.read(saved + "\\prefix\\drive_c\\windows\\win.ini"), "[windows]\r\n");
  EXPECT_FALSE(tp.exists(saved + "\\prefix\\drive_c\\Backup"));

  // And back: the entry's target is the home folder itself.
  fs::remove(own_home / "notes.txt");
  restore_folders({"C:\\users\\wineuser\\Documents"});
  EXPECT_EQ(tp.read("C:\\users\\wineuser\\Documents\\notes.txt"), "remember");
  EXPECT_EQ(dialogs.boxes.back().text, "Restore completed.");
}

}  // namespace
}  // namespace keldara
