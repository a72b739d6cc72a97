// A checked item that is not there at a run (an unplugged drive, a folder renamed away) while
// the run brings an old set in line: the copy that set holds may be the last one anywhere, and
// with a keep count of 1 it is the only one. It stays, in the record too.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "backup/backup_run.h"
#include "backup/set_verify.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/host_tree.h"

namespace keldara::test_support {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class CarriedOverTest : public EngineFixture {
 protected:
  // Drive E: is mapped to the host folder stick, and the checked entries are the folder E:\Data,
  // the file E:\letter.txt and C:\Docs\here.txt, which stays in place throughout; every system
  // file box is cleared.
  CarriedOverTest() {
    stick = tp.root / "stick";
    fs::create_directories(stick / "Data" / "sub");
    write_host_file(stick / "Data" / "only.txt", "the only copy");
    write_host_file(stick / "Data" / "sub" / "deep.txt", "deep");
    write_host_file(stick / "letter.txt", "a letter");
    tp.map_drive('E', stick);
    tp.write("C:\\Docs\\here.txt", "here");
    for (CheckBox* box : form.system_file_boxes()) box->set_value(0);
    form.lstFolders.set_selected(form.lstFolders.add_item("E:\\Data"), true);
    form.lstFiles.set_selected(form.lstFiles.add_item("E:\\letter.txt"), true);
    form.lstFiles.set_selected(form.lstFiles.add_item("C:\\Docs\\here.txt"), true);
    form.txtKeep.set_text("1");
    form.txtDestination.set_text("C:\\Backup");
    // This first run makes kSet; with a keep count of 1 each later run brings that same set in
    // line.
    EXPECT_EQ(RunBackup(ctx, false).outcome, BackupOutcome::kComplete);
    dialogs.boxes.clear();
  }

  fs::path stick;
  static constexpr const char* kSet = "C:\\Backup\\Backup 1";
};

TEST_F(CarriedOverTest, AnItemThatIsNotThereKeepsItsLastCopy) {
  const struct {
    const char* what;
    std::function<void()> take_away;
  } cases[] = {
      {"the drive unplugged", [&] { fs::remove(tp.host().prefix() / "dosdevices" / "E:"); }},
      {"the items renamed away",
       [&] {
         fs::rename(stick / "Data", stick / "Data.old");
         fs::rename(stick / "letter.txt", stick / "letter.old");
       }},
  };
  for (const auto& c : cases) {
    c.take_away();
    // here.txt changes each time, so the run has content to bring in line and its new copy shows
    // the set was updated.
    tp.write("C:\\Docs\\here.txt", std::string("here, after ") + c.what);
    EXPECT_EQ(RunBackup(ctx, false).outcome, BackupOutcome::kComplete) << c.what;
    EXPECT_EQ(tp.read(std::string(kSet) + "\\CustomFolders\\Data\\only.txt"), "the only copy") << c.what;
    EXPECT_EQ(tp.read(std::string(kSet) + "\\CustomFolders\\Data\\sub\\deep.txt"), "deep") << c.what;
    EXPECT_EQ(tp.read(std::string(kSet) + "\\CustomFiles\\letter.txt"), "a letter") << c.what;
    EXPECT_EQ(tp.read(std::string(kSet) + "\\CustomFiles\\here.txt"), std::string("here, after ") + c.what);
    // The kept copies must also stand in the set's record, or the verification would not report
    // kVerified.
    EXPECT_EQ(VerifySet(ctx, kSet).result, SetVerification::Result::kVerified) << c.what;
    // One information box per missing item; the file pass reports before the folder pass, so
    // letter.txt comes first.
    ASSERT_EQ(dialogs.boxes.size(), 2u) << c.what;
    EXPECT_THAT(dialogs.boxes[0].text, HasSubstr("E:\\letter.txt is not there now")) << c.what;
    EXPECT_THAT(dialogs.boxes[1].text, HasSubstr("E:\\Data is not there now")) << c.what;
    EXPECT_THAT(dialogs.boxes[1].text, HasSubstr("keeps the copy of it that an earlier run saved")) << c.what;
    EXPECT_EQ(dialogs.boxes[1].icon, Icon::kInformation) << c.what;
    dialogs.boxes.clear();
    dialogs.shell_errors.clear();
    // Back again: the next run saves it anew.
    tp.map_drive('E', stick);
    // Only the rename case leaves Data.old behind; the unplugged case needs only the drive mapped
    // again.
    if (fs::exists(stick / "Data.old")) {
      fs::rename(stick / "Data.old", stick / "Data");
      fs::rename(stick / "letter.old", stick / "letter.txt");
    }
    // A changed file shows the next run copies the returned item anew instead of keeping the old
    // copy.
    write_host_file(stick / "Data" / "only.txt", "changed since");
    EXPECT_EQ(RunBackup(ctx, false).outcome, BackupOutcome::kComplete) << c.what;
    EXPECT_EQ(tp.read(std::string(kSet) + "\\CustomFolders\\Data\\only.txt"), "changed since") << c.what;
    // Restoring the original text and running again lets the next case start from a set holding
    // "the only copy", as the checks after its run expect.
    write_host_file(stick / "Data" / "only.txt", "the only copy");
    EXPECT_EQ(RunBackup(ctx, false).outcome, BackupOutcome::kComplete) << c.what;
    dialogs.boxes.clear();
  }
}

}  // namespace
}  // namespace keldara::test_support
