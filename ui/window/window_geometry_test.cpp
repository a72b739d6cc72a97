// The window's layout as the user sees it, at the DPI this test binary was built for (96 by
// default; the build registers it again at 192 dpi, once through Qt's own scaling and once
// without): every control at its place and size in twips converted through the screen's DPI,
// the captions and keys as given, and no text wider than its control.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "ui/window/chk_frame_widget.h"
#include "ui/window/window_test_fixture.h"

#ifndef KELDARA_TEST_DPI
// The default run is at 96 dpi; the build defines these macros again for its other runs.
#define KELDARA_TEST_DPI 96
// Each run needs its own suite name so that its results are reported apart.
#define KELDARA_TEST_SUITE WindowGeometryTest
#endif

#ifdef KELDARA_SCREEN_CONFIG
// The screen of this run, set before the test's application starts.
const bool kScreenSet = [] {
  ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" KELDARA_SCREEN_CONFIG, 1);
#ifdef KELDARA_TEST_UNSCALED
  ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
#endif
  // The lambda runs during static initialisation, before any test makes its application, and
  // setenv replaces any value already set.
  return true;
}();
#endif

namespace keldara {
namespace {

// One control's expected rectangle in twips of its container, and the text it should show.
struct Place {
  const char* name;
  int left, top, width, height;
  const char* text;  // caption or initial text; nullptr for none
};

// The layout, control by control, in twips of its container (a tab control's pages share the
// control's coordinates).
const std::vector<Place> kPlaces = {
    {"SSTab1", 120, 120, 5532, 5772, nullptr},
    {"Command8", 120, 6000, 1332, 372, "&Make Backups"},
    {"Command18", 1560, 6000, 972, 372, "&Restore"},
    {"Command9", 2640, 6000, 972, 372, "&Exit"},
    {"Command10", 3720, 6000, 972, 372, "&Cancel"},
    {"Command20", 4800, 6000, 852, 372, "&Help"},
    {"File", 6240, 2880, 1692, 840, nullptr},
    // Source
    {"Frame1", 240, 480, 5052, 1812, "Systemfiles"},
    {"chkMsdos", 120, 360, 1400, 256, "Msdos.sys"},
    {"chkcommand", 120, 600, 1524, 256, "Command.com"},
    {"chkio", 120, 840, 1400, 256, "io.sys"},
    {"chkautoexec", 120, 1080, 1400, 256, "autoexec.bat"},
    {"chkconfig", 120, 1320, 1400, 256, "config.sys"},
    {"chksystem", 2520, 360, 1400, 252, "system.dat"},
    {"chkuser", 2520, 600, 1400, 252, "user.dat"},
    {"chkprotocol", 2520, 840, 1400, 252, "protocol.ini"},
    {"chksystemini", 2520, 1080, 1400, 252, "system.ini"},
    {"chkwin", 2520, 1320, 1400, 252, "win.ini"},
    {"Label7", 240, 2500, 3372, 252, "Other files and folders:"},
    {"tabCustom", 240, 2760, 5052, 2892, nullptr},
    {"lstFiles", 240, 360, 4572, 1776, nullptr},
    {"cmdAddFile", 960, 2280, 1332, 372, "Add"},
    {"cmdRemoveFile", 2760, 2280, 1332, 372, "Remove"},
    {"lstFolders", 240, 360, 4572, 1776, nullptr},
    {"cmdAddFolder", 960, 2280, 1332, 372, "Add"},
    {"cmdRemoveFolder", 2760, 2280, 1332, 372, "Remove"},
    // Destination
    {"txtDestination", 240, 1080, 4692, 288, "C:\\Backup"},
    {"Command7", 5040, 1080, 372, 300, "..."},
    // Options
    {"cfrAuto", 240, 480, 5052, 1572, nullptr},
    {"optEvery", 240, 360, 4572, 252, "Make Backup every time Windows starts."},
    {"optDay", 240, 720, 2172, 252, "Make Backup every"},
    {"txtIntDay", 2520, 720, 372, 288, "5"},
    {"Label5", 3000, 720, 852, 252, "days."},
    {"optStartup", 240, 1080, 2172, 252, "Make Backup every"},
    {"txtIntStart", 2520, 1080, 372, 288, "10"},
    {"Label6", 3000, 1080, 612, 252, "startups."},
    {"Frame4", 240, 2160, 5052, 1452, "Keep Backups"},
    {"Label2", 120, 280, 492, 252, "Keep"},
    {"txtKeep", 600, 240, 372, 288, "3"},
    {"Label3", 1080, 276, 852, 252, "backups."},
    {"Label4", 120, 600, 4812, 732,
     "It's recommended to keep at least 2 backups, especially if you choose to make automatic backups. The "
     "value "
     "given indicates how many old backups are stored before they are deleted."},
    {"Frame3", 240, 3720, 5172, 1212, "Settings-file"},
    {"Label9", 120, 240, 1932, 252, "Settings-file to be used:"},
    {"txtSettingsFile", 120, 480, 4452, 288, nullptr},
    {"Command21", 4680, 480, 372, 252, "..."},
    {"cmdLoadSettings", 120, 840, 2172, 252, "Load settings from file"},
    {"cmdSaveSettings", 2400, 840, 2172, 252, "Save settings"},
    {"Command19", 2040, 5280, 1332, 372, "About"},
    // Restore
    {"Label8", 360, 360, 1812, 252, "Restore from:"},
    {"txtRestore", 360, 600, 4452, 288, ""},
    {"Command17", 4920, 600, 372, 252, "..."},
    {"LabelSetNote", 360, 900, 5052, 396, ""},
    {"Frame2", 120, 1320, 5292, 3492, "Restore options"},
    {"chkRestoreSysFiles", 240, 240, 4092, 252, "Restore system files."},
    {"SSTab2", 240, 600, 4812, 2652, nullptr},
    {"lstRestoreFiles", 240, 360, 4332, 1992, nullptr},
    {"lstRestoreFolders", 240, 360, 4332, 1992, nullptr},
};

// The suite name comes from the macro, so each DPI build registers these same tests under its own
// name.
class KELDARA_TEST_SUITE : public test_support::WindowTest {
 protected:
  // The profile is written before Open so the window starts from these values.
  void SetUp() override {
    // Controls of the layout that the initial values do not fill.
    tp.write(kProfile, "[Startup]\r\nKeep=3\r\nDestination=C:\\Backup\r\n");
    Open();
    // The interval box is filled after opening, to match the "5" the table expects.
    form.txtIntDay.set_text("5");
  }

