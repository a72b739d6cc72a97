// Backs up random trees with the backup run and restores them with the restore engine: what
// comes back must equal what was saved, byte for byte and attribute for attribute.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "backup/backup_run.h"
#include "platform/base/text.h"
#include "restore/custom_restore.h"
#include "restore/restore_lists.h"
#include "restore/restore_test_support.h"
#include "restore/system_restore.h"
#include "settings/settings_file.h"
#include "tests/support/engine_fixture.h"

namespace keldara::test_support {
namespace {

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// Makes trees of files and folders with names of blanks, mixed case and UTF-8, binary contents
// and the attributes users meet: read-only, hidden, system.
class TreeMaker {
 public:
  TreeMaker(TestPrefix& tp, unsigned seed) : tp_(tp), random_(seed) {}

  // A name not yet used in `taken`, compared without case as the paths are.
  std::string fresh_name(std::set<std::string>& taken, bool with_extension) {
    static const char* const kStems[] = {"Report",          "my notes", "MiXeD CaSe", "Straße Ärger",
                                         "日本語 ファイル", "Ελληνικά", "café crème", "a",
                                         "Budget 2024",     "x y  z",   "ÀÉÎ upper",  "ümlaut"};
    static const char* const kExtensions[] = {".txt", ".DOC", ".Ini", ".bin", ""};
    for (;;) {
      std::string name = kStems[pick(std::size(kStems))];
      if (pick(2) == 0) name += " " + std::to_string(pick(100));
      if (with_extension) name += kExtensions[pick(std::size(kExtensions))];
      if (taken.insert(fold_case(name)).second) return name;
    }
  }

  void make_file(const std::string& path) {
    std::string contents(pick(4096), '\0');
    for (char& c : contents) c = static_cast<char>(pick(256));
    write_file(tp_, path, contents, file_attributes());
  }

  // A folder with files and subfolders down to `depth` levels; attributes are set last, as a
  // read-only folder takes no new entries.
  void make_folder(const std::string& path, int depth) {
    make_folders(tp_, path);
    std::set<std::string> taken;
    const std::size_t files = pick(4);
    for (std::size_t i = 0; i < files; ++i) make_file(path + "\\" + fresh_name(taken, true));
    if (depth > 0) {
      const std::size_t folders = pick(3);
      for (std::size_t i = 0; i < folders; ++i) {
        const std::string sub = path + "\\" + fresh_name(taken, false);
        make_folder(sub, depth - 1);
        static const std::uint32_t kFolderAttributes[] = {attribute::kNormal, attribute::kHidden,
                                                          attribute::kReadOnly, attribute::kSystem};
        EXPECT_HOST_OK(tp_.host().set_attributes(sub, kFolderAttributes[pick(std::size(kFolderAttributes))]));
      }
    }
  }

  std::size_t pick(std::size_t below) {
    return std::uniform_int_distribution<std::size_t>(0, below - 1)(random_);
  }

 private:
  std::uint32_t file_attributes() {
    static const std::uint32_t kFileAttributes[] = {
        attribute::kNormal,
        attribute::kArchive,
        attribute::kReadOnly,
        attribute::kHidden,
        attribute::kHidden | attribute::kSystem,
        attribute::kReadOnly | attribute::kHidden | attribute::kSystem | attribute::kArchive};
    return kFileAttributes[pick(std::size(kFileAttributes))];
  }

  TestPrefix& tp_;
  std::mt19937 random_;
};

class RestoreRoundTripTest : public EngineFixture, public ::testing::WithParamInterface<unsigned> {
 protected:
  RestoreRoundTripTest() {
    tp.map_drive('d', tp.root / "drive_d");
    make_folders(tp, "C:\\WINDOWS\\SYSTEM");
    form.txtDestination.set_text("D:\\Backups");
    for (CheckBox* box : form.system_file_boxes()) box->set_value(0);
  }
};

TEST_P(RestoreRoundTripTest, RestoredTreesEqualTheSavedOnes) {
  TreeMaker maker(tp, GetParam());
  std::map<std::string, std::map<std::string, Node>> originals;  // by origin path

  // Files from a few folders (saved copies share one folder, so their names differ), and
  // folders of their own.
  std::set<std::string> file_names;
  for (const char* folder : {"C:\\Docs", "C:\\Docs\\Sub folder", "D:\\Élan vital"}) {
    const std::size_t count = 1 + maker.pick(4);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string path = std::string(folder) + "\\" + maker.fresh_name(file_names, true);
      maker.make_file(path);
      form.lstFiles.set_selected(form.lstFiles.add_item(path), true);
    }
  }
  std::set<std::string> folder_names;
  for (const char* parent : {"C:\\Data", "D:\\More data"}) {
    const std::size_t count = 1 + maker.pick(3);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string path = std::string(parent) + "\\" + maker.fresh_name(folder_names, false);
      maker.make_folder(path, 3);
      if (maker.pick(3) == 0) EXPECT_HOST_OK(tp.host().set_attributes(path, attribute::kHidden));
      form.lstFolders.set_selected(form.lstFolders.add_item(path), true);
    }
  }
  for (const auto& list : {&form.lstFiles, &form.lstFolders}) {
    for (const auto& entry : list->entries()) originals[entry.text] = snapshot(tp, entry.text);
  }

