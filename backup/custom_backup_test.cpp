/*
 * Drives BackupCustomFiles and BackupCustomFolders directly against the fixture's host tree tp,
 * the form's two check lists and the recorded dialogs, then reads back the copies and the exact
 * info.ini text each pass wrote. The cases cover which entries are copied, how Count follows from
 * the list size, names made for entries that cannot keep their last name, paths refused with a
 * warning box, and a copy failure that ends a pass partway, leaving the keys written so far.
 */
#include "backup/custom_backup.h"

#include <gtest/gtest.h>

#include <string>

#include "backup/backup_test_support.h"
#include "tests/support/engine_fixture.h"

namespace keldara {
namespace {

constexpr const char* kSet = "C:\\Backup\\Backup 1";
constexpr const char* kFilesIndex = "C:\\Backup\\Backup 1\\CustomFiles\\info.ini";
constexpr const char* kFoldersIndex = "C:\\Backup\\Backup 1\\CustomFolders\\info.ini";

class CustomBackupTest : public test_support::EngineFixture {
 protected:
  // The passes run alone here, outside a whole run, so the set's two pass folders are made first;
  // paths on D: land in drive_d below the test root.
  CustomBackupTest() {
    tp.map_drive('d', tp.root / "drive_d");
    for (const char* folder : {"C:\\Backup\\Backup 1\\CustomFiles", "C:\\Backup\\Backup 1\\CustomFolders"}) {
      std::filesystem::create_directories(tp.host_path(folder));
    }
  }

  // Adds path as a new entry and sets whether it is checked.
  void add(CheckList& list, const std::string& path, bool checked) {
    list.set_selected(list.add_item(path), checked);
  }
};

TEST_F(CustomBackupTest, CopiesCheckedFilesAndWritesTheIndexKeyByKey) {
  tp.write("C:\\Docs\\Report.doc", "report");
  tp.write("C:\\Temp\\a.txt", "a");
  tp.write("D:\\Notes\\plan.txt", "plan");
  add(form.lstFiles, "C:\\Docs\\Report.doc", true);
  add(form.lstFiles, "C:\\Temp\\a.txt", false);
  add(form.lstFiles, "D:\\Notes\\plan.txt", true);

  BackupCustomFiles(ctx, kSet);

  // Only checked entries get keys, in list order; Count is list_count() - 1 over all three
  // entries, 3 - 1 = 2, written with a blank before a non-negative number.
  EXPECT_EQ(tp.read(kFilesIndex),
            "[Files]\r\n"
            "Report.doc=C:\\Docs\\Report.doc\r\n"
            "plan.txt=D:\\Notes\\plan.txt\r\n"
            "Count= 2\r\n");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFiles\\Report.doc"), "report");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFiles\\plan.txt"), "plan");
  EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 1\\CustomFiles\\a.txt"));
  // The pass moves the list through every entry, unchecked ones too, and leaves it on the last,
  // index 2.
  EXPECT_EQ(form.lstFiles.list_index(), 2);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(CustomBackupTest, CopiesCheckedFoldersWithAllTheyHold) {
  tp.write("C:\\Data\\My Docs\\a.txt", "a");
  tp.write("C:\\Data\\My Docs\\Sub\\b.txt", "b");
  tp.write("D:\\Other\\c.txt", "c");
  add(form.lstFolders, "C:\\Data\\My Docs", true);
  add(form.lstFolders, "D:\\Other", false);

  BackupCustomFolders(ctx, kSet);

  // Count is 2 - 1 = 1 though only one folder was checked; the copy holds the subfolder Sub as
  // well.
  EXPECT_EQ(tp.read(kFoldersIndex), "[Folders]\r\nMy Docs=C:\\Data\\My Docs\r\nCount= 1\r\n");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFolders\\My Docs\\a.txt"), "a");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFolders\\My Docs\\Sub\\b.txt"), "b");
  EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 1\\CustomFolders\\Other"));
  EXPECT_EQ(form.lstFolders.list_index(), 1);
}

