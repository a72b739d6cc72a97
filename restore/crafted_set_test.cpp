// A backup set made by someone else to reach beyond the drive its entries name: saved copies
// that are links to a secret, a saved folder that brings a link along, links planted at an
// origin and on the way to one, and index values that climb with "..". The restore writes
// nothing outside drive C:, reads no secret, and names every entry it refuses in a box; the
// honest entries of the set are restored all the same.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "restore/custom_restore.h"
#include "restore/restore_lists.h"
#include "restore/restore_test_support.h"
#include "restore/system_restore.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/host_tree.h"

namespace keldara::test_support {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kSecret[] = "TOP SECRET";

std::vector<std::string> box_texts(const ScriptedDialogs& dialogs) {
  std::vector<std::string> out;
  for (const auto& box : dialogs.boxes) {
    EXPECT_EQ(box.title, "Warning");
    EXPECT_EQ(box.icon, Icon::kWarning);
    EXPECT_EQ(box.buttons, Buttons::kOk);
    out.push_back(box.text);
  }
  return out;
}

std::string leaves(const std::string& target, const std::string& link) {
  return target + " is not restored: the way to it leads out of drive C: through the symbolic link " + link +
         ". A restore writes only inside the drive that an entry names.";
}

std::string saved_link(const std::string& target, const std::string& saved) {
  return target + " is not restored: its saved copy " + saved +
         " is a symbolic link, which a backup never makes. Nothing was read through it.";
}

class CraftedSetTest : public EngineFixture {
 protected:
  CraftedSetTest() {
    outside = tp.root / "outside";
    std::filesystem::create_directories(outside / "etc");
    std::filesystem::create_directories(outside / "reports");
    write_host_file(outside / "secret.txt", kSecret);
    write_host_file(outside / "etc" / "passwd", "root:x:0:0");

    const fs::path set = tp.drive_c / "Backup" / "Crafted";
    write_file(tp, std::string(kSet) + "\\SysFiles\\Msdos.bak", "saved msdos");
    fs::create_symlink(outside / "secret.txt", set / "SysFiles" / "win.bak");
    write_file(tp, std::string(kSet) + "\\CustomFiles\\passwd", "intruder::0:0");
    write_file(tp, std::string(kSet) + "\\CustomFiles\\a.txt", "saved a");
    write_file(tp, std::string(kSet) + "\\CustomFiles\\b.txt", "saved b");
    fs::create_symlink(outside / "secret.txt", set / "CustomFiles" / "leak.txt");
    write_index(tp, std::string(kSet) + "\\CustomFiles\\info.ini", "Files",
                {{"passwd", "C:\\Data\\Links\\etc\\passwd"},
                 {"a.txt", "C:\\Through\\a.txt"},
                 {"b.txt", "C:\\Docs\\..\\..\\..\\b.txt"},
                 {"leak.txt", "C:\\Docs\\leak.txt"}});
    write_file(tp, std::string(kSet) + "\\CustomFolders\\Links\\readme.txt", "links");
    fs::create_symlink(outside / "etc", set / "CustomFolders" / "Links" / "etc");
    write_file(tp, std::string(kSet) + "\\CustomFolders\\Reports\\r.txt", "saved r");
    write_index(tp, std::string(kSet) + "\\CustomFolders\\info.ini", "Folders",
                {{"Links", "C:\\Data\\Links"}, {"Reports", "C:\\Planted\\Reports"}});

    // Planted on this machine: a link at a folder's origin and one on the way to a file's.
    fs::create_directories(tp.drive_c / "Planted");
    fs::create_symlink(outside / "reports", tp.drive_c / "Planted" / "Reports");
    fs::create_symlink(outside, tp.drive_c / "Through");
    make_folders(tp, "C:\\WINDOWS\\SYSTEM");
    form.txtRestore.set_text(kSet);
    FillRestoreLists(ctx);
  }

  static constexpr const char* kSet = "C:\\Backup\\Crafted";
  fs::path outside;
};

TEST_F(CraftedSetTest, WritesNothingOutsideTheDriveAndReadsNoSecret) {
  const auto outside_before = host_tree(outside);
  ASSERT_THAT(texts(form.lstRestoreFiles),
              ElementsAre("C:\\Data\\Links\\etc\\passwd", "C:\\Docs\\..\\..\\..\\b.txt", "C:\\Docs\\leak.txt",
                          "C:\\Through\\a.txt"));
  ASSERT_THAT(texts(form.lstRestoreFolders), ElementsAre("C:\\Data\\Links", "C:\\Planted\\Reports"));

  // The folders first, so that the link the set brings along is in place when the file that
  // would go through it comes; then everything once more, as a user trying again would.
  check_all(form.lstRestoreFolders);
  RestoreSystemFiles(ctx);
  RestoreCustomFiles(ctx);
  RestoreCustomFolders(ctx);
  EXPECT_THAT(box_texts(dialogs),
              ElementsAre(saved_link("C:\\WINDOWS\\Win.ini", "C:\\Backup\\Crafted\\SysFiles\\win.bak"),
                          leaves("C:\\Planted\\Reports", "C:\\Planted\\Reports")));
  dialogs.boxes.clear();
  check_all(form.lstRestoreFiles);
  RestoreCustomFiles(ctx);
  RestoreCustomFolders(ctx);

  EXPECT_THAT(box_texts(dialogs),
              ElementsAre(leaves("C:\\Data\\Links\\etc\\passwd", "C:\\Data\\Links\\etc"),
                          saved_link("C:\\Docs\\leak.txt", "C:\\Backup\\Crafted\\CustomFiles\\leak.txt"),
                          leaves("C:\\Through\\a.txt", "C:\\Through"),
                          leaves("C:\\Planted\\Reports", "C:\\Planted\\Reports")));
  EXPECT_THAT(dialogs.shell_errors, IsEmpty());
  EXPECT_EQ(host_tree(outside), outside_before);
  for (const auto& [path, contents] : host_tree(tp.drive_c)) {
    EXPECT_EQ(contents.find(kSecret), std::string::npos) << path;
  }
  // What the set holds honestly came back: the system file, a folder with the link it brought
  // (as a link), and a file whose ".." stopped at the drive's root.
  EXPECT_EQ(tp.read("C:\\Msdos.sys"), "saved msdos");
  EXPECT_EQ(tp.read("C:\\Data\\Links\\readme.txt"), "links");
  EXPECT_EQ(fs::read_symlink(tp.drive_c / "Data" / "Links" / "etc"), outside / "etc");
  EXPECT_EQ(tp.read("C:\\b.txt"), "saved b");
  EXPECT_FALSE(tp.exists("C:\\WINDOWS\\Win.ini"));
  EXPECT_FALSE(tp.exists("C:\\Docs\\leak.txt"));
}

}  // namespace
}  // namespace keldara::test_support
