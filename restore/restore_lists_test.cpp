#include "restore/restore_lists.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backup/backup_sets.h"
#include "restore/restore_test_support.h"
#include "tests/support/engine_fixture.h"

namespace keldara::test_support {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RestoreListsTest : public EngineFixture {
 protected:
  // A set holding saved files and folders, each with its origin in the index files.
  void make_set(const std::string& set, const IndexKeys& files, const IndexKeys& folders) {
    for (const auto& [name, origin] : files) write_file(tp, set + "\\CustomFiles\\" + name, "saved " + name);
    for (const auto& [name, origin] : folders) {
      write_file(tp, set + "\\CustomFolders\\" + name + "\\inside.txt", "inside " + name);
    }
    write_index(tp, set + "\\CustomFiles\\info.ini", "Files", files);
    write_index(tp, set + "\\CustomFolders\\info.ini", "Folders", folders);
  }

  void choose(const std::string& set) {
    form.txtRestore.set_text(set);
    FillRestoreLists(ctx);
  }
};

TEST_F(RestoreListsTest, ListsEachSavedItemByItsOriginUnchecked) {
  make_set("C:\\Backup\\Backup 1", {{"a.txt", "C:\\Docs\\a.txt"}, {"b.txt", "C:\\Docs\\b.txt"}},
           {{"Reports", "C:\\Data\\Reports"}, {"My Docs", "D:\\My Docs"}});

  choose("C:\\Backup\\Backup 1");

  EXPECT_THAT(texts(form.lstRestoreFiles), ElementsAre("C:\\Docs\\a.txt", "C:\\Docs\\b.txt"));
  EXPECT_THAT(texts(form.lstRestoreFolders), ElementsAre("C:\\Data\\Reports", "D:\\My Docs"));
  for (const auto& entry : form.lstRestoreFiles.entries()) EXPECT_FALSE(entry.checked);
  for (const auto& entry : form.lstRestoreFolders.entries()) EXPECT_FALSE(entry.checked);
}

TEST_F(RestoreListsTest, SetsAccumulateInOneSortedOrder) {
  make_set("C:\\Backup\\Backup 1", {{"Zeta.txt", "c:\\docs\\Zeta.txt"}}, {{"Reports", "C:\\Data\\Reports"}});
  make_set("C:\\Backup\\Backup 2", {{"alpha.txt", "C:\\Docs\\alpha.txt"}, {"m.txt", "D:\\m.txt"}},
           {{"Archive", "C:\\Data\\Archive"}});

  choose("C:\\Backup\\Backup 1");
  form.lstRestoreFiles.set_selected(0, true);  // the user's marks survive later fills
  choose("C:\\Backup\\Backup 2");
  choose("C:\\Backup\\Backup 1");

  EXPECT_THAT(texts(form.lstRestoreFiles),
              ElementsAre("C:\\Docs\\alpha.txt", "c:\\docs\\Zeta.txt", "c:\\docs\\Zeta.txt", "D:\\m.txt"));
  EXPECT_TRUE(form.lstRestoreFiles.selected(1));
  EXPECT_FALSE(form.lstRestoreFiles.selected(2));
  EXPECT_THAT(texts(form.lstRestoreFolders),
              ElementsAre("C:\\Data\\Archive", "C:\\Data\\Reports", "C:\\Data\\Reports"));
}

// Typing runs one fill per character: partial paths that name no set add nothing, the path of
// "Backup 1" on the way to "Backup 10" adds that set, and the whole path adds its own.
TEST_F(RestoreListsTest, TypingFillsOncePerCharacter) {
  make_set("C:\\Backup\\Backup 1", {{"one.txt", "C:\\One\\one.txt"}}, {});
  make_set("C:\\Backup\\Backup 10", {{"ten.txt", "C:\\Ten\\ten.txt"}}, {{"Tenth", "C:\\Tenth"}});
  ConnectRestoreLists(ctx);

  const std::string path = "C:\\Backup\\Backup 10";
  for (std::size_t length = 1; length <= path.size(); ++length)
    form.txtRestore.set_text(path.substr(0, length));
  EXPECT_THAT(texts(form.lstRestoreFiles), ElementsAre("C:\\One\\one.txt", "C:\\Ten\\ten.txt"));
  EXPECT_THAT(texts(form.lstRestoreFolders), ElementsAre("C:\\Tenth"));

  // Deleting the last character names set 1 again.
  form.txtRestore.set_text("C:\\Backup\\Backup 1");
  EXPECT_THAT(texts(form.lstRestoreFiles),
              ElementsAre("C:\\One\\one.txt", "C:\\One\\one.txt", "C:\\Ten\\ten.txt"));
}

// The note under the chosen set follows the box as it changes: a set whose run did not finish
// says so, a set of an earlier version says it cannot be verified, and a path that names no set
// says nothing.
TEST_F(RestoreListsTest, ChoosingASetSaysWhetherItIsIncomplete) {
  make_set("C:\\Backup\\Backup 1", {{"a.txt", "C:\\Docs\\a.txt"}}, {});
  write_file(tp, "C:\\Backup\\Backup 1\\" + std::string(kIncompleteMarker), "not finished");
  make_set("C:\\Backup\\Backup 2", {{"b.txt", "C:\\Docs\\b.txt"}}, {});
  ConnectRestoreLists(ctx);

  // A set made without a record (as earlier versions made them) cannot be verified.
  constexpr std::string_view kEarlier =
      "This backup set is not verifiable: it was made by an earlier version, which kept no checksums.";
  const struct {
    const char* typed;
    std::string_view note;
  } cases[] = {
      {"C:\\Backup\\Backup 1", kIncompleteSetNote},
      {"c:\\BACKUP\\backup 1\\", kIncompleteSetNote},
      {"C:\\Backup\\Backup 2", kEarlier},
      {"C:\\Backup\\Backup 1", kIncompleteSetNote},
      {"C:\\Backup\\Backup ", ""},
      {"", ""},
      {"Q:\\Backup\\Backup 1", ""},
  };
  for (const auto& [typed, note] : cases) {
    SCOPED_TRACE(typed);
    form.txtRestore.set_text(typed);
    EXPECT_EQ(form.LabelSetNote.caption, note);
  }
  EXPECT_THAT(texts(form.lstRestoreFiles),
              ElementsAre("C:\\Docs\\a.txt", "C:\\Docs\\a.txt", "C:\\Docs\\a.txt", "C:\\Docs\\b.txt"));
  EXPECT_TRUE(dialogs.boxes.empty());
}

// What counts as a saved item: every file of CustomFiles but the exact "info.ini", hidden and
// system ones included; every folder of CustomFolders, hidden and system ones included.
TEST_F(RestoreListsTest, ListsSavedItemsWhateverTheirAttributes) {
  const std::string set = "C:\\Backup\\Backup 1";
  write_file(tp, set + "\\CustomFiles\\INFO.INI", "a user's file");
  write_file(tp, set + "\\CustomFiles\\hidden.txt", "h", attribute::kHidden);
  write_file(tp, set + "\\CustomFiles\\Msdos.sys", "m",
             attribute::kHidden | attribute::kSystem | attribute::kReadOnly);
  write_file(tp, set + "\\CustomFiles\\r.txt", "r", attribute::kReadOnly);
  write_file(tp, set + "\\CustomFiles\\nokey.txt", "n");
  make_folders(tp, set + "\\CustomFiles\\not a file");
  write_index(tp, set + "\\CustomFiles\\info.ini", "Files",
              {{"INFO.INI", "C:\\Cfg\\INFO.INI"},
               {"hidden.txt", "C:\\Docs\\hidden.txt"},
               {"Msdos.sys", "C:\\Msdos.sys"},
               {"r.txt", "C:\\Docs\\r.txt"},
               {"not a file", "C:\\Wrong\\folder in files"}});

  make_folders(tp, set + "\\CustomFolders\\Reports");
  make_folders(tp, set + "\\CustomFolders\\Secret");
  EXPECT_HOST_OK(tp.host().set_attributes(set + "\\CustomFolders\\Secret", attribute::kHidden));
  make_folders(tp, set + "\\CustomFolders\\Sys");
  EXPECT_HOST_OK(tp.host().set_attributes(set + "\\CustomFolders\\Sys", attribute::kSystem));
  write_file(tp, set + "\\CustomFolders\\loose.txt", "a file among the folders");
  write_index(tp, set + "\\CustomFolders\\info.ini", "Folders",
              {{"Reports", "C:\\Reports"},
               {"Secret", "C:\\Secret"},
               {"Sys", "C:\\Sys"},
               {"loose.txt", "C:\\Wrong\\file in folders"},
               {"info.ini", "C:\\Wrong\\index"}});

  choose(set);

  // nokey.txt has no key, so it shows as an empty entry.
  EXPECT_THAT(texts(form.lstRestoreFiles), ElementsAre("", "C:\\Cfg\\INFO.INI", "C:\\Docs\\hidden.txt",
                                                       "C:\\Docs\\r.txt", "C:\\Msdos.sys"));
  EXPECT_THAT(texts(form.lstRestoreFolders), ElementsAre("C:\\Reports", "C:\\Secret", "C:\\Sys"));
}

TEST_F(RestoreListsTest, MissingIndexFilesListEveryItemAsAnEmptyEntry) {
  const std::string set = "D:\\Sets\\Backup 1";
  tp.map_drive('d', tp.root / "drive_d");
  write_file(tp, set + "\\CustomFiles\\a.txt", "a");
  write_file(tp, set + "\\CustomFiles\\b.txt", "b");
  make_folders(tp, set + "\\CustomFolders\\Reports");

  choose(set);

  EXPECT_THAT(texts(form.lstRestoreFiles), ElementsAre("", ""));
  EXPECT_THAT(texts(form.lstRestoreFolders), ElementsAre(""));
}

TEST_F(RestoreListsTest, TextsThatNameNoSetAddNothing) {
  make_set("C:\\Backup\\Backup 1", {{"a.txt", "C:\\Docs\\a.txt"}}, {{"Reports", "C:\\Reports"}});
  // A set whose CustomFiles is missing still lists its folders.
  make_folders(tp, "C:\\Half\\CustomFolders\\Only");
  write_index(tp, "C:\\Half\\CustomFolders\\info.ini", "Folders", {{"Only", "C:\\Only"}});

  for (const char* text : {"", " ", "C", "C:", "C:\\", "C:\\Backup", "C:\\Backup\\Backup ", "C:\\Nowhere",
                           "Q:\\Backup\\Backup 1", "C:\\Backup\\Backup 1\\CustomFiles"}) {
    SCOPED_TRACE(text);
    choose(text);
    EXPECT_THAT(texts(form.lstRestoreFiles), IsEmpty());
    EXPECT_THAT(texts(form.lstRestoreFolders), IsEmpty());
  }
  choose("C:\\Half");
  EXPECT_THAT(texts(form.lstRestoreFiles), IsEmpty());
  EXPECT_THAT(texts(form.lstRestoreFolders), ElementsAre("C:\\Only"));
  EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
}  // namespace keldara::test_support
