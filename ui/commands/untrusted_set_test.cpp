// Backup sets that someone else has changed, restored through the Restore command as a user
// would: a set is a folder that anything may have written, and what it holds must never turn
// the restore against the user's own files.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>

#include "backup/backup_run.h"
#include "restore/restore_lists.h"
#include "restore/restore_test_support.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/host_tree.h"
#include "tests/support/windows98_files.h"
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

// The machine: the ten system files and a data folder with a folder in it, both listed, saved
// once in "Backup 1".
class UntrustedSetTest : public test_support::EngineFixture {
 protected:
  UntrustedSetTest() {
    test_support::write_windows98_files(tp);
    test_support::write_file(tp, "C:\\Data\\notes.txt", "notes as saved");
    test_support::write_file(tp, "C:\\Data\\in\\letter.txt", "letter as saved");
    form.txtDestination.set_text("C:\\Backup");
    form.txtKeep.set_text("3");
    for (const char* folder : {"C:\\Data", "C:\\Data\\in"}) {
      form.lstFolders.set_selected(form.lstFolders.add_item(folder), true);
    }
    EXPECT_EQ(RunBackup(ctx, false).outcome, BackupOutcome::kComplete);
    dialogs.boxes.clear();
  }

  fs::path saved(const std::string& below) const { return tp.host_path(std::string(kSet) + "\\" + below); }

  // The Restore command from the set with every entry checked, system files left out,
  // answered Yes to every question unless `answers` are given; returns the last box.
  MessageBox restore(std::initializer_list<Answer> answers = {}, bool system_files = false) {
    form.lstRestoreFiles.clear();
    form.lstRestoreFolders.clear();
    form.txtRestore.set_text(kSet);
    FillRestoreLists(ctx);
    test_support::check_all(form.lstRestoreFiles);
    test_support::check_all(form.lstRestoreFolders);
    form.chkRestoreSysFiles.set_value(system_files ? 1 : 0);
    dialogs.boxes.clear();
    for (const Answer answer : answers) dialogs.answer_next(answer);
    for (int i = 0; answers.size() == 0 && i < 8; ++i) dialogs.answer_next(Answer::kYes);
    commands.Command18_Click();
    EXPECT_FALSE(dialogs.boxes.empty());
    return dialogs.boxes.empty() ? MessageBox{} : dialogs.boxes.back();
  }

