// Make Backups and Restore through the real window, with the keys that press them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QListView>
#include <string>

#include "tests/support/windows98_files.h"
#include "ui/form/frm_main.h"
#include "ui/window/window_test_fixture.h"

namespace keldara {
namespace {

constexpr char kSet[] = "C:\\Backup\\Backup 1";
constexpr char kQuestion[] =
    "If you restore the backup, the currently used files will be deleted and the data added since the backup "
    "will be lost. Really restore?";

class WindowRunTest : public test_support::WindowTest {
 protected:
  WindowRunTest() {
    // A Windows 98 machine and a document, and settings that back the document up.
    test_support::write_windows98_files(tp);
    tp.write("C:\\My Documents\\letter.txt", "Dear Sir,");
    tp.write(kProfile,
             "[System]\r\nMsdos=1\r\nCommand=1\r\nIo=1\r\nAutoexec=1\r\nConfig=1\r\nSystem=1\r\nUser=1\r\n"
             "Protocol=1\r\nSystemIni=1\r\nWin=1\r\n"
             "[Startup]\r\nKeep=3\r\nDestination=C:\\Backup\r\nCount=4\r\nDate=20240101\r\n"
             "RestoreSysFilesdialog=1\r\n"
             "[Files]\r\nFile 0=C:\\My Documents\\letter.txt\r\nchkFile 0=True\r\n"
             "File 1=C:\\notes.txt\r\nchkFile 1=False\r\nCount= 1\r\n");
  }

  std::string StartupKey(const char* key) { return ini.GetKeyStr(kProfile, "Startup", key); }
  int BoxesWith(const std::string& text) {
    int found = 0;
    for (const MessageBox& box : dialogs.boxes) found += box.text == text ? 1 : 0;
    return found;
  }
};

TEST_F(WindowRunTest, MakeBackupsWithAKeepCountThatIsNotANumberShowsItsMessageAndNothingElse) {
  Open();
  Type("txtKeep", "three");
  Click("Command8");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text.rfind(
                "The textbox with the number of backups to be kept does not contain a number.", 0),
            0u);
  // The schedule's counters keep their values, so the next start tries again.
  EXPECT_EQ(StartupKey("Count"), "4");
  EXPECT_EQ(StartupKey("Date"), "20240101");
  EXPECT_FALSE(tp.exists(kSet));
}

TEST_F(WindowRunTest, AGoodRunMakesASetRestartsTheScheduleAndSaysSo) {
  Open();
  Click("Command8");
  EXPECT_EQ(tp.read(std::string(kSet) + "\\SysFiles\\Msdos.bak"), "contents of Msdos.sys");
  EXPECT_EQ(tp.read(std::string(kSet) + "\\CustomFiles\\letter.txt"), "Dear Sir,");
  EXPECT_EQ(StartupKey("Count"), "0");
  EXPECT_EQ(StartupKey("Date"), "20240201");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "Backup complete");
  EXPECT_EQ(dialogs.boxes[0].title, "Done");
  EXPECT_EQ(dialogs.boxes[0].icon, Icon::kInformation);
  // The run's own change of the destination shows at once.
  EXPECT_EQ(Find<QLineEdit>("txtDestination").text(), "C:\\Backup\\");
  // The window took its events between the steps.
  EXPECT_GT(dialogs.events_processed, 0);
}

TEST_F(WindowRunTest, ARunWithFailuresSaysTheSetIsNotComplete) {
  Open();
  // A checked entry the copy cannot read (a pipe): the copy's own window names it, and the set
  // is kept marked incomplete. (An entry that is not there at all is no such failure.)
  ASSERT_EQ(::mkfifo(tp.host_path("C:\\notes.txt").c_str(), 0600), 0);
  form.lstFiles.set_selected(1, true);
  Click("Command8");
  EXPECT_FALSE(dialogs.shell_errors.empty());
  EXPECT_TRUE(tp.exists(kSet));
  EXPECT_EQ(BoxesWith("Backup complete"), 0);
  ASSERT_FALSE(dialogs.boxes.empty());
  EXPECT_EQ(dialogs.boxes.back().text.rfind("Backup NOT complete.", 0), 0u);
  EXPECT_EQ(dialogs.boxes.back().icon, Icon::kWarning);
  // The run took place: the schedule starts again from it.
  EXPECT_EQ(StartupKey("Count"), "0");
  EXPECT_EQ(StartupKey("Date"), "20240201");
}

