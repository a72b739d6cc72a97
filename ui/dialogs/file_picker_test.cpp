/*
 * Drives the file picker through QtDialogs::pick_file with a ModalDriver: the actions queued with
 * then() run in order on the modal windows as they open, find widgets by object name, click and
 * type into them, and the call returns what the dialog produced. The fixture prefix holds three
 * files of differing case in C:\Docs and a drive D: mapped to a host folder holding D:\Data\a.txt.
 * The cases cover the folder and name offered at start, typed names turned into Windows paths,
 * refused names whose messages are answered by later queued actions, type filters, Cancel and
 * Escape, and the open form's demand for an existing file.
 */
#include "ui/dialogs/file_picker.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "tests/support/modal_driver.h"
#include "tests/support/test_prefix.h"
#include "ui/dialogs/drive_tree.h"
#include "ui/dialogs/qt_dialogs.h"

namespace keldara {
namespace {

using test_support::ModalDriver;

// Reads the rows in display order, so comparisons also check sorting; a missing fileList gives an
// empty list, and the comparison fails instead of the test crashing.
QStringList listed_files(QWidget* modal) {
  QStringList names;
  auto* list = ModalDriver::child<QListWidget>(modal, "fileList");
  for (int i = 0; list != nullptr && i < list->count(); ++i) names << list->item(i)->text();
  return names;
}

// Clears first so the typed text replaces the prefilled name rather than being appended to it,
// then types through key events as a user would.
void type_name(QWidget* modal, const QString& name) {
  auto* edit = ModalDriver::child<QLineEdit>(modal, "fileName");
  edit->clear();
  QTest::keyClicks(edit, name);
}

// In the open form the button under this object name reads Open, so the same helper serves both
// forms.
void press_save(QWidget* modal) {
  QTest::mouseClick(ModalDriver::child<QPushButton>(modal, "saveButton"), Qt::LeftButton);
}

class FilePickerTest : public ::testing::Test {
 protected:
  // The mixed case of notes.txt, Backup.ini and archive.ZIP exercises sorting and pattern matching
  // without regard to case; the folder behind D: can also be reached by a Z: path through the host
  // file system.
  FilePickerTest() {
    prefix.write("C:\\Docs\\notes.txt", "x");
    prefix.write("C:\\Docs\\Backup.ini", "x");
    prefix.write("C:\\Docs\\archive.ZIP", "x");
    prefix.map_drive('d', prefix.root / "second disk");
    prefix.write("D:\\Data\\a.txt", "x");
  }

  // A single type, All Files with *.*, and the trailing true selects the save form; only the
  // initial name varies between calls.
  FileDialogOptions options(std::string initial_name = "") const {
    return {"Select file to backup", "All Files|*.*|", std::move(initial_name), true};
  }

