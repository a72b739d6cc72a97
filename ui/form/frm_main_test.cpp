/*
 * Tests of the form model alone, with no window. They cover a fresh FrmMain's initial values,
 * including its schedule frame starting greyed. They also cover CheckList's sorted insertion and
 * its current index and marks, which move independently, TextBox change reporting, CheckBox's
 * three states, option-group exclusivity, and the check-box frame's Click and enabling rules. Each
 * test builds its own objects, so no state passes between tests.
 */
#include "ui/form/frm_main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keldara {
namespace {

// Collects the entries' texts in list order, so a whole list can be checked in one expectation.
std::vector<std::string> texts(const CheckList& list) {
  std::vector<std::string> out;
  for (const auto& entry : list.entries()) out.push_back(entry.text);
  return out;
}

TEST(FrmMainTest, StartsWithTheInitialValuesOfTheWorkingState) {
  FrmMain form;
  EXPECT_EQ(form.txtDestination.text(), "C:\\Backup");
  EXPECT_EQ(form.txtKeep.text(), "3");
  for (CheckBox* box : form.system_file_boxes()) EXPECT_EQ(box->value(), 1);
  EXPECT_EQ(form.lstFiles.list_count(), 0);
  EXPECT_EQ(form.lstFiles.list_index(), -1);
  EXPECT_EQ(form.txtRestore.text(), "");
  EXPECT_EQ(form.chkRestoreSysFiles.value(), 1);
  EXPECT_EQ(form.cfrAuto.value(), 0);
  EXPECT_FALSE(form.optEvery.value());
  EXPECT_TRUE(form.optStartup.value());
  EXPECT_FALSE(form.optDay.value());
  EXPECT_EQ(form.txtIntStart.text(), "10");
  EXPECT_EQ(form.txtIntDay.text(), "5");
  EXPECT_EQ(form.txtSettingsFile.text(), "");
  // The frame's contents start disabled and grey, in line with its Value 0.
  EXPECT_FALSE(form.optDay.enabled());
  EXPECT_FALSE(form.txtIntDay.enabled());
  // Disabled boxes take the button-face background and grey text, as the frame's Value 0 sets them
  // when the form is built.
  EXPECT_EQ(form.txtIntDay.back_color, system_color::kButtonFace);
  EXPECT_EQ(form.txtIntDay.fore_color, system_color::kGrayText);
  EXPECT_EQ(form.Label5.fore_color, system_color::kGrayText);
}

TEST(CheckListTest, KeepsEntriesSortedWithoutRegardToCaseAndAllowsDuplicates) {
  CheckList list;
  EXPECT_EQ(list.add_item("D:\\b.txt"), 0);
  EXPECT_EQ(list.add_item("C:\\a.txt"), 0);
  // Compared without regard to case, "c:\\B.txt" falls after "C:\\a.txt" and before "D:\\b.txt",
  // so it lands at index 1.
  EXPECT_EQ(list.add_item("c:\\B.txt"), 1);
  EXPECT_EQ(list.add_item("C:\\a.txt"), 1);  // after its equal
  // With four entries already present, "é.txt" goes after all of them at 4, and the test expects
  // "É.txt" after it at 5.
  EXPECT_EQ(list.add_item("é.txt"), 4);
  EXPECT_EQ(list.add_item("É.txt"), 5);
  EXPECT_EQ(texts(list),
            (std::vector<std::string>{"C:\\a.txt", "C:\\a.txt", "c:\\B.txt", "D:\\b.txt", "é.txt", "É.txt"}));
  // New entries start without a check mark.
  for (int i = 0; i < list.list_count(); ++i) EXPECT_FALSE(list.selected(i));
}

// The same additions through add_items must give the same order, current index and marks as
// repeated add_item calls, with duplicates, an empty string and accented entries among them.
TEST(CheckListTest, AddingManyAtOnceGivesTheListOfAddingThemOneByOne) {
  const std::vector<std::string> before = {"b", "D", "b", "a"};
  const std::vector<std::string> added = {"B", "c", "A", "b", "é", "", "É", "a"};
  CheckList one_by_one;
  CheckList at_once;
  for (const auto& text : before) {
    one_by_one.add_item(text);
    at_once.add_item(text);
  }
  // Sorted, the starting list is a, b, b, D, so index 2 is the second "b" and the mark sits on the
  // first "b"; both must move with their entries as the additions shift them.
  one_by_one.set_list_index(2);
  at_once.set_list_index(2);
  at_once.set_selected(1, true);
  one_by_one.set_selected(1, true);
  for (const auto& text : added) one_by_one.add_item(text);
  at_once.add_items(added);
  EXPECT_EQ(texts(at_once), texts(one_by_one));
  EXPECT_EQ(at_once.list_index(), one_by_one.list_index());
  // The current entry is still a "b" after the inserts moved its index.
  EXPECT_EQ(at_once.text(), "b");
  for (int i = 0; i < at_once.list_count(); ++i) EXPECT_EQ(at_once.selected(i), one_by_one.selected(i)) << i;
}

TEST(CheckListTest, CurrentIndexAndCheckMarksAreIndependent) {
  CheckList list;
  list.add_item("b");
  list.add_item("c");
  list.set_selected(1, true);
  list.set_list_index(0);
  EXPECT_EQ(list.text(), "b");
  EXPECT_TRUE(list.selected(1));
  EXPECT_FALSE(list.selected(0));

  // An insert before the current entry keeps the current index on that entry.
  list.add_item("a");
  // "a" sorts before "b", so the current index moves from 0 to 1 and the mark from 1 to 2.
  EXPECT_EQ(list.list_index(), 1);
  EXPECT_EQ(list.text(), "b");
  EXPECT_TRUE(list.selected(2));

  // Removing the current entry leaves no current entry; the checked one stays.
  list.remove_item(1);
  EXPECT_EQ(list.list_index(), -1);
  EXPECT_EQ(list.text(), "");
  EXPECT_EQ(texts(list), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(list.selected(1));

  list.set_list_index(7);  // out of range means none
  EXPECT_EQ(list.list_index(), -1);
}

TEST(ControlsTest, TextBoxReportsOnlyRealChanges) {
  TextBox box("x");
  int changes = 0;
  box.changed.connect([&] { ++changes; });
  // Setting the text it already has reports nothing: of the four calls only "xy" and "" change it,
  // so two changes.
  box.set_text("x");
  box.set_text("xy");
  box.set_text("xy");
  box.set_text("");
  EXPECT_EQ(changes, 2);
}

TEST(ControlsTest, CheckBoxTakesZeroOneTwoAndRefusesOtherStates) {
  CheckBox box(1);
  EXPECT_TRUE(box.set_value(2));
  EXPECT_EQ(box.value(), 2);
  // Values outside 0..2 are refused with false and leave the value at 2.
  EXPECT_FALSE(box.set_value(5));
  EXPECT_FALSE(box.set_value(-1));
  EXPECT_EQ(box.value(), 2);
  EXPECT_TRUE(box.set_value(0));
  EXPECT_EQ(box.value(), 0);
}

TEST(ControlsTest, SelectingAnOptionClearsTheOthers) {
  FrmMain form;
  // Setting one option of the schedule group clears whichever option was set before.
  form.optDay.set_value(true);
  EXPECT_TRUE(form.optDay.value());
  EXPECT_FALSE(form.optStartup.value());
  EXPECT_FALSE(form.optEvery.value());
  form.optEvery.set_value(true);
  EXPECT_TRUE(form.optEvery.value());
  EXPECT_FALSE(form.optDay.value());
}

TEST(ChkFrameTest, ValueSwitchesContainedControlsAndRaisesClickOnlyOnChange) {
  FrmMain form;
  int clicks = 0;
  form.cfrAuto.Click.connect([&] { ++clicks; });

  // From 0 to 1 is a real change: Click once, and the contained controls take the normal window
  // colours.
  form.cfrAuto.set_value(1);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(form.optEvery.enabled());
  EXPECT_TRUE(form.txtIntStart.enabled());
  EXPECT_EQ(form.txtIntStart.back_color, system_color::kWindow);
  EXPECT_EQ(form.txtIntStart.fore_color, system_color::kWindowText);
  EXPECT_EQ(form.Label6.fore_color, system_color::kButtonText);

  form.cfrAuto.set_value(1);  // the state it has: nothing happens
  EXPECT_EQ(clicks, 1);

  form.cfrAuto.set_value(2);  // greyed still enables
  EXPECT_EQ(clicks, 2);
  EXPECT_TRUE(form.optDay.enabled());

  form.cfrAuto.click_box();  // from 2, a click clears it
  EXPECT_EQ(form.cfrAuto.value(), 0);
  EXPECT_FALSE(form.optDay.enabled());
  EXPECT_EQ(form.Label5.fore_color, system_color::kGrayText);

  form.cfrAuto.set_value(9);  // not a state
  EXPECT_EQ(form.cfrAuto.value(), 0);
}

TEST(ChkFrameTest, AnEmptyFrameStillRaisesClick) {
  ChkFrame frame("Label1");
  int clicks = 0;
  frame.Click.connect([&] { ++clicks; });
  // From 0 a click checks the box, and Click is raised with nothing in the frame to switch.
  frame.click_box();
  EXPECT_EQ(frame.value(), 1);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace keldara
