#include "restore/custom_restore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "platform/fs/host_wrapper.h"
#include "restore/restore_test_support.h"
#include "tests/support/engine_fixture.h"

namespace keldara::test_support {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Records the restore copies asked for, as (saved copy, target); fails those whose target is in
// `fail` before copying anything.
class RecordingHost : public HostWrapper {
 public:
  using HostWrapper::HostWrapper;
  Result<RestoreOutcome> restore_copy(std::string_view set, std::string_view item, std::string_view target,
                                      DialogPort& dialogs, const RestoreOptions& options) override {
    copies.emplace_back(std::string(set) + "\\" + std::string(item), std::string(target));
    if (fail.count(std::string(target)) > 0) return Error::out_of_memory("shell");
    return HostWrapper::restore_copy(set, item, target, dialogs, options);
  }
  std::vector<std::pair<std::string, std::string>> copies;
  std::set<std::string> fail;
};

class CustomRestoreTest : public EngineFixture {
 protected:
  CustomRestoreTest() : recording(tp.host()), rctx{recording, form, ini, nullptr, dialogs, {}} {
    write_file(tp, std::string(kSet) + "\\CustomFiles\\a.txt", "saved a");
    write_file(tp, std::string(kSet) + "\\CustomFiles\\b.txt", "saved b");
    write_file(tp, std::string(kSet) + "\\CustomFolders\\Reports\\r1.txt", "saved r1");
    write_file(tp, std::string(kSet) + "\\CustomFolders\\Reports\\sub\\r2.txt", "saved r2");
    form.txtRestore.set_text(kSet);
  }

  // Adds the entries, checked or not, to a list.
  static void add(CheckList& list, const std::vector<std::pair<std::string, bool>>& entries) {
    for (const auto& [text, checked] : entries) list.set_selected(list.add_item(text), checked);
  }

  std::vector<std::string> copy_targets() const {
    std::vector<std::string> out;
    for (const auto& copy : recording.copies) out.push_back(copy.second);
    return out;
  }

