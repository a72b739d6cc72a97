// A set records the attributes of what it saved, so that a disk which cannot hold them all
// (a FAT disk refuses the system bit to a user; some disks keep no hidden bit) costs nothing:
// the restore gives back what the record says.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <filesystem>

#include "backup/backup_run.h"
#include "backup/set_record.h"
#include "restore/custom_restore.h"
#include "restore/restore_item.h"
#include "restore/restore_lists.h"
#include "restore/restore_test_support.h"
#include "tests/support/engine_fixture.h"

namespace keldara::test_support {
namespace {

using ::testing::IsEmpty;
using ::testing::Optional;

class RestoreFromRecordTest : public EngineFixture {
 protected:
  RestoreFromRecordTest() {
    make_folders(tp, "C:\\WINDOWS\\SYSTEM");
    write_file(tp, "C:\\Msdos.sys", "[Paths]\r\n", kHiddenSystemReadOnly);
    write_file(tp, "C:\\Docs\\secret.txt", "s", attribute::kHidden);
    write_file(tp, "C:\\Data\\sub\\r.txt", "r", attribute::kReadOnly | attribute::kArchive);
    write_file(tp, "C:\\Data\\sub\\sys.txt", "y", attribute::kSystem | attribute::kHidden);
    EXPECT_HOST_OK(tp.host().set_attributes("C:\\Data\\sub", attribute::kHidden));
    for (CheckBox* box : form.system_file_boxes()) box->set_value(0);
    form.chkMsdos.set_value(1);
    form.lstFiles.set_selected(form.lstFiles.add_item("C:\\Docs\\secret.txt"), true);
    form.lstFolders.set_selected(form.lstFolders.add_item("C:\\Data"), true);
    form.txtKeep.set_text("1");
  }

  static constexpr std::uint32_t kHiddenSystemReadOnly =
      attribute::kHidden | attribute::kSystem | attribute::kReadOnly;
};

// A run records every saved entry with the source's attributes, and a run that reuses the set
// records the files it kept as well as those it copied.
TEST_F(RestoreFromRecordTest, ARunRecordsWhatItSaved) {
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(MakeBackups(ctx, false));
    const auto record = SetRecord::Read(ctx, "C:\\Backup\\Backup 1");
    ASSERT_TRUE(record.has_value());
    EXPECT_THAT(record->attributes_of("SysFiles\\Msdos.bak"), Optional(kHiddenSystemReadOnly));
    EXPECT_THAT(record->attributes_of("CustomFiles\\secret.txt"), Optional(attribute::kHidden));
    EXPECT_THAT(record->attributes_of("CustomFolders\\Data"), Optional(attribute::kDirectory));
    EXPECT_THAT(record->attributes_of("CustomFolders\\Data\\sub"),
                Optional(attribute::kDirectory | attribute::kHidden));
    EXPECT_THAT(record->attributes_of("CustomFolders\\Data\\sub\\r.txt"),
                Optional(attribute::kReadOnly | attribute::kArchive));
    // Msdos.bak, secret.txt, Data, sub, r.txt, sys.txt and the two index files.
    EXPECT_EQ(record->size(), 8u);
  }
  EXPECT_THAT(dialogs.boxes, IsEmpty());
}

// The copies in the set lost their attributes (as on a disk that cannot hold them); the
// Restore command's restore takes them from the record, while a set without a record gives
// back the copies' own, as sets of earlier versions always did.
TEST_F(RestoreFromRecordTest, TheRestoreGivesBackWhatTheRecordSays) {
  ASSERT_TRUE(MakeBackups(ctx, false));
  const auto before_docs = snapshot(tp, "C:\\Docs\\secret.txt");
  const auto before_data = snapshot(tp, "C:\\Data");
  for (const char* saved : {"CustomFiles\\secret.txt", "CustomFolders\\Data\\sub\\r.txt",
                            "CustomFolders\\Data\\sub\\sys.txt", "CustomFolders\\Data\\sub"}) {
    const std::string path = std::string("C:\\Backup\\Backup 1\\") + saved;
    ASSERT_HOST_OK(tp.host().set_attributes(path, attribute::kNormal));
  }

  for (const bool with_record : {true, false}) {
    SCOPED_TRACE(with_record);
    if (!with_record) {
      std::filesystem::remove(tp.host_path("C:\\Backup\\Backup 1\\.keldara_record"));
    }
    ASSERT_HOST_OK(tp.host().delete_tree("C:\\Docs"));
    ASSERT_HOST_OK(tp.host().delete_tree("C:\\Data"));
    ConnectRestoreLists(ctx);
    form.txtRestore.set_text("");
    form.txtRestore.set_text("C:\\Backup\\Backup 1");
    check_all(form.lstRestoreFiles);
    check_all(form.lstRestoreFolders);
    {
      RestoreAttributes attributes(ctx);
      RestoreCustomFiles(ctx);
      RestoreCustomFolders(ctx);
      attributes.Tell();
    }
    EXPECT_THAT(dialogs.boxes, IsEmpty());
    EXPECT_THAT(dialogs.shell_errors, IsEmpty());
    if (with_record) {
      EXPECT_EQ(snapshot(tp, "C:\\Docs\\secret.txt"), before_docs);
      EXPECT_EQ(snapshot(tp, "C:\\Data"), before_data);
    } else {
      EXPECT_EQ(attributes_of(tp, "C:\\Docs\\secret.txt"), attribute::kNormal);
      EXPECT_EQ(attributes_of(tp, "C:\\Data\\sub\\sys.txt"), attribute::kNormal);
    }
  }
}

}  // namespace
}  // namespace keldara::test_support