TEST_F(CustomBackupTest, CountCountsEveryEntryCheckedOrNot) {
  BackupCustomFiles(ctx, kSet);
  BackupCustomFolders(ctx, kSet);
  // With no entries Count is 0 - 1 = -1, written without the leading blank.
  EXPECT_EQ(tp.read(kFilesIndex), "[Files]\r\nCount=-1\r\n");
  EXPECT_EQ(tp.read(kFoldersIndex), "[Folders]\r\nCount=-1\r\n");

  add(form.lstFiles, "C:\\Temp\\a.txt", false);
  add(form.lstFiles, "C:\\Temp\\b.txt", false);
  std::filesystem::create_directories(tp.host_path("C:\\Backup\\Other\\CustomFiles"));
  // A second set keeps this index apart from the one written above; two unchecked entries give
  // only Count, 2 - 1 = 1, and no copies.
  BackupCustomFiles(ctx, "C:\\Backup\\Other");
  EXPECT_EQ(tp.read("C:\\Backup\\Other\\CustomFiles\\info.ini"), "[Files]\r\nCount= 1\r\n");
}

// Every checked entry is saved and recorded, also where its last name cannot be its key: two
// entries of one name (compared as keys are, without case), names the index cannot hold as
// keys, and the names of the index file and of its Count key. Each such entry gets a name made
// from its own that is no other entry's last name; the others keep theirs.
TEST_F(CustomBackupTest, EntriesThatCannotKeepTheirNameGetOnesOfTheirOwn) {
  // Trace: notes.txt and NOTES.TXT are one key, so both get names; notes (2).txt is free, then
  // NOTES (2).TXT folds to the now taken notes (2).txt, giving NOTES (3).TXT. a=b.txt becomes
  // a_b.txt, but that and a_b (2).txt are the last names of other checked entries, so it ends as
  // a_b (3).txt. plain.txt is checked twice with one origin, so it keeps its name.
  const std::vector<std::pair<std::string, std::string>> files = {{"C:\\A\\notes.txt", "A notes"},
                                                                  {"C:\\B\\NOTES.TXT", "B notes"},
                                                                  {"C:\\Docs\\Count", "count"},
                                                                  {"C:\\Docs\\info.ini", "[mine]"},
                                                                  {"C:\\X\\;old.txt", "old"},
                                                                  {"C:\\X\\[draft].txt", "draft"},
                                                                  {"C:\\X\\plain.txt", "plain"},
                                                                  {"C:\\X\\plain.txt", "plain"},
                                                                  {"D:\\X\\a=b.txt", "a=b"},
                                                                  {"D:\\X\\a_b (2).txt", "not made"},
                                                                  {"D:\\X\\a_b.txt", "not made either"}};
  for (const auto& [path, contents] : files) {
    tp.write(path, contents);
    add(form.lstFiles, path, true);
  }
  tp.write("C:\\A\\Reports\\a.txt", "A");
  tp.write("D:\\Reports\\d.txt", "D");
  add(form.lstFolders, "C:\\A\\Reports", true);
  add(form.lstFolders, "D:\\Reports", true);

  BackupCustomFiles(ctx, kSet);
  BackupCustomFolders(ctx, kSet);

  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_TRUE(dialogs.shell_errors.empty());
  // Count= 10 is the eleven entries minus one; the repeated plain.txt has one key, set twice to
  // the same value.
  EXPECT_EQ(tp.read(kFilesIndex),
            "[Files]\r\n"
            "notes (2).txt=C:\\A\\notes.txt\r\n"
            "NOTES (3).TXT=C:\\B\\NOTES.TXT\r\n"
            "Count (2)=C:\\Docs\\Count\r\n"
            "info (2).ini=C:\\Docs\\info.ini\r\n"
            "_old.txt=C:\\X\\;old.txt\r\n"
            "_draft].txt=C:\\X\\[draft].txt\r\n"
            "plain.txt=C:\\X\\plain.txt\r\n"
            "a_b (3).txt=D:\\X\\a=b.txt\r\n"
            "a_b (2).txt=D:\\X\\a_b (2).txt\r\n"
            "a_b.txt=D:\\X\\a_b.txt\r\n"
            "Count= 10\r\n");
  const std::string saved = std::string(kSet) + "\\CustomFiles\\";
  const std::vector<std::pair<std::string, std::string>> copies = {
      {"notes (2).txt", "A notes"},  {"NOTES (3).TXT", "B notes"}, {"Count (2)", "count"},
      {"info (2).ini", "[mine]"},    {"_old.txt", "old"},          {"_draft].txt", "draft"},
      {"plain.txt", "plain"},        {"a_b (3).txt", "a=b"},       {"a_b (2).txt", "not made"},
      {"a_b.txt", "not made either"}};
  for (const auto& [name, contents] : copies) EXPECT_EQ(tp.read(saved + name), contents) << name;
  // Neither clashing entry keeps the shared name, so a restore that looks up notes.txt finds no
  // copy.
  EXPECT_FALSE(tp.exists(saved + "notes.txt"));
  // Two folders of one name no longer nest.
  EXPECT_EQ(tp.read(kFoldersIndex),
            "[Folders]\r\nReports (2)=C:\\A\\Reports\r\nReports (3)=D:\\Reports\r\nCount= 1\r\n");
  EXPECT_EQ(tp.read(std::string(kSet) + "\\CustomFolders\\Reports (2)\\a.txt"), "A");
  EXPECT_EQ(tp.read(std::string(kSet) + "\\CustomFolders\\Reports (3)\\d.txt"), "D");
  EXPECT_FALSE(tp.exists(std::string(kSet) + "\\CustomFolders\\Reports (2)\\Reports"));
}