  // The widget of a control: the one whose parent is not the check-box frame's part of the
  // same name.
  QWidget& Control(const char* name) {
    // findChildren searches the whole tree, and the first match that passes the check is returned.
    for (QWidget* widget : window->findChildren<QWidget*>(name)) {
      // Only for the name Label1 is a widget skipped when its parent is a check-box frame; any
      // other name takes the first widget found.
      if (qobject_cast<view::ChkFrameWidget*>(widget->parentWidget()) == nullptr ||
          std::string(name) != "Label1") {
        return *widget;
      }
    }
    // A missing control fails the test with its name instead of returning a null reference.
    throw std::runtime_error(std::string("no control ") + name);
  }

  // Device pixels per twip on this screen.
  double Scale() const { return window->logicalDpiX() * window->devicePixelRatioF() / 1440.0; }
};

// Checks that the screen set up by the build is the one the window is actually on.
TEST_F(KELDARA_TEST_SUITE, RunsAtTheDpiItWasBuiltFor) {
  // Logical DPI times the device pixel ratio is the device DPI, so 96 with ratio 2 and 192 with
  // ratio 1 both give 192.
  EXPECT_NEAR(window->logicalDpiX() * window->devicePixelRatioF(), KELDARA_TEST_DPI, 0.5);
}

// Compares each geometry with its twips converted through the screen's DPI, in device pixels.
TEST_F(KELDARA_TEST_SUITE, EveryControlStandsAtItsTwipsConvertedThroughTheScreensDpi) {
  // At 96 dpi the scale is 96 / 1440, one pixel per 15 twips, so the window's 5760 twips give 384
  // pixels.
  const double scale = Scale();
  const double ratio = window->devicePixelRatioF();
  // A difference of up to one device pixel is allowed, enough for rounding at each conversion.
  const auto expect_near = [](double actual, double expected, const char* what, const char* name) {
    EXPECT_LE(std::abs(actual - expected), 1.0)
        << name << " " << what << ": " << actual << " for " << expected;
  };
  // The inside of the window, fixed.
  expect_near(window->width() * ratio, 5760 * scale, "width", "frmMain");
  // 6444 twips at 96 dpi are 429.6 pixels, so 429 or 430 pass.
  expect_near(window->height() * ratio, 6444 * scale, "height", "frmMain");
  // Equal minimum and maximum sizes mean the window cannot be resized.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  for (const Place& place : kPlaces) {
    // geometry() is relative to the parent, which matches the table's coordinates relative to the
    // container.
    const QRect geometry = Control(place.name).geometry();
    // Geometry is in logical pixels; multiplying by the ratio turns it into device pixels, the
    // unit that Scale gives.
    expect_near(geometry.x() * ratio, place.left * scale, "left", place.name);
    expect_near(geometry.y() * ratio, place.top * scale, "top", place.name);
    expect_near(geometry.width() * ratio, place.width * scale, "width", place.name);
    expect_near(geometry.height() * ratio, place.height * scale, "height", place.name);
  }
  // The parts of the check-box frame.
  auto& automate = window->findChild<view::ChkFrameWidget*>("cfrAuto")[0];
  // The frame's check box and label are measured inside the frame.
  const QRect check = automate.Check1().geometry();
  expect_near(check.x() * ratio, 150 * scale, "left", "Check1");
  expect_near(check.width() * ratio, 160 * scale, "width", "Check1");
  expect_near(check.height() * ratio, 195 * scale, "height", "Check1");
  // Only the label's left edge is checked.
  expect_near(automate.Label1().x() * ratio, 405 * scale, "left", "Label1");
  // The file list stands outside the window and is never shown.
  EXPECT_TRUE(Control("File").isHidden());
}

// Checks the title, the icon and the title bar's buttons, then each control's text as the table
// gives it.
TEST_F(KELDARA_TEST_SUITE, CaptionsKeysAndLooksAreAsGiven) {
  EXPECT_EQ(window->windowTitle(), "Keldara");
  EXPECT_FALSE(window->windowIcon().isNull());
  const Qt::WindowFlags flags = window->windowFlags();
  // The window can be minimised and closed, but not maximised.
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);

