// Add and Remove on both pages of the Source page's lists, through the real window.

#include <gtest/gtest.h>

#include <QListView>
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

class WindowListsTest : public testing::WindowTest {
 protected:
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

}  // namespace
}  // namespace keldara