// A path the index would not give back as written cannot be restored to where it belongs; it
// is not copied, and a box names it.
TEST_F(CustomBackupTest, PathsTheIndexCannotRecordAreNamedInABox) {
  // 8 + 250 + 4 = 262 characters, over the 259 the index gives back, so this file is never written
  // or copied.
  const std::string long_path = "C:\\Deep\\" + std::string(250, 'x') + ".txt";
  tp.write("C:\\X\\a.txt", "a");
  add(form.lstFiles, long_path, true);
  // Ends in a blank, which the index would not give back as written.
  add(form.lstFiles, "C:\\X\\trailing blank ", true);
  add(form.lstFiles, "C:\\X\\a.txt", true);

  BackupCustomFiles(ctx, kSet);

  const std::string reason =
      " is not backed up: the backup set's index cannot record this path, as it is longer than 259 "
      "characters, "
      "holds a line break or begins or ends with a blank.";
  ASSERT_EQ(dialogs.boxes.size(), 2u);
  EXPECT_EQ(dialogs.boxes[0].text, long_path + reason);
  EXPECT_EQ(dialogs.boxes[0].title, "Warning");
  EXPECT_EQ(dialogs.boxes[0].icon, Icon::kWarning);
  EXPECT_EQ(dialogs.boxes[0].buttons, Buttons::kOk);
  EXPECT_EQ(dialogs.boxes[1].text, "C:\\X\\trailing blank " + reason);
  // Only a.txt gets a key; Count still counts all three entries, 3 - 1 = 2.
  EXPECT_EQ(tp.read(kFilesIndex), "[Files]\r\na.txt=C:\\X\\a.txt\r\nCount= 2\r\n");
  // No copy was tried for the refused paths, so the shell reported nothing.
  EXPECT_TRUE(dialogs.shell_errors.empty());
}

TEST_F(CustomBackupTest, AFileTheShellCannotCopyIsStillIndexed) {
  tp.write("C:\\Docs\\b.txt", "b");
  // C:\Docs\a.txt is never written, so the shell's copy of it fails with an error shown in its own
  // window.
  add(form.lstFiles, "C:\\Docs\\a.txt", true);
  add(form.lstFiles, "C:\\Docs\\b.txt", true);

  BackupCustomFiles(ctx, kSet);

  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_FALSE(dialogs.shell_errors.empty());
  // The shell's error ends nothing: a.txt still gets its key and the pass goes on to b.txt.
  EXPECT_EQ(tp.read(kFilesIndex),
            "[Files]\r\na.txt=C:\\Docs\\a.txt\r\nb.txt=C:\\Docs\\b.txt\r\nCount= 1\r\n");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFiles\\b.txt"), "b");
}