  for (const Place& place : kPlaces) {
    // Entries with no text are skipped, while an empty string "" still requires the control to
    // show nothing.
    if (place.text == nullptr) continue;
    QWidget& control = Control(place.name);
    // The text stays empty if the control is none of the four kinds.
    QString shown;
    if (auto* button = qobject_cast<QAbstractButton*>(&control)) shown = button->text();
    if (auto* label = qobject_cast<QLabel*>(&control)) shown = label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(&control)) shown = edit->text();
    if (auto* frame = qobject_cast<QGroupBox*>(&control)) shown = frame->title();
    // The text is compared with its '&' markers still in place, so each control's access key is
    // checked too.
    EXPECT_EQ(shown.toStdString(), place.text) << place.name;
  }
  // The check-box frame's caption has no text in the table, so it is checked on its own here.
  EXPECT_EQ(window->findChild<view::ChkFrameWidget*>("cfrAuto")->Caption(), "Automate Backup");
  // Command8 must be the window's default push button.
  EXPECT_TRUE(qobject_cast<QPushButton*>(&Control("Command8"))->isDefault());

  // The tabs in one row, in order, the first page shown.
  const std::vector<std::pair<const char*, std::vector<QString>>> tabs = {
      {"SSTab1", {"Source", "Destination", "Options", "Restore"}},
      {"tabCustom", {"Files", "Folders"}},
      {"SSTab2", {"Files", "Folders"}}};
  for (const auto& [name, captions] : tabs) {
    auto& control = Find<view::TabControl>(name);
    // ASSERT ends this test on a wrong tab count, so captions is never indexed past its end.
    ASSERT_EQ(control.Tabs(), static_cast<int>(captions.size())) << name;
    for (int tab = 0; tab < control.Tabs(); ++tab) {
      EXPECT_EQ(control.Bar().tabText(tab), captions[static_cast<std::size_t>(tab)]) << name;
      // Every tab at the first tab's y means all the tabs stand in one row.
      EXPECT_EQ(control.Bar().tabRect(tab).y(), control.Bar().tabRect(0).y()) << name;
    }
    // The first page is the one shown.
    EXPECT_EQ(control.Tab(), 0) << name;
  }

  // The heading in the larger font; the interval boxes right-aligned.
  EXPECT_NEAR(Control("Label7").font().pointSizeF(), window->font().pointSizeF() * 9.6 / 8.25, 0.01);
  // The frame's font keeps the ratio 7.8 to 8.25 with the window's font; a window font of 8.25
  // points gives 7.8.
  EXPECT_NEAR(window->findChild<view::ChkFrameWidget*>("cfrAuto")->Font().pointSizeF(),
              window->font().pointSizeF() * 7.8 / 8.25, 0.01);
  for (const char* name : {"txtIntDay", "txtIntStart"}) {
    // Only the right-alignment bit is checked, so vertical alignment flags may also be set.
    EXPECT_TRUE(qobject_cast<QLineEdit*>(&Control(name))->alignment() & Qt::AlignRight) << name;
  }
}

