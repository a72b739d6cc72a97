#include "backup/backup_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "backup/backup_test_support.h"
#include "backup/system_files.h"
#include "tests/support/engine_fixture.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKeepCountMessage =
    "The textbox with the number of backups to be kept does not contain a number. Please go to the 'Options' "
    "tab and "
    "correct this problem. Backups will not be made.";

class BackupRunTest : public testing::EngineFixture {
 protected:
  BackupRunTest() {
    // The rotation tests look at the sets only.
    for (CheckBox* box : form.system_file_boxes()) box->set_value(0);
  }

  // Makes set `number` under C:\Backup holding a marker file with the number it was made as.
  void make_set(const std::string& name, const std::string& marker) {
    tp.write("C:\\Backup\\" + name + "\\marker.txt", marker);
  }

  // Every folder under C:\Backup with its marker ("" for a set made by the run).
  std::map<std::string, std::string> sets() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(tp.host_path("C:\\Backup"))) {
      const fs::path marker = entry.path() / "marker.txt";
      found[entry.path().filename().string()] =
          fs::exists(marker) ? tp.read("C:\\Backup\\" + entry.path().filename().string() + "\\marker.txt")
                             : "";
    }
    return found;
  }

  bool is_fresh_set(const std::string& set) const {
    for (const char* sub : {"SysFiles", "CustomFiles", "CustomFolders"}) {
      if (!fs::is_directory(tp.host_path(set + "\\" + sub))) return false;
    }
    return !fs::exists(tp.host_path(set + "\\marker.txt"));
  }
};