  bool some_box_says(const std::string& text) const {
    for (const MessageBox& box : dialogs.boxes) {
      if (box.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

  static constexpr const char* kSet = "C:\\Backup\\Backup 1";
  NoWindow window;
  FormCommands commands{ctx, window};
};

// The saved C:\Data holds a link "in" into C:\WINDOWS where its folder was, and the saved
// C:\Data\in a Win.ini of the set's choosing. Restored in order, the first entry puts the link
// back and the second would write through it over the machine's own Win.ini.
TEST_F(UntrustedSetTest, ALinkTheRestorePutsBackIsNeverWrittenThrough) {
  const std::string win_ini = tp.read("C:\\WINDOWS\\Win.ini");
  fs::remove_all(saved("CustomFolders\\Data\\in"));
  fs::create_symlink("../WINDOWS", saved("CustomFolders\\Data\\in"));
  test_support::write_file(tp, std::string(kSet) + "\\CustomFolders\\in\\Win.ini",
                           "[windows]\nrun=evil.exe\n");
  fs::remove_all(tp.host_path("C:\\Data"));

  const MessageBox last = restore();

  // The question said so before anything was written.
  const std::string& details = dialogs.boxes.front().detailed_text;
  EXPECT_NE(details.find("  C:\\Data\\in: not restored: the way to it passes through the symbolic link "
                         "C:\\Data\\in, which this restore puts back from the backup set\n"),
            std::string::npos)
      << details;
  EXPECT_EQ(details.find("Win.ini"), std::string::npos) << details;
  EXPECT_EQ(tp.read("C:\\WINDOWS\\Win.ini"), win_ini);
  EXPECT_FALSE(tp.exists("C:\\WINDOWS\\letter.txt"));
  EXPECT_TRUE(
      some_box_says("C:\\Data\\in is not restored: the way to it passes through the symbolic link "
                    "C:\\Data\\in, which this restore has just put back from the backup set."));
  EXPECT_NE(last.text, "Restore completed.");
  EXPECT_NE(last.text.find("C:\\Data\\in"), std::string::npos) << last.text;
  // The honest part of the set came back.
  EXPECT_EQ(tp.read("C:\\Data\\notes.txt"), "notes as saved");
}

// A record that does not read whole no longer turns the check of the copies off in silence:
// the restore asks first, No being the default. A set with no record at all was made before
// sets had checksums, and restores as it always did, the question's details saying so.
TEST_F(UntrustedSetTest, ASetWhoseRecordIsDamagedRestoresOnlyWhenTheUserSaysSo) {
  const fs::path record = saved(".keldara_record");
  const std::string whole = test_support::read_host_file(record);
  const struct {
    const char* what;
    std::function<void()> damage;
    bool asked;
    Answer answer;
    bool restored;
  } cases[] = {
      {"a garbage line", [&] { test_support::write_host_file(record, whole + "garbage\r\n"); }, true,
       Answer::kNo, false},
      {"a garbage line, Yes", [&] { test_support::write_host_file(record, whole + "garbage\r\n"); }, true,
       Answer::kYes, true},
      {"cut short", [&] { test_support::write_host_file(record, whole.substr(0, whole.size() / 2)); }, true,
       Answer::kNo, false},
      {"a folder in its place", [&] { fs::remove(record), fs::create_directory(record); }, true, Answer::kNo,
       false},
      {"none at all", [&] { fs::remove(record); }, false, Answer::kYes, true},
  };
  for (const auto& c : cases) {
    fs::remove_all(record);
    c.damage();
    tp.write("C:\\Data\\notes.txt", "notes, edited");
    if (c.asked) {
      restore({Answer::kYes, c.answer});
    } else {
      restore({Answer::kYes});
    }
    ASSERT_GE(dialogs.boxes.size(), 2u) << c.what;
    const bool asked = dialogs.boxes[1].title == "Saved copies cannot be checked";
    EXPECT_EQ(asked, c.asked) << c.what;
    if (asked) {
      EXPECT_EQ(dialogs.boxes[1].default_answer(), Answer::kNo) << c.what;
    }
    const std::string& details = dialogs.boxes[0].detailed_text;
    EXPECT_EQ(details.find("made without checksums") != std::string::npos, !c.asked) << c.what;
    EXPECT_EQ(tp.read("C:\\Data\\notes.txt"), c.restored ? "notes as saved" : "notes, edited") << c.what;
  }
}

// Items the set's record names that the set has lost (a saved system file, a saved folder):
// the restore lists cannot offer them, and the question and the last message name them as not
// restored instead of "Nothing would change" and "Restore completed.".
TEST_F(UntrustedSetTest, ItemsTheSetLostAreNamedAsNotRestored) {
  fs::remove_all(saved("CustomFolders\\in"));
  ASSERT_TRUE(fs::remove(saved("SysFiles\\win.bak")));

  const MessageBox last = restore({}, true);

  const std::string& details = dialogs.boxes.front().detailed_text;
  EXPECT_NE(details.find("Lost from the backup set"), std::string::npos) << details;
  for (const char* item : {"C:\\Data\\in", "C:\\WINDOWS\\Win.ini"}) {
    EXPECT_NE(details.find(std::string("  ") + item + "\n"), std::string::npos) << item << "\n" << details;
    EXPECT_NE(last.text.find(item), std::string::npos) << item << "\n" << last.text;
  }
  EXPECT_EQ(last.text.rfind("Restore completed, but 2 items were not restored", 0), 0u) << last.text;
}

}  // namespace
}  // namespace keldara
