// Add and Remove on both pages of the Source page's lists, through the real window.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QListView>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/form/frm_main.h"
#include "ui/window/window_test_fixture.h"

namespace keldara {
namespace {

struct ListPage {
  const char* list;
  const char* add;
  const char* remove;
  CheckList FrmMain::*model;
  bool folder_picker;  // else the file dialog
};

constexpr ListPage kPages[] = {
    {"lstFiles", "cmdAddFile", "cmdRemoveFile", &FrmMain::lstFiles, false},
    {"lstFolders", "cmdAddFolder", "cmdRemoveFolder", &FrmMain::lstFolders, true},
};

std::vector<std::string> Shown(QListView& view) {
  std::vector<std::string> texts;
  for (int row = 0; row < view.model()->rowCount(); ++row) {
    texts.push_back(view.model()->index(row, 0).data().toString().toStdString());
  }
  return texts;
}

std::vector<bool> ShownMarks(QListView& view) {
  std::vector<bool> marks;
  for (int row = 0; row < view.model()->rowCount(); ++row) {
    marks.push_back(view.model()->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked);
  }
  return marks;
}

class WindowListsTest : public test_support::WindowTest {
 protected:
  // Every text box, list and check mark the window shows, by control name.
  std::map<std::string, std::string> Everything() {
    std::map<std::string, std::string> shown;
    for (auto* edit : window->findChildren<QLineEdit*>()) {
      shown[edit->objectName().toStdString()] = edit->text().toStdString();
    }
    for (auto* view : window->findChildren<QListView*>()) {
      std::string rows;
      for (const std::string& row : Shown(*view)) rows += row + "\n";
      shown[view->objectName().toStdString()] = rows;
    }
    for (auto* button : window->findChildren<QAbstractButton*>()) {
      if (button->isCheckable()) shown[button->objectName().toStdString()] = button->isChecked() ? "1" : "0";
    }
    return shown;
  }