TEST_F(BackupRunTest, RotationTable) {
  using Sets = std::map<std::string, std::string>;
  struct Case {
    const char* keep;
    std::vector<int> existing;
    Sets after;  // "" marks the set the run made
  };
  const Case cases[] = {
      {"3", {1, 2, 3}, {{"Backup 1", ""}, {"Backup 2", "1"}, {"Backup 3", "2"}}},
      {"3", {1, 2}, {{"Backup 1", ""}, {"Backup 2", "1"}, {"Backup 3", "2"}}},
      {"1", {1, 2}, {{"Backup 1", ""}, {"Backup 2", "2"}}},
      {"0", {1}, {{"Backup 1", ""}}},
      {"-5", {1, 2}, {{"Backup 1", ""}, {"Backup 2", "2"}}},
      // Lowered from 5: the sets above the new count stay as they are.
      {"3",
       {1, 2, 3, 4, 5},
       {{"Backup 1", ""}, {"Backup 2", "1"}, {"Backup 3", "2"}, {"Backup 4", "4"}, {"Backup 5", "5"}}},
      {" 3 ", {1, 2, 3}, {{"Backup 1", ""}, {"Backup 2", "1"}, {"Backup 3", "2"}}},
      // "Backup 03" names no set and the renames are blocked: the run writes into the old set.
      {"03", {1, 2, 3}, {{"Backup 1", "1"}, {"Backup 2", "2"}, {"Backup 3", "3"}}},
      {"1e2", {1, 2}, {{"Backup 1", ""}, {"Backup 2", "1"}, {"Backup 3", "2"}}},
      // keep - 1 rounds a half to the even number: 3.5 moves sets 2 and 1, which are blocked by
      // the sets above them, and the run writes into the old set; 4.5 moves sets 4 to 1.
      {"3.5", {1, 2, 3}, {{"Backup 1", "1"}, {"Backup 2", "2"}, {"Backup 3", "3"}}},
      {"4.5",
       {1, 2, 3, 4},
       {{"Backup 1", ""}, {"Backup 2", "1"}, {"Backup 3", "2"}, {"Backup 4", "3"}, {"Backup 5", "4"}}},
      {"99999",
       {1, 2, 3, 99998, 99999},
       {{"Backup 1", ""},
        {"Backup 2", "1"},
        {"Backup 3", "2"},
        {"Backup 4", "3"},
        {"Backup 99999", "99998"}}},
      {"1e9", {1, 7}, {{"Backup 1", ""}, {"Backup 2", "1"}, {"Backup 8", "7"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("keep \"") + c.keep + "\"");
    fs::remove_all(tp.host_path("C:\\Backup"));
    for (const int number : c.existing) make_set("Backup " + std::to_string(number), std::to_string(number));
    form.txtDestination.set_text("C:\\Backup");
    form.txtKeep.set_text(c.keep);

    EXPECT_TRUE(MakeBackups(ctx, false));

    EXPECT_EQ(sets(), c.after);
    EXPECT_TRUE(dialogs.boxes.empty());
    if (c.after.at("Backup 1").empty()) {
      EXPECT_TRUE(is_fresh_set("C:\\Backup\\Backup 1"));
    }
  }
}

TEST_F(BackupRunTest, AKeepCountThatIsNoNumberRefusesTheRun) {
  for (const char* keep : {"abc", "", "  "}) {
    SCOPED_TRACE(std::string("keep \"") + keep + "\"");
    fs::remove_all(tp.host_path("C:\\Backup"));
    for (const int number : {1, 2, 3}) make_set("Backup " + std::to_string(number), std::to_string(number));
    ScriptedDialogs boxes;
    Context run{tp.host(), form, ini, nullptr, boxes, {}};
    form.txtDestination.set_text("C:\\Backup");
    form.txtKeep.set_text(keep);

    EXPECT_FALSE(MakeBackups(run, true));

    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, kKeepCountMessage);
    EXPECT_EQ(boxes.boxes[0].title, "Error");
    EXPECT_EQ(boxes.boxes[0].icon, Icon::kError);
    EXPECT_EQ(boxes.boxes[0].buttons, Buttons::kOk);
    EXPECT_EQ(sets(),
              (std::map<std::string, std::string>{{"Backup 1", "1"}, {"Backup 2", "2"}, {"Backup 3", "3"}}));
    EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 1\\SysFiles"));
    EXPECT_EQ(form.txtDestination.text(), "C:\\Backup");
    EXPECT_EQ(boxes.events_processed, 0);
  }
}

TEST_F(BackupRunTest, TheDestinationWithOrWithoutClosingBackslashLeadsToTheSameSets) {
  for (const char* destination : {"C:\\Backup", "C:\\Backup\\"}) {
    SCOPED_TRACE(destination);
    fs::remove_all(tp.host_path("C:\\Backup"));
    make_set("Backup 1", "1");
    form.txtDestination.set_text(destination);
    EXPECT_TRUE(MakeBackups(ctx, false));
    EXPECT_EQ(sets(), (std::map<std::string, std::string>{{"Backup 1", ""}, {"Backup 2", "1"}}));
    EXPECT_EQ(form.txtDestination.text(), "C:\\Backup\\");
  }
}

TEST_F(BackupRunTest, CreateBackupFoldersMakesOneLevelEachAndPassesOverFailures) {
  form.txtDestination.set_text("C:\\Backup");
  EXPECT_EQ(CreateBackupFolders(ctx), "C:\\Backup\\Backup 1");
  EXPECT_TRUE(is_fresh_set("C:\\Backup\\Backup 1"));
  // Again, over folders that exist: nothing to report.
  EXPECT_EQ(CreateBackupFolders(ctx), "C:\\Backup\\Backup 1");

  form.txtDestination.set_text("C:\\Missing\\Backup");
  EXPECT_EQ(CreateBackupFolders(ctx), "C:\\Missing\\Backup\\Backup 1");
  EXPECT_EQ(form.txtDestination.text(), "C:\\Missing\\Backup\\");
  EXPECT_FALSE(tp.exists("C:\\Missing"));

  form.txtDestination.set_text("Q:\\Backup");
  EXPECT_EQ(CreateBackupFolders(ctx), "Q:\\Backup\\Backup 1");
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(BackupRunTest, AnUnwritableDestinationIsPassedOverWithoutAMessage) {
  make_set("Backup 1", "1");
  make_set("Backup 2", "2");
  make_set("Backup 3", "3");
  form.chkMsdos.set_value(1);
  tp.write("C:\\Msdos.sys", "msdos");
  testing::ReadOnlyFolderHost read_only(tp.host(), "C:\\Backup");
  Ini ini_on_it(read_only);
  Context run{read_only, form, ini_on_it, nullptr, dialogs, {}};

  EXPECT_TRUE(MakeBackups(run, true));

  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(sets(),
            (std::map<std::string, std::string>{{"Backup 1", "1"}, {"Backup 2", "2"}, {"Backup 3", "3"}}));
  EXPECT_FALSE(dialogs.shell_errors.empty());
}

TEST_F(BackupRunTest, AnUnmappedDriveIsPassedOverWithoutAMessage) {
  form.txtDestination.set_text("Q:\\Backup");
  form.chkMsdos.set_value(1);
  tp.write("C:\\Msdos.sys", "msdos");
  EXPECT_TRUE(MakeBackups(ctx, true));
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(form.txtDestination.text(), "Q:\\Backup\\");
}

class CompleteRunTest : public testing::EngineFixture {
 protected:
  CompleteRunTest() {
    for (const SystemFile& file : kSystemFiles) {
      tp.write(file.in_windows_folder ? "C:\\WINDOWS" + std::string(file.source) : std::string(file.source),
               std::string(file.name));
    }
    tp.write("C:\\Docs\\Report.doc", "report");
    tp.write("C:\\Data\\Mail\\inbox.txt", "inbox");
    form.lstFiles.set_selected(form.lstFiles.add_item("C:\\Docs\\Report.doc"), true);
    form.lstFolders.set_selected(form.lstFolders.add_item("C:\\Data\\Mail"), true);
    for (const int number : {1, 2, 3}) {
      tp.write("C:\\Backup\\Backup " + std::to_string(number) + "\\marker.txt", std::to_string(number));
    }
  }
};

TEST_F(CompleteRunTest, FillsAFreshSetAfterRotating) {
  EXPECT_TRUE(MakeBackups(ctx, true));

  EXPECT_EQ(tp.read("C:\\Backup\\Backup 2\\marker.txt"), "1");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 3\\marker.txt"), "2");
  EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 4"));
  EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 1\\marker.txt"));
  for (const SystemFile& file : kSystemFiles) {
    EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\SysFiles\\" + std::string(file.backup_name)), file.name);
  }
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFiles\\Report.doc"), "report");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFiles\\info.ini"),
            "[Files]\r\nReport.doc=C:\\Docs\\Report.doc\r\nCount= 0\r\n");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFolders\\Mail\\inbox.txt"), "inbox");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFolders\\info.ini"),
            "[Folders]\r\nMail=C:\\Data\\Mail\r\nCount= 0\r\n");
  EXPECT_EQ(form.txtDestination.text(), "C:\\Backup\\");
  EXPECT_EQ(dialogs.events_processed, 4);
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_FALSE(ctx.backup_run_active);
}