  static constexpr const char* kSet = "C:\\Backup\\Backup 1";
  RecordingHost recording;
  Context rctx;
};

TEST_F(CustomRestoreTest, RestoresTheCheckedFilesToTheirOrigins) {
  write_file(tp, "C:\\Docs\\a.txt", "current a");
  write_file(tp, "C:\\Docs\\b.txt", "current b");
  add(form.lstRestoreFiles, {{"C:\\Docs\\a.txt", true},
                             {"C:\\Docs\\a.txt", true},
                             {"C:\\Docs\\b.txt", false},
                             {"C:\\New\\Deep\\b.txt", true}});

  RestoreCustomFiles(rctx);

  EXPECT_THAT(dialogs.boxes, IsEmpty());
  EXPECT_THAT(dialogs.shell_errors, IsEmpty());
  const std::string saved = std::string(kSet) + "\\CustomFiles\\";
  EXPECT_THAT(recording.copies, ElementsAre(std::pair(saved + "a.txt", std::string("C:\\Docs\\a.txt")),
                                            std::pair(saved + "a.txt", std::string("C:\\Docs\\a.txt")),
                                            std::pair(saved + "b.txt", std::string("C:\\New\\Deep\\b.txt"))));
  EXPECT_EQ(tp.read("C:\\Docs\\a.txt"), "saved a");
  EXPECT_EQ(tp.read("C:\\Docs\\b.txt"), "current b");
  EXPECT_EQ(tp.read("C:\\New\\Deep\\b.txt"), "saved b");
  EXPECT_EQ(form.lstRestoreFiles.list_index(), 3);
  // Walking the list leaves the marks as they were.
  EXPECT_TRUE(form.lstRestoreFiles.selected(0));
  EXPECT_FALSE(form.lstRestoreFiles.selected(2));
}

// A saved folder goes back under its path when that is free, and into the folder when one is
// there: the saved files replace theirs, and files added since stay.
TEST_F(CustomRestoreTest, RestoresTheCheckedFoldersAtOrIntoTheirOrigins) {
  write_file(tp, "C:\\Old\\Reports\\mine.txt", "mine");
  write_file(tp, "C:\\Old\\Reports\\R1.TXT", "damaged r1");
  add(form.lstRestoreFolders, {{"C:\\Data\\Reports", true}, {"C:\\Old\\Reports", true}});

  RestoreCustomFolders(rctx);

  EXPECT_THAT(dialogs.boxes, IsEmpty());
  EXPECT_THAT(dialogs.shell_errors, IsEmpty());
  EXPECT_EQ(tp.read("C:\\Data\\Reports\\r1.txt"), "saved r1");
  EXPECT_EQ(tp.read("C:\\Data\\Reports\\sub\\r2.txt"), "saved r2");
  EXPECT_EQ(tp.read("C:\\Old\\Reports\\mine.txt"), "mine");
  EXPECT_EQ(tp.read("C:\\Old\\Reports\\R1.TXT"), "saved r1");
  EXPECT_EQ(tp.read("C:\\Old\\Reports\\sub\\r2.txt"), "saved r2");
  EXPECT_FALSE(tp.exists("C:\\Old\\Reports\\Reports"));
  EXPECT_EQ(form.lstRestoreFolders.list_index(), 1);
}

TEST_F(CustomRestoreTest, UncheckedAndEmptyEntriesCopyNothing) {
  add(form.lstRestoreFiles, {{"", true}, {"C:\\Docs\\a.txt", false}});
  add(form.lstRestoreFolders, {{"", true}, {"C:\\Data\\Reports", false}});

  RestoreCustomFiles(rctx);
  RestoreCustomFolders(rctx);

  EXPECT_THAT(recording.copies, IsEmpty());
  EXPECT_THAT(dialogs.boxes, IsEmpty());
  EXPECT_FALSE(tp.exists("C:\\Docs"));
  EXPECT_FALSE(tp.exists("C:\\Data"));
}

// The entries are restored from the set txtRestore names now, whichever set listed them; a
// copy the set does not hold fails in the shell's own window and the pass goes on.
TEST_F(CustomRestoreTest, RestoresFromTheSetNamedNow) {
  const std::string other = "C:\\Backup\\Backup 2";
  write_file(tp, other + "\\CustomFiles\\a.txt", "older a");
  write_file(tp, other + "\\CustomFiles\\only2.txt", "older only");
  add(form.lstRestoreFiles,
      {{"C:\\Docs\\a.txt", true}, {"C:\\Docs\\only2.txt", true}, {"C:\\Docs\\z\\b.txt", true}});
  form.txtRestore.set_text(other);
  write_file(tp, other + "\\CustomFiles\\b.txt", "older b");
  std::filesystem::remove(tp.host_path(other + "\\CustomFiles\\only2.txt"));

  RestoreCustomFiles(rctx);

  EXPECT_THAT(dialogs.boxes, IsEmpty());
  EXPECT_THAT(dialogs.shell_errors, SizeIs(1));
  EXPECT_EQ(tp.read("C:\\Docs\\a.txt"), "older a");
  EXPECT_FALSE(tp.exists("C:\\Docs\\only2.txt"));
  EXPECT_EQ(tp.read("C:\\Docs\\z\\b.txt"), "older b");
}

struct FailureCase {
  const char* name;
  bool folders;
  std::string target;  // the checked entry that fails
  std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class CustomRestoreFailureTest : public CustomRestoreTest,
                                 public ::testing::WithParamInterface<FailureCase> {};

// A failure stops the pass after one box: entries before it are restored, entries after it
// are not, and nothing is copied for the failed one. The entries that name no place of their
// own (no name, a relative path, a place inside the set itself) are failures too, so a damaged
// index can neither copy a whole saved-copies folder nor overwrite the set with itself.
TEST_P(CustomRestoreFailureTest, ShowsOneBoxAndStops) {
  const FailureCase& c = GetParam();
  CheckList& list = c.folders ? form.lstRestoreFolders : form.lstRestoreFiles;
  const std::string name = c.folders ? "\\Reports" : "\\a.txt";
  add(list, {{"C:\\!First" + name, true}, {c.target, true}, {"C:\\~Last" + name, true}});
  recording.fail.insert("C:\\Docs\\b.txt");
  const auto set_before = snapshot(tp, kSet);

  c.folders ? RestoreCustomFolders(rctx) : RestoreCustomFiles(rctx);

  ASSERT_THAT(dialogs.boxes, SizeIs(1));
  const MessageBox& box = dialogs.boxes[0];
  EXPECT_EQ(box.text, std::string("An error occured while restoring up the ") +
                          (c.folders ? "folder " : "file ") + c.target + ". Error number is " + c.message);
  EXPECT_EQ(box.title, "Error");
  EXPECT_EQ(box.icon, Icon::kError);
  EXPECT_EQ(box.buttons, Buttons::kOk);
  // The list is sorted, so where the failing entry stands depends on its text.
  int failing = -1;
  for (int i = 0; i < list.list_count(); ++i) {
    if (list.item(i) == c.target) failing = i;
  }
  for (int i = 0; i < list.list_count(); ++i) {
    if (i == failing) continue;
    EXPECT_EQ(tp.exists(list.item(i)), i < failing) << list.item(i);
  }
  EXPECT_EQ(snapshot(tp, kSet), set_before);
  EXPECT_THAT(dialogs.shell_errors, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CustomRestoreFailureTest,
    ::testing::Values(
        FailureCase{"CopyCannotStart", false, "C:\\Docs\\b.txt", "7 error-description isOut of memory"},
        FailureCase{"PathTooLong", true, "C:\\" + std::string(33000, 'x'),
                    "999 error-description isApplication-defined or object-defined error"},
        FailureCase{"DriveRoot", false, "C:\\", "52 error-description isBad file name or number"},
        FailureCase{"BareName", false, "a.txt", "52 error-description isBad file name or number"},
        FailureCase{"RelativePath", true, "Data\\Reports", "52 error-description isBad file name or number"},
        FailureCase{"DriveRelative", false, "C:Docs\\a.txt",
                    "52 error-description isBad file name or number"},
        FailureCase{"ParentName", true, "C:\\Data\\..", "52 error-description isBad file name or number"},
        FailureCase{"ItsOwnSavedCopy", false, "C:\\Backup\\Backup 1\\CustomFiles\\a.txt",
                    "75 error-description isPath/File access error"},
        FailureCase{"ItsOwnSavedCopyInOtherCase", false, "c:\\BACKUP\\backup 1\\customfiles\\A.TXT",
                    "75 error-description isPath/File access error"},
        FailureCase{"ElsewhereInTheSet", false, "C:\\Backup\\Backup 1\\SysFiles\\a.txt",
                    "75 error-description isPath/File access error"},
        FailureCase{"TheSetItself", true, "C:\\Backup\\Backup 1",
                    "75 error-description isPath/File access error"},
        FailureCase{"ItsOwnSavedFolder", true, "C:\\Backup\\Backup 1\\CustomFolders\\Reports",
                    "75 error-description isPath/File access error"},
        FailureCase{"InsideItsOwnSavedFolder", true,
                    "C:\\Backup\\Backup 1\\CustomFolders\\Reports\\sub\\Reports",
                    "75 error-description isPath/File access error"}),
    [](const ::testing::TestParamInfo<FailureCase>& param_info) {
      return std::string(param_info.param.name);
    });

// The same set named through drive Z:, which the host maps to its root.
TEST_F(CustomRestoreTest, RefusesTheSetUnderAnotherDrive) {
  std::string through_z =
      "Z:" + std::filesystem::canonical(tp.host_path(kSet)).string() + "/CustomFiles/a.txt";
  for (char& ch : through_z) {
    if (ch == '/') ch = '\\';
  }
  add(form.lstRestoreFiles, {{through_z, true}});
  const auto set_before = snapshot(tp, kSet);

  RestoreCustomFiles(rctx);

  ASSERT_THAT(dialogs.boxes, SizeIs(1));
  EXPECT_THAT(dialogs.boxes[0].text,
              ::testing::EndsWith("Error number is 75 error-description isPath/File access error"));
  EXPECT_THAT(recording.copies, IsEmpty());
  EXPECT_EQ(snapshot(tp, kSet), set_before);
}

// A target the copy cannot reach is the shell's to report; the pass goes on with the next.
TEST_F(CustomRestoreTest, UnreachableTargetsAreReportedByTheShellCopy) {
  make_folders(tp, "C:\\Locked");
  ASSERT_HOST_OK(tp.host().set_attributes("C:\\Locked", attribute::kReadOnly));
  const bool permissions_hold = ::geteuid() != 0;
  add(form.lstRestoreFiles,
      {{"Q:\\Docs\\a.txt", true}, {"C:\\Locked\\a.txt", true}, {"C:\\Zed\\b.txt", true}});

  RestoreCustomFiles(rctx);

  EXPECT_THAT(dialogs.boxes, IsEmpty());
  EXPECT_THAT(dialogs.shell_errors, SizeIs(permissions_hold ? 2 : 1));
  if (permissions_hold) {
    EXPECT_FALSE(tp.exists("C:\\Locked\\a.txt"));
  }
  EXPECT_EQ(tp.read("C:\\Zed\\b.txt"), "saved b");
}

}  // namespace
}  // namespace keldara::test_support