  ASSERT_TRUE(MakeBackups(ctx, false));
  ASSERT_THAT(dialogs.boxes, IsEmpty());
  ASSERT_THAT(dialogs.shell_errors, IsEmpty());

  // Everything saved is gone, down to the folders that held it.
  for (const char* gone : {"C:\\Docs", "C:\\Data", "D:\\Élan vital", "D:\\More data"}) {
    ASSERT_HOST_OK(tp.host().delete_tree(gone));
  }

  ConnectRestoreLists(ctx);
  form.txtRestore.set_text("D:\\Backups\\Backup 1");
  std::vector<std::string> origins;
  for (const auto& [origin, nodes] : originals) origins.push_back(origin);
  std::vector<std::string> listed = texts(form.lstRestoreFiles);
  for (const std::string& text : texts(form.lstRestoreFolders)) listed.push_back(text);
  EXPECT_THAT(listed, UnorderedElementsAreArray(origins));

  check_all(form.lstRestoreFiles);
  check_all(form.lstRestoreFolders);
  RestoreCustomFiles(ctx);
  RestoreCustomFolders(ctx);

  EXPECT_THAT(dialogs.boxes, IsEmpty());
  EXPECT_THAT(dialogs.shell_errors, IsEmpty());
  for (const auto& [origin, nodes] : originals) {
    SCOPED_TRACE(origin);
    ASSERT_TRUE(tp.exists(origin));
    EXPECT_EQ(snapshot(tp, origin), nodes);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RestoreRoundTripTest, ::testing::Values(1u, 2u, 3u, 4u));

// A settings file written by hand, out of order, whose lists hold the items a backup used to
// lose: two files and two folders of one last name, names the index cannot hold as keys, a
// deleted system file, and a folder still there with changed and added files. Everything
// checked comes back as it was saved, the unchecked entry is left alone, the files added since
// stay, and nothing else on the drives changes.
TEST_F(RestoreRoundTripTest, EveryCheckedItemComesBackAndNothingElseChanges) {
  constexpr std::uint32_t kHiddenSystemReadOnly =
      attribute::kHidden | attribute::kSystem | attribute::kReadOnly;
  // Spelt as the restore names them: a file that is gone comes back under that spelling.
  write_file(tp, "C:\\Msdos.sys", "[Paths]\r\nWinDir=C:\\WINDOWS\r\n", kHiddenSystemReadOnly);
  write_file(tp, "C:\\WINDOWS\\Win.ini", "[windows]\r\n", attribute::kArchive);
  const std::vector<std::string> files = {"C:\\Zeta\\zeta.txt",   "C:\\Alpha\\alpha.txt", "C:\\Mid\\mid.txt",
                                          "C:\\B\\NOTES.TXT",     "C:\\A\\notes.txt",     "C:\\Odd\\a=b.txt",
                                          "C:\\Odd\\[draft].txt", "C:\\Odd\\;old.txt"};
  for (const std::string& file : files) write_file(tp, file, "contents of " + file);
  const std::vector<std::string> folders = {"D:\\Reports", "C:\\Data\\Reports", "D:\\Odd\\[Old] = stuff"};
  for (const std::string& folder : folders) {
    write_file(tp, folder + "\\r1.txt", "r1 of " + folder);
    write_file(tp, folder + "\\sub\\r2.txt", "r2 of " + folder, attribute::kHidden);
  }
  std::string settings = "[System]\r\nMsdos=1\r\nWin=1\r\n[Files]\r\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string index = signed_number_text(static_cast<std::int64_t>(i));
    settings +=
        "File" + index + "=" + files[i] + "\r\nchkFile" + index + "=" + (i == 1 ? "False" : "True") + "\r\n";
  }
  settings += "Count= 7\r\n[Folders]\r\n";
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const std::string index = signed_number_text(static_cast<std::int64_t>(i));
    settings += "Folder" + index + "=" + folders[i] + "\r\nchkFolder" + index + "=True\r\n";
  }
  settings += "Count= 2\r\n[Startup]\r\nKeep=3\r\nDestination=D:\\Backups\r\n";
  tp.write("C:\\settings.ini", settings);
  form.lstFiles.clear();
  form.lstFolders.clear();
  ctx.CurrentSettingsFile = "C:\\settings.ini";
  LoadSettings(ctx);
  for (int i = 0; i < form.lstFiles.list_count(); ++i) {
    EXPECT_EQ(form.lstFiles.selected(i), form.lstFiles.item(i) != "C:\\Alpha\\alpha.txt")
        << form.lstFiles.item(i);
  }

  ASSERT_TRUE(MakeBackups(ctx, false));
  ASSERT_THAT(dialogs.boxes, IsEmpty());
  ASSERT_THAT(dialogs.shell_errors, IsEmpty());
  const auto saved_c = snapshot(tp, "C:");
  const auto saved_d = snapshot(tp, "D:");

  // What a user loses: a system file, the saved files and folders elsewhere, and in the folder
  // still there a changed, a deleted and an added file.
  ASSERT_HOST_OK(tp.host().set_attributes("C:\\Msdos.sys", attribute::kNormal));
  std::filesystem::remove(tp.host_path("C:\\Msdos.sys"));
  std::filesystem::remove(tp.host_path("C:\\WINDOWS\\Win.ini"));
  for (const char* gone : {"C:\\Zeta", "C:\\Mid", "C:\\A", "C:\\B", "C:\\Odd", "D:\\Reports", "D:\\Odd"}) {
    ASSERT_HOST_OK(tp.host().delete_tree(gone));
  }
  tp.write("C:\\Data\\Reports\\r1.txt", "damaged");
  std::filesystem::remove_all(tp.host_path("C:\\Data\\Reports\\sub"));
  write_file(tp, "C:\\Data\\Reports\\added since.txt", "mine");

  ConnectRestoreLists(ctx);
  form.txtRestore.set_text("D:\\Backups\\Backup 1");
  std::vector<std::string> checked_files = files;
  checked_files.erase(checked_files.begin() + 1);
  EXPECT_THAT(texts(form.lstRestoreFiles), UnorderedElementsAreArray(checked_files));
  EXPECT_THAT(texts(form.lstRestoreFolders), UnorderedElementsAreArray(folders));
  check_all(form.lstRestoreFiles);
  check_all(form.lstRestoreFolders);
  dialogs.answer_next(Answer::kAbort);  // a box would otherwise be answered Retry for ever
  RestoreSystemFiles(ctx);
  RestoreCustomFiles(ctx);
  RestoreCustomFolders(ctx);

  EXPECT_THAT(dialogs.boxes, IsEmpty());
  EXPECT_THAT(dialogs.shell_errors, IsEmpty());
  auto expected_c = saved_c;
  expected_c["Data\\Reports\\added since.txt"] = Node{false, "mine", attribute::kArchive};
  EXPECT_EQ(snapshot(tp, "C:"), expected_c);
  EXPECT_EQ(snapshot(tp, "D:"), saved_d);
}

