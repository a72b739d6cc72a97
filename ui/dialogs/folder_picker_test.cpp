#include "ui/dialogs/folder_picker.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "tests/support/modal_driver.h"
#include "tests/support/test_prefix.h"
#include "ui/dialogs/drive_tree.h"
#include "ui/dialogs/qt_dialogs.h"

namespace keldara {
namespace {

using test_support::ModalDriver;

QStringList child_texts(const QTreeWidgetItem* item) {
  QStringList texts;
  for (int i = 0; i < item->childCount(); ++i) texts << item->child(i)->text(0);
  return texts;
}

// A prefix with drives C:, D: and Z:, a few folders on C: and D:, and folders a picker
// leaves out (a Linux dot-folder and a hidden one).
class FolderPickerTest : public ::testing::Test {
 protected:
  FolderPickerTest() {
    prefix.write("C:\\My Documents\\letter.txt", "x");
    prefix.write("C:\\Backup\\Backup 1\\SysFiles\\Msdos.sys", "x");
    prefix.write("C:\\.cache\\x", "x");
    prefix.write("C:\\Secret\\x", "x");
    EXPECT_HOST_OK(prefix.host().set_attributes("C:\\Secret", attribute::kHidden));
    prefix.map_drive('d', prefix.root / "second disk");
    prefix.write("D:\\Data\\a.txt", "x");
  }

  // Accepts the picker after making `path` the current folder (through the tree, as the user
  // opens folders) and checks the path it shows.
  static ModalDriver::Action choose(const std::string& path, const std::string& shown) {
    return [=](QWidget* modal) {
      auto* tree = ModalDriver::child<DriveTree>(modal, "folderTree");
      ASSERT_NE(tree, nullptr);
      ASSERT_TRUE(tree->select_path(path));
      EXPECT_EQ(ModalDriver::child<QLineEdit>(modal, "folderPath")->text().toStdString(), shown);
      QTest::mouseClick(ModalDriver::child<QPushButton>(modal, "okButton"), Qt::LeftButton);
    };
  }

  test_support::TestPrefix prefix;
  QtDialogs dialogs{prefix.host()};
};

TEST_F(FolderPickerTest, ShowsThePrefixDrivesAndTheirFolders) {
  ModalDriver driver;
  driver.then([](QWidget* modal) {
    EXPECT_TRUE(modal->isModal());
    auto* tree = ModalDriver::child<DriveTree>(modal, "folderTree");
    ASSERT_NE(tree, nullptr);
    QStringList drives;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) drives << tree->topLevelItem(i)->text(0);
    EXPECT_EQ(drives, (QStringList{"C:", "D:", "Z:"}));
    // It opens on drive C:, whose folders are listed in name order, hidden ones left out.
    EXPECT_EQ(tree->current_path(), "C:\\");
    QTreeWidgetItem* c = tree->drive_item('c');
    EXPECT_TRUE(c->isExpanded());
    EXPECT_EQ(child_texts(c), (QStringList{"Backup", "My Documents", "Program Files"}));
    // Folders below open as the user opens them.
    QTreeWidgetItem* backup = c->child(0);
    EXPECT_EQ(backup->childCount(), 0);
    backup->setExpanded(true);
    EXPECT_EQ(child_texts(backup), QStringList{"Backup 1"});
    tree->setCurrentItem(backup->child(0));
    EXPECT_EQ(ModalDriver::child<QLineEdit>(modal, "folderPath")->text(), "C:\\Backup\\Backup 1");
    QTest::mouseClick(ModalDriver::child<QPushButton>(modal, "okButton"), Qt::LeftButton);
  });
  EXPECT_EQ(dialogs.pick_folder(), "C:\\Backup\\Backup 1");
}

TEST_F(FolderPickerTest, ReturnsWindowsPathsThroughTheReverseMap) {
  const std::string c_through_z = "Z:" + prefix.drive_c.string() + "\\My Documents";
  const struct {
    std::string chosen;
    std::string shown;
    std::string expected;
  } cases[] = {
      {"C:\\My Documents", "C:\\My Documents", "C:\\My Documents"},
      {"c:\\my documents", "C:\\My Documents", "C:\\My Documents"},  // the folders' own spelling
      {"D:\\", "D:\\", "D:\\"},                                      // a drive's root
      {"D:\\Data", "D:\\Data", "D:\\Data"},
      // Drive C: reached through Z: (the whole file system) is given as C:.
      {c_through_z, "", "C:\\My Documents"},
  };
  for (const auto& [chosen, shown, expected] : cases) {
    ModalDriver driver;
    driver.then([&](QWidget* modal) {
      auto* tree = ModalDriver::child<DriveTree>(modal, "folderTree");
      ASSERT_TRUE(tree->select_path(chosen));
      if (!shown.empty()) {
        EXPECT_EQ(ModalDriver::child<QLineEdit>(modal, "folderPath")->text().toStdString(), shown);
      }
      QTest::mouseClick(ModalDriver::child<QPushButton>(modal, "okButton"), Qt::LeftButton);
    });
    EXPECT_EQ(dialogs.pick_folder(), expected) << chosen;
  }
}

TEST_F(FolderPickerTest, CancelGivesNothingAndTheNextPickerOpensAtTheLastChoice) {
  ModalDriver driver;
  driver.then(choose("D:\\Data", "D:\\Data"));
  EXPECT_EQ(dialogs.pick_folder(), "D:\\Data");

  for (const bool escape : {false, true}) {
    driver.then([&](QWidget* modal) {
      auto* tree = ModalDriver::child<DriveTree>(modal, "folderTree");
      EXPECT_EQ(tree->current_path(), "D:\\Data");
      tree->select_path("C:\\My Documents");
      if (escape) {
        QTest::keyClick(modal, Qt::Key_Escape);
      } else {
        QTest::mouseClick(ModalDriver::child<QPushButton>(modal, "cancelButton"), Qt::LeftButton);
      }
    });
    EXPECT_EQ(dialogs.pick_folder(), std::nullopt);
  }
}

}  // namespace
}  // namespace keldara