TEST_F(WindowRunTest, CommandsEscAndTheCloseBoxAreRefusedWhileARunIsUnderWay) {
  Open();
  bool tried = false;
  dialogs.on_process_events = [&] {
    if (tried) return;
    tried = true;
    Click("Command8");
    Click("Command18");
    Click("Command9");
    QTest::keyClick(window.get(), Qt::Key_Escape);
    window->close();
  };
  Click("Command8");
  ASSERT_TRUE(tried);
  EXPECT_TRUE(tp.exists(kSet));
  EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 2"));
  EXPECT_EQ(BoxesWith("Backup complete"), 1);
  EXPECT_EQ(BoxesWith(kQuestion), 0);
  EXPECT_FALSE(window->IsUnloaded());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(StartupKey("SettingsFile"), "");

  // Once the run is over, the window takes commands again.
  dialogs.on_process_events = nullptr;
  Click("Command8");
  EXPECT_TRUE(tp.exists("C:\\Backup\\Backup 2"));
}

TEST_F(WindowRunTest, EnterPressesMakeBackupsUnlessTheFocusIsOnAnotherButton) {
  Open();
  // Enter in a text box, after typing the destination.
  Type("txtDestination", "C:\\Elsewhere");
  QTest::keyClick(&Find("txtDestination"), Qt::Key_Return);
  EXPECT_TRUE(tp.exists("C:\\Elsewhere\\Backup 1\\SysFiles"));
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "Backup complete");

  // Enter on the About button presses About.
  QWidget& about = Find("Command19");
  Reveal(about);
  about.setFocus();
  QTest::keyClick(&about, Qt::Key_Return);
  ASSERT_EQ(dialogs.boxes.size(), 2u);
  EXPECT_EQ(dialogs.boxes[1].title, "About");
  EXPECT_FALSE(tp.exists("C:\\Elsewhere\\Backup 2"));
}

TEST_F(WindowRunTest, RestoreWithAnEmptyBoxAsksForASetAndMovesTheFocusThere) {
  Open();
  auto& pages = Find<view::TabControl>("SSTab1");
  for (const int page : {3, 0}) {
    SCOPED_TRACE(page);
    pages.set_Tab(page);
    dialogs.boxes.clear();
    Click("Command18");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Please select a backup to restore.");
    EXPECT_EQ(dialogs.boxes[0].title, "Error");
    EXPECT_EQ(dialogs.boxes[0].icon, Icon::kError);
    // The page shown stays; on the Restore page the cursor is in the box.
    EXPECT_EQ(pages.Tab(), page);
    if (page == 3) {
      EXPECT_EQ(QApplication::focusWidget(), &Find("txtRestore"));
    }
  }
}

TEST_F(WindowRunTest, TypingASetsPathFillsTheRestoreListsAndRestoreAsksThenPutsTheFilesBack) {
  Open();
  Click("Command8");
  struct Case {
    Answer answer;
    bool system_files;
  };
  for (const Case c : {Case{Answer::kNo, true}, Case{Answer::kYes, false}, Case{Answer::kYes, true}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.answer)) + " " + std::to_string(c.system_files));
    tp.write("C:\\Msdos.sys", "changed");
    tp.write("C:\\My Documents\\letter.txt", "changed");
    dialogs.boxes.clear();

    // Typed character by character, the set's path lists what the set holds, by origin.
    Type("txtRestore", kSet);
    auto& files = Find<QListView>("lstRestoreFiles");
    ASSERT_GE(files.model()->rowCount(), 1);
    EXPECT_EQ(files.model()->index(0, 0).data().toString(), "C:\\My Documents\\letter.txt");
    for (int row = 0; row < form.lstRestoreFiles.list_count(); ++row)
      form.lstRestoreFiles.set_selected(row, true);
    auto& system_box = Find<QCheckBox>("chkRestoreSysFiles");
    if (system_box.isChecked() != c.system_files) Click("chkRestoreSysFiles");
    EXPECT_EQ(form.chkRestoreSysFiles.value(), c.system_files ? 1 : 0);

    dialogs.answer_next(c.answer);
    Click("Command18");
    ASSERT_GE(dialogs.boxes.size(), 1u);
    const MessageBox& question = dialogs.boxes[0];
    EXPECT_EQ(question.text, kQuestion);
    EXPECT_EQ(question.title, "Restore?");
    EXPECT_EQ(question.icon, Icon::kWarning);
    EXPECT_EQ(question.buttons, Buttons::kYesNo);
    EXPECT_EQ(question.default_answer(), Answer::kYes);

    const bool restored = c.answer == Answer::kYes;
    EXPECT_EQ(tp.read("C:\\My Documents\\letter.txt"), restored ? "Dear Sir," : "changed");
    EXPECT_EQ(tp.read("C:\\Msdos.sys"), restored && c.system_files ? "contents of Msdos.sys" : "changed");
    EXPECT_EQ(BoxesWith("Restore completed."), restored ? 1 : 0);
    if (restored) {
      EXPECT_EQ(dialogs.boxes.back().title, "Finished");
      EXPECT_EQ(dialogs.boxes.back().icon, Icon::kInformation);
    }
  }
}

}  // namespace
}  // namespace keldara