  test_support::TestPrefix prefix;
  QtDialogs dialogs{prefix.host()};
};

TEST_F(FilePickerTest, OffersTheLastNameInItsFolderAndAsksNoOverwriteQuestion) {
  ModalDriver driver;
  driver.then([](QWidget* modal) {
    EXPECT_TRUE(modal->isModal());
    EXPECT_EQ(modal->windowTitle(), "Select file to backup");
    auto* type = ModalDriver::child<QComboBox>(modal, "fileType");
    ASSERT_EQ(type->count(), 1);
    EXPECT_EQ(type->itemText(0), "All Files");
    // The folder of the initial name C:\Docs\notes.txt is opened and its bare name goes into the
    // name field.
    EXPECT_EQ(ModalDriver::child<DriveTree>(modal, "folderTree")->current_path(), "C:\\Docs");
    EXPECT_EQ(ModalDriver::child<QLineEdit>(modal, "fileName")->text(), "notes.txt");
    // Name order ignoring case: archive.ZIP, then Backup.ini, then notes.txt.
    EXPECT_EQ(listed_files(modal), (QStringList{"archive.ZIP", "Backup.ini", "notes.txt"}));
    // Picking a file that exists takes it, with no question about replacing it.
    auto* list = ModalDriver::child<QListWidget>(modal, "fileList");
    // By that order item 1 is Backup.ini; clicking its row copies its name into the name field.
    QListWidgetItem* ini = list->item(1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(ini).center());
    EXPECT_EQ(ModalDriver::child<QLineEdit>(modal, "fileName")->text(), "Backup.ini");
    press_save(modal);
  });
  EXPECT_EQ(dialogs.pick_file(options("C:\\Docs\\notes.txt")), "C:\\Docs\\Backup.ini");
  EXPECT_EQ(driver.answered(), 1);

  // A bare name opens where the last file was chosen.
  driver.then([](QWidget* modal) {
    EXPECT_EQ(ModalDriver::child<DriveTree>(modal, "folderTree")->current_path(), "C:\\Docs");
    EXPECT_EQ(ModalDriver::child<QLineEdit>(modal, "fileName")->text(), "Backup.ini");
    press_save(modal);
  });
  // This second dialog comes from the same dialogs object, so the folder comes from the earlier
  // choice, not from the name.
  EXPECT_EQ(dialogs.pick_file(options("Backup.ini")), "C:\\Docs\\Backup.ini");
}

TEST_F(FilePickerTest, TypedNamesBecomeWindowsPaths) {
  const std::string d_through_z = "Z:" + (prefix.root / "second disk").string() + "\\Data\\b.txt";
  // Forward slashes and lower case come back in the folders' own spelling (d:/data/new.txt gives
  // D:\Data\new.txt), and a leading backslash names the root of the current folder's drive
  // (\root.txt gives C:\root.txt).
  const struct {
    std::string typed;
    std::string expected;
  } cases[] = {
      {"new file.txt", "C:\\Docs\\new file.txt"},  // a file that does not exist yet
      {"NOTES.TXT", "C:\\Docs\\notes.txt"},        // the file's own spelling
      {"D:\\Data\\a.txt", "D:\\Data\\a.txt"},      // a whole path
      {"d:/data/new.txt", "D:\\Data\\new.txt"},   {"\\root.txt", "C:\\root.txt"},
      {d_through_z, "D:\\Data\\b.txt"},  // drive D: reached through Z: is given as D:
  };
  // Each case opens a fresh dialog at C:\Docs\notes.txt, so a bare name is resolved against
  // C:\Docs.
  for (const auto& [typed, expected] : cases) {
    ModalDriver driver;
    driver.then([&](QWidget* modal) {
      type_name(modal, QString::fromStdString(typed));
      press_save(modal);
    });
    EXPECT_EQ(dialogs.pick_file(options("C:\\Docs\\notes.txt")), expected) << typed;
  }
}

TEST_F(FilePickerTest, BadNamesAreRefusedAndFolderNamesOpenTheFolder) {
  ModalDriver driver;
  driver.then([](QWidget* modal) {
    ModalDriver::child<DriveTree>(modal, "folderTree")->select_path("C:\\");
    // A folder's name opens it and leaves the name empty.
    type_name(modal, "docs");
    press_save(modal);
    EXPECT_TRUE(modal->isVisible());
    EXPECT_EQ(ModalDriver::child<DriveTree>(modal, "folderTree")->current_path(), "C:\\Docs");
    EXPECT_EQ(ModalDriver::child<QLineEdit>(modal, "fileName")->text(), "");
    EXPECT_FALSE(ModalDriver::child<QPushButton>(modal, "saveButton")->isEnabled());
    // Each of these shows a message (answered below) and keeps the dialog open.
    for (const char* bad : {"what?.txt", "a<b", "ab:c.txt", "Q:\\nowhere.txt", "Gone\\a.txt"}) {
      // In turn: ? and < are characters no file name may hold, ab:c.txt has a colon that is no
      // drive prefix, Q: is a drive the prefix lacks, and Gone is no folder of C:\Docs; the
      // reasons queued below follow this order.
      type_name(modal, bad);
      press_save(modal);
      EXPECT_TRUE(modal->isVisible()) << bad;
    }
    type_name(modal, "fine.txt");
    press_save(modal);
  });
  for (const char* reason :
       {"is not valid", "is not valid", "is not valid", "on no drive", "does not exist"}) {
    // Each action answers the box raised by one press in the picker's action, checks its reason
    // and closes it so that press returns.
    driver.then([reason](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->windowTitle(), "Select file to backup");
      EXPECT_TRUE(box->text().contains(reason)) << box->text().toStdString();
      box->accept();
    });
  }
  EXPECT_EQ(dialogs.pick_file(options()), "C:\\Docs\\fine.txt");
}

TEST_F(FilePickerTest, FilterListsMatchingFilesAndCancelGivesNothing) {
  ModalDriver driver;
  driver.then([](QWidget* modal) {
    auto* type = ModalDriver::child<QComboBox>(modal, "fileType");
    ASSERT_EQ(type->count(), 2);
    EXPECT_EQ(type->itemText(0), "Settings");
    EXPECT_EQ(listed_files(modal), QStringList{"Backup.ini"});
    // Switching the type relists at once: *.zip;*.txt matches archive.ZIP and notes.txt regardless
    // of case.
    type->setCurrentIndex(1);
    EXPECT_EQ(listed_files(modal), (QStringList{"archive.ZIP", "notes.txt"}));
    QTest::mouseClick(ModalDriver::child<QPushButton>(modal, "cancelButton"), Qt::LeftButton);
  });
  // The second call is closed by Escape; both ways of leaving give nullopt.
  driver.then([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  FileDialogOptions settings{"Pick", "Settings|*.INI|Archives and text|*.zip;*.txt|", "C:\\Docs\\x.ini",
                             true};
  EXPECT_EQ(dialogs.pick_file(settings), std::nullopt);
  EXPECT_EQ(dialogs.pick_file(settings), std::nullopt);
}

TEST_F(FilePickerTest, OpenFormWantsAFileThatExists) {
  ModalDriver driver;
  driver.then([](QWidget* modal) {
    EXPECT_EQ(ModalDriver::child<QPushButton>(modal, "saveButton")->text(), "&Open");
    // missing.txt is refused with a message, answered by the second action; notes.txt exists and
    // is accepted.
    type_name(modal, "missing.txt");
    press_save(modal);
    type_name(modal, "notes.txt");
    press_save(modal);
  });
  driver.then([](QWidget* modal) {
    EXPECT_TRUE(qobject_cast<QMessageBox*>(modal)->text().contains("does not exist"));
    qobject_cast<QMessageBox*>(modal)->accept();
  });
  // The initial name ends in a backslash, so it names only the folder C:\Docs; false selects the
  // open form.
  EXPECT_EQ(dialogs.pick_file({"Open", "All Files|*.*|", "C:\\Docs\\", false}), "C:\\Docs\\notes.txt");
}

}  // namespace
}  // namespace keldara