  void Answer(const ListPage& page, std::optional<std::string> path) {
    if (page.folder_picker) {
      dialogs.pick_folder_next(std::move(path));
    } else {
      dialogs.pick_file_next(std::move(path));
    }
  }
};

TEST_F(WindowListsTest, AddAndRemoveOnBothPagesWithAndWithoutACurrentEntry) {
  Open();
  for (const ListPage& page : kPages) {
    SCOPED_TRACE(page.list);
    CheckList& list = form.*page.model;
    auto& view = Find<QListView>(page.list);
    dialogs.boxes.clear();

    // No current entry: the warning, with the word "file" on the folders page as well.
    Click(page.remove);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Please select a file to remove from the list.");
    EXPECT_EQ(dialogs.boxes[0].title, "Error");
    EXPECT_EQ(dialogs.boxes[0].icon, Icon::kWarning);
    EXPECT_EQ(dialogs.boxes[0].buttons, Buttons::kOk);

    // Added at their sorted places, unchecked, and shown at once; a cancelled dialog adds
    // nothing, and the same path twice stands twice.
    Answer(page, "D:\\b");
    Click(page.add);
    Answer(page, "C:\\a");
    Click(page.add);
    Answer(page, std::nullopt);
    Click(page.add);
    Answer(page, "c:\\B");
    Click(page.add);
    const std::vector<std::string> added = {"C:\\a", "c:\\B", "D:\\b"};
    EXPECT_EQ(Shown(view), added);
    ASSERT_EQ(list.list_count(), 3);
    EXPECT_EQ(list.item(0), "C:\\a");
    EXPECT_EQ(ShownMarks(view), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(list.list_index(), -1);

    // The user checks the last entry with the keyboard, then makes the first one current with
    // the mouse: mark and current entry are independent.
    view.setFocus();
    view.setCurrentIndex(view.model()->index(2, 0));
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_TRUE(list.selected(2));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      view.visualRect(view.model()->index(0, 0)).center());
    EXPECT_EQ(list.list_index(), 0);
    EXPECT_EQ(ShownMarks(view), (std::vector<bool>{false, false, true}));

    // Remove takes the current entry; the checked one stays.
    Click(page.remove);
    EXPECT_EQ(Shown(view), (std::vector<std::string>{"c:\\B", "D:\\b"}));
    EXPECT_EQ(ShownMarks(view), (std::vector<bool>{false, true}));
    EXPECT_EQ(list.list_index(), -1);
    EXPECT_EQ(dialogs.boxes.size(), 1u);

    // Entries the program adds (Load settings) show at once, the current one selected.
    list.add_item("A:\\first");
    list.set_list_index(0);
    EXPECT_EQ(Shown(view).front(), "A:\\first");
    EXPECT_EQ(view.currentIndex().row(), 0);
    EXPECT_TRUE(view.selectionModel()->isSelected(view.model()->index(0, 0)));
  }
}

TEST_F(WindowListsTest, TheDotsButtonsPutTheChoiceInTheirBoxAndACancelLeavesEverythingAsItWas) {
  // A set to restore from.
  tp.write("C:\\Sets\\Backup 1\\CustomFiles\\letter.txt", "Dear Sir,");
  tp.write("C:\\Sets\\Backup 1\\CustomFiles\\info.ini",
           "[Files]\r\nletter.txt=C:\\My Documents\\letter.txt\r\n");
  tp.write(kProfile, "[Startup]\r\nDestination=C:\\Backup\r\n[Files]\r\nFile 0=C:\\a.txt\r\nCount= 0\r\n");
  Open();
  // Cancelled (or failed) pickers and file dialogs first: nothing changes anywhere.
  const auto before = Everything();
  const std::vector<std::pair<const char*, bool>> buttons = {{"Command7", true},
                                                             {"Command17", true},
                                                             {"Command21", false},
                                                             {"cmdAddFile", false},
                                                             {"cmdAddFolder", true}};
  for (const auto& [button, folder_picker] : buttons) {
    SCOPED_TRACE(button);
    if (folder_picker) {
      dialogs.pick_folder_next(std::nullopt);
    } else {
      dialogs.pick_file_next(std::nullopt);
    }
    Click(button);
    EXPECT_EQ(Everything(), before);
  }
  EXPECT_TRUE(dialogs.boxes.empty());

  dialogs.pick_folder_next("D:\\Sets");
  Click("Command7");
  EXPECT_EQ(Find<QLineEdit>("txtDestination").text().toStdString(), "D:\\Sets");
  EXPECT_EQ(form.txtDestination.text(), "D:\\Sets");

  // A set picked for the restore box lists what it holds, as one typed does.
  dialogs.pick_folder_next("C:\\Sets\\Backup 1");
  Click("Command17");
  EXPECT_EQ(Find<QLineEdit>("txtRestore").text().toStdString(), "C:\\Sets\\Backup 1");
  EXPECT_EQ(Shown(Find<QListView>("lstRestoreFiles")),
            std::vector<std::string>{"C:\\My Documents\\letter.txt"});

  // The settings file picked, then saved to and loaded from: the two commands work on the
  // file the box names.
  dialogs.pick_file_next("C:\\Other.ini");
  Click("Command21");
  EXPECT_EQ(Find<QLineEdit>("txtSettingsFile").text().toStdString(), "C:\\Other.ini");
  Click("cmdSaveSettings");
  EXPECT_EQ(ini.GetKeyStr("C:\\Other.ini", "Startup", "Destination"), "D:\\Sets");
  EXPECT_EQ(ini.GetKeyStr("C:\\Other.ini", "Files", "File 0"), "C:\\a.txt");
  // Only the window's unload records the settings file in use.
  EXPECT_EQ(ini.GetKeyStr(kProfile, "Startup", "SettingsFile"), "");
  tp.write("C:\\Third.ini",
           "[Startup]\r\nDestination=E:\\Elsewhere\r\n[Folders]\r\nFolder 0=C:\\Data\r\nCount= 0\r\n");
  Type("txtSettingsFile", "C:\\Third.ini");
  Click("cmdLoadSettings");
  EXPECT_EQ(Find<QLineEdit>("txtDestination").text().toStdString(), "E:\\Elsewhere");
  EXPECT_EQ(Shown(Find<QListView>("lstFolders")), std::vector<std::string>{"C:\\Data"});
  EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
}  // namespace keldara
