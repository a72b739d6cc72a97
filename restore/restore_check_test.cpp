// A restore checks the bytes it puts back against the set's record: a saved copy that no
// longer matches comes back only when the user says so in a box whose default is No, and
// nothing is written for it otherwise; the rest of the restore goes on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "backup/backup_run.h"
#include "restore/custom_restore.h"
#include "restore/restore_item.h"
#include "restore/restore_lists.h"
#include "restore/restore_test_support.h"
#include "tests/support/engine_fixture.h"

namespace keldara::test_support {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr char kSet[] = "C:\\Backup\\Backup 1";

class RestoreCheckTest : public EngineFixture {
 protected:
  RestoreCheckTest() {
    for (CheckBox* box : form.system_file_boxes()) box->set_value(0);
    form.lstFiles.set_selected(form.lstFiles.add_item("C:\\Docs\\a.txt"), true);
    form.lstFolders.set_selected(form.lstFolders.add_item("C:\\Data"), true);
    form.txtKeep.set_text("1");
    ConnectRestoreLists(ctx);
  }

  void write_sources() {
    tp.write("C:\\Docs\\a.txt", "alpha");
    tp.write("C:\\Data\\b.txt", "bravo");
    tp.write("C:\\Data\\sub\\c.txt", "charlie");
  }

  // Restores everything of the set over sources that say "now".
  void restore_all() {
    for (const char* path : {"C:\\Docs\\a.txt", "C:\\Data\\b.txt", "C:\\Data\\sub\\c.txt"})
      tp.write(path, "now");
    form.lstRestoreFiles.clear();
    form.lstRestoreFolders.clear();
    form.txtRestore.set_text("");
    form.txtRestore.set_text(kSet);
    check_all(form.lstRestoreFiles);
    check_all(form.lstRestoreFolders);
    RestoreAttributes attributes(ctx);
    RestoreCustomFiles(ctx);
    RestoreCustomFolders(ctx);
  }
};

TEST_F(RestoreCheckTest, ADamagedCopyComesBackOnlyWhenTheUserSaysSo) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* saved;   // the saved copy the box names
    const char* target;  // where it would go
  };
  const fs::path set = tp.host_path(kSet);
  const Case cases[] = {
      {"a flipped byte", [&] { tp.write(std::string(kSet) + "\\CustomFiles\\a.txt", "alphA"); },
       "CustomFiles\\a.txt", "C:\\Docs\\a.txt"},
      {"a truncated file", [&] { fs::resize_file(set / "CustomFolders/Data/b.txt", 2); },
       "CustomFolders\\Data\\b.txt", "C:\\Data\\b.txt"},
      {"an added file", [&] { tp.write(std::string(kSet) + "\\CustomFolders\\Data\\sub\\new.txt", "new"); },
       "CustomFolders\\Data\\sub\\new.txt", "C:\\Data\\sub\\new.txt"},
  };
  for (const Case& c : cases) {
    for (const Answer answer : {Answer::kNo, Answer::kYes}) {
      SCOPED_TRACE(std::string(c.what) + (answer == Answer::kYes ? ", restored anyway" : ", refused"));
      fs::remove_all(tp.host_path("C:\\Backup"));
      write_sources();
      ASSERT_TRUE(MakeBackups(ctx, false));
      const std::string damaged_path = std::string(kSet) + "\\" + c.saved;
      c.damage();
      const std::string damaged = tp.read(damaged_path);
      dialogs.boxes.clear();
      dialogs.answer_next(answer);
      restore_all();

      std::string shown;
      for (const MessageBox& box : dialogs.boxes) shown += box.text + "\n---\n";
      ASSERT_EQ(dialogs.boxes.size(), 1u) << shown;
      const MessageBox& box = dialogs.boxes[0];
      EXPECT_EQ(box.buttons, Buttons::kYesNo);
      EXPECT_EQ(box.default_answer(), Answer::kNo);
      EXPECT_EQ(box.icon, Icon::kWarning);
      EXPECT_THAT(box.text, HasSubstr("The saved copy " + damaged_path));
      EXPECT_THAT(box.text, HasSubstr("Restore it anyway?"));
      EXPECT_TRUE(dialogs.shell_errors.empty());
      const bool was_there = fs::exists(tp.host_path(c.target)) && tp.read(c.target) == "now";
      if (answer == Answer::kYes) {
        EXPECT_EQ(tp.read(c.target), damaged);
      } else {
        // Nothing written for it: what stood there stays, and nothing new appears.
        EXPECT_TRUE(was_there || !fs::exists(tp.host_path(c.target)));
        if (std::string(c.what) != "an added file") {
          EXPECT_EQ(tp.read(c.target), "now");
        }
      }
      // The rest came back.
      for (const auto& [target, text] :
           {std::pair{"C:\\Docs\\a.txt", "alpha"}, std::pair{"C:\\Data\\b.txt", "bravo"},
            std::pair{"C:\\Data\\sub\\c.txt", "charlie"}}) {
        if (std::string(target) == c.target) continue;
        EXPECT_EQ(tp.read(target), text) << target;
      }
    }
  }
}

// A saved copy lost from inside a saved folder is named; the rest is restored.
TEST_F(RestoreCheckTest, ACopyLostFromTheSetIsNamed) {
  write_sources();
  ASSERT_TRUE(MakeBackups(ctx, false));
  fs::remove(tp.host_path(std::string(kSet) + "\\CustomFolders\\Data\\sub\\c.txt"));
  restore_all();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].title, "Saved copies missing");
  EXPECT_THAT(dialogs.boxes[0].text, HasSubstr("  CustomFolders\\Data\\sub\\c.txt\n"));
  EXPECT_EQ(tp.read("C:\\Data\\sub\\c.txt"), "now");
  EXPECT_EQ(tp.read("C:\\Data\\b.txt"), "bravo");
  EXPECT_EQ(tp.read("C:\\Docs\\a.txt"), "alpha");
}

// A set whose record has no checksums (an earlier version) restores as it always did.
TEST_F(RestoreCheckTest, ASetWithoutChecksumsRestoresWithoutAsking) {
  write_sources();
  ASSERT_TRUE(MakeBackups(ctx, false));
  fs::remove(tp.host_path(std::string(kSet) + "\\.keldara_record"));
  tp.write(std::string(kSet) + "\\CustomFiles\\a.txt", "alphA");
  restore_all();
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(tp.read("C:\\Docs\\a.txt"), "alphA");
}

}  // namespace
}  // namespace keldara::test_support