// Each text is measured in the font the control has now, inside the room it is drawn in.
TEST_F(KELDARA_TEST_SUITE, NoTextIsWiderThanItsControl) {
  for (const Place& place : kPlaces) {
    if (place.text == nullptr) continue;
    QWidget& control = Control(place.name);
    Reveal(control);
    const QFontMetrics metrics = control.fontMetrics();
    // The '&' markers are not drawn, so they are removed before the text is measured.
    const QString text = QString(place.text).remove('&');
    // Controls that are not buttons, group boxes or line edits are measured against their contents
    // rectangle.
    QRect room = control.contentsRect();
    if (auto* button = qobject_cast<QAbstractButton*>(&control)) {
      QStyleOptionButton option;
      option.initFrom(button);
      option.text = button->text();
      // A button's caption has only the room the style leaves beside its indicator or bevel,
      // chosen by the button's kind.
      const auto element = qobject_cast<QPushButton*>(button) != nullptr    ? QStyle::SE_PushButtonContents
                           : qobject_cast<QRadioButton*>(button) != nullptr ? QStyle::SE_RadioButtonContents
                                                                            : QStyle::SE_CheckBoxContents;
      room = button->style()->subElementRect(element, &option, button);
    } else if (auto* frame = qobject_cast<QGroupBox*>(&control)) {
      // A group box title is given the frame's width less two average characters, and one line of
      // height.
      room = QRect(0, 0, frame->width() - 2 * metrics.averageCharWidth(), metrics.height());
    } else if (qobject_cast<QLineEdit*>(&control) != nullptr) {
      // Four pixels are taken off each side of a line edit's contents rectangle.
      room = control.contentsRect().adjusted(4, 0, -4, 0);
    }
    // A wrapped label must fit by height once its text is word-wrapped into the room; it skips the
    // width check.
    if (auto* label = qobject_cast<QLabel*>(&control); label != nullptr && label->wordWrap()) {
      // The bounding rectangle is computed inside room with word wrap, so only its height has to
      // fit.
      EXPECT_LE(metrics.boundingRect(room, Qt::TextWordWrap, text).height(), room.height()) << place.name;
      continue;
    }
    // Text on one line must fit the room's width, and its line height must fit the control's
    // height.
    EXPECT_LE(metrics.horizontalAdvance(text), room.width()) << place.name << ": " << place.text;
    EXPECT_LE(metrics.height(), control.height()) << place.name;
  }
  // The tabs' captions within their tabs.
  for (const char* name : {"SSTab1", "tabCustom", "SSTab2"}) {
    // Each tab's full caption must fit its tab's width.
    QTabBar& bar = Find<view::TabControl>(name).Bar();
    for (int tab = 0; tab < bar.count(); ++tab) {
      // The bar's own font is used, because the captions are drawn in it.
      EXPECT_LE(bar.fontMetrics().horizontalAdvance(bar.tabText(tab)), bar.tabRect(tab).width()) << name;
    }
  }
}

}  // namespace
}  // namespace keldara