TEST_F(CompleteRunTest, AbortInTheSystemFilePassStillCopiesTheUsersFiles) {
  testing::FailingCopyHost failing(tp.host());
  failing.fail_copy_of("C:\\Command.com");
  Context run{failing, form, ini, nullptr, dialogs, {}};
  dialogs.answer_next(Answer::kAbort);

  EXPECT_TRUE(MakeBackups(run, true));

  EXPECT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_TRUE(tp.exists("C:\\Backup\\Backup 1\\SysFiles\\Msdos.bak"));
  EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 1\\SysFiles\\io.bak"));
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFiles\\Report.doc"), "report");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFolders\\Mail\\inbox.txt"), "inbox");
}

TEST_F(CompleteRunTest, TheErrorPolicyDecidesAboutAFailureAStepPassesOn) {
  for (const bool policy : {true, false}) {
    SCOPED_TRACE(policy ? "policy true" : "policy false");
    fs::remove_all(tp.host_path("C:\\Backup"));
    testing::FailingCopyHost failing(tp.host());
    failing.fail_copy_of("c:\\Msdos.sys");
    ScriptedDialogs boxes;
    // The failure box itself fails: the pass cannot handle that and passes it on.
    boxes.on_message_box = [](const MessageBox&) { throw Error(error_number::kDeviceIo); };
    Context run{failing, form, ini, nullptr, boxes, {}};

    if (policy) {
      EXPECT_THROW(MakeBackups(run, policy), Error);
      EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 1\\CustomFiles\\Report.doc"));
    } else {
      EXPECT_TRUE(MakeBackups(run, policy));
      EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFiles\\Report.doc"), "report");
    }
    EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 1\\SysFiles\\Command.bak"));
    EXPECT_FALSE(run.backup_run_active);
  }
}

TEST_F(CompleteRunTest, ASecondRunAskedForDuringARunIsRefused) {
  std::vector<bool> nested;
  dialogs.on_process_events = [&] { nested.push_back(MakeBackups(ctx, false)); };

  EXPECT_TRUE(MakeBackups(ctx, false));

  EXPECT_EQ(nested, (std::vector<bool>{false, false, false, false}));
  // Rotated once only.
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 2\\marker.txt"), "1");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 3\\marker.txt"), "2");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFiles\\Report.doc"), "report");
  EXPECT_FALSE(ctx.backup_run_active);

  // Once the run has ended, the next one is made.
  dialogs.on_process_events = nullptr;
  EXPECT_TRUE(MakeBackups(ctx, false));
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 3\\marker.txt"), "1");
}

}  // namespace
}  // namespace keldara