class SystemFilesRoundTripTest : public EngineFixture {};

// Msdos.sys and Io.sys are hidden, system, read-only files on every machine, and so are their
// saved copies; they come back with their contents and their attributes.
TEST_F(SystemFilesRoundTripTest, SystemFilesComeBackAfterABackup) {
  constexpr std::uint32_t kHiddenSystemReadOnly =
      attribute::kHidden | attribute::kSystem | attribute::kReadOnly;
  make_folders(tp, "C:\\WINDOWS\\SYSTEM");
  write_file(tp, "C:\\MSDOS.SYS", "[Paths]\r\nWinDir=C:\\WINDOWS\r\n", kHiddenSystemReadOnly);
  write_file(tp, "C:\\IO.SYS", std::string("MZ\0\x01\xff", 5), kHiddenSystemReadOnly);
  write_file(tp, "C:\\WINDOWS\\WIN.INI", "[windows]\r\n", attribute::kArchive);
  for (CheckBox* box : form.system_file_boxes()) box->set_value(0);
  form.chkMsdos.set_value(1);
  form.chkio.set_value(1);
  form.chkwin.set_value(1);
  const std::vector<std::string> paths = {"C:\\MSDOS.SYS", "C:\\IO.SYS", "C:\\WINDOWS\\WIN.INI"};
  std::map<std::string, Node> before;
  for (const std::string& path : paths) before[path] = snapshot(tp, path).at("");
  ASSERT_TRUE(MakeBackups(ctx, false));

  for (const std::string& path : paths) {
    ASSERT_HOST_OK(tp.host().set_attributes(path, attribute::kNormal));
    tp.write(path, "damaged");
    ASSERT_HOST_OK(tp.host().set_attributes(path, before[path].attributes));
  }
  form.txtRestore.set_text("C:\\Backup\\Backup 1");
  dialogs.answer_next(Answer::kAbort);  // a box would otherwise be answered Retry for ever
  RestoreSystemFiles(ctx);

  EXPECT_THAT(dialogs.boxes, IsEmpty());
  for (const std::string& path : paths) EXPECT_EQ(snapshot(tp, path).at(""), before[path]) << path;
}

}  // namespace
}  // namespace keldara::test_support