TEST_F(CustomBackupTest, AFailureEndsThePassAndLeavesTheKeysWrittenSoFar) {
  using Pass = void (*)(Context&, std::string_view);
  struct Case {
    Pass pass;
    CheckList FrmMain::*list;
    const char* index;
    const char* first_line;
  };
  const Case cases[] = {
      {&BackupCustomFiles, &FrmMain::lstFiles, kFilesIndex, "[Files]\r\n"},
      {&BackupCustomFolders, &FrmMain::lstFolders, kFoldersIndex, "[Folders]\r\n"},
  };
  tp.write("C:\\Docs\\a\\x.txt", "x");
  tp.write("C:\\Docs\\b\\y.txt", "y");
  tp.write("C:\\Docs\\c\\z.txt", "z");
  for (const Case& c : cases) {
    // Each case gets its own failing host and dialogs, so the first copy of C:\Docs\b fails with
    // out_of_memory and the boxes of one case do not carry into the other.
    test_support::FailingCopyHost failing(tp.host());
    ScriptedDialogs boxes;
    Context run{failing, form, ini, nullptr, boxes, {}};
    CheckList& list = form.*c.list;
    // The form is shared by both cases; clearing the list starts each with the same three entries.
    list.clear();
    add(list, "C:\\Docs\\a", true);
    add(list, "C:\\Docs\\b", true);
    add(list, "C:\\Docs\\c", true);
    failing.fail_copy_of("C:\\Docs\\b");

    c.pass(run, kSet);

    ASSERT_EQ(boxes.boxes.size(), 1u);
    // Both passes use the same text saying "file", and the description follows "is" with no blank
    // between them, as failure_box builds it; 7 is the out-of-memory error's number.
    EXPECT_EQ(boxes.boxes[0].text,
              "An error occured while backing up the file C:\\Docs\\b. Error number is 7 error-description "
              "isOut of "
              "memory");
    EXPECT_EQ(boxes.boxes[0].title, "Error");
    EXPECT_EQ(boxes.boxes[0].icon, Icon::kError);
    EXPECT_EQ(boxes.boxes[0].buttons, Buttons::kOk);
    // C:\Docs\c is never handed to a copy: the thrown error ends the pass.
    EXPECT_EQ(failing.sources, (std::vector<std::string>{"C:\\Docs\\a", "C:\\Docs\\b"}));
    // The key for a was written before b's copy was tried; b, c and Count never get one.
    EXPECT_EQ(tp.read(c.index), std::string(c.first_line) + "a=C:\\Docs\\a\r\n");
    // The list stays on the entry whose copy failed.
    EXPECT_EQ(list.list_index(), 1);
  }
}

TEST_F(CustomBackupTest, EntriesEndingInABackslash) {
  tp.write("C:\\Data\\Docs\\a.txt", "a");
  tp.write("D:\\root.txt", "r");
  add(form.lstFolders, "C:\\Data\\Docs\\", true);
  // Once its closing backslash is stripped a drive's root has no name left, so its plan is
  // kNoName.
  add(form.lstFolders, "D:\\", true);

  BackupCustomFolders(ctx, kSet);

  // A folder with a closing backslash is stored under its own name and recorded without the
  // backslash, so the restore can find the copy again.
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFolders\\Docs\\a.txt"), "a");
  // Count is 2 - 1 = 1, the root entry counted though it has no key.
  EXPECT_EQ(tp.read(kFoldersIndex), "[Folders]\r\nDocs=C:\\Data\\Docs\r\nCount= 1\r\n");
  // A drive's root has no name to be stored under: it is passed with a warning.
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(
      dialogs.boxes[0].text,
      "D:\\ is not backed up: the path does not end in a file or folder name. To back up a whole drive, add "
      "the folders it holds.");
  EXPECT_EQ(dialogs.boxes[0].icon, Icon::kWarning);
  EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 1\\CustomFolders\\root.txt"));
}

TEST_F(CustomBackupTest, EntriesWithoutANameOfTheirOwnArePassed) {
  tp.write("C:\\Docs\\a.txt", "a");
  // None of these ends in a name of its own: a bare file name, . and .., and a lone backslash that
  // leaves nothing once stripped; each gets a warning box.
  for (const char* text : {"notes.txt", "C:\\Docs\\..", "C:\\Docs\\.", "\\"}) add(form.lstFiles, text, true);
  add(form.lstFiles, "C:\\Docs\\a.txt", true);

  BackupCustomFiles(ctx, kSet);

  EXPECT_EQ(dialogs.boxes.size(), 4u);
  // Count is 5 - 1 = 4; only a.txt is copied and keyed.
  EXPECT_EQ(tp.read(kFilesIndex), "[Files]\r\na.txt=C:\\Docs\\a.txt\r\nCount= 4\r\n");
  // No entry led to a copy named Docs under the set or under its pass folder.
  EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 1\\Docs"));
  EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 1\\CustomFiles\\Docs"));
}

}  // namespace
}  // namespace keldara
