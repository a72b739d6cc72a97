/*
 * Widget tests of the check-box frame. A standalone form holds a frame with a line edit, a label,
 * a push button and a list view inside it. The tests check that Value enables and greys these
 * controls and acts as a click, and that the surface reports mouse events in twips without raising
 * Click. They also check the order and defaults of stored properties, the painted frame and part
 * positions, and that Enabled false blocks input while keeping every colour. A last test opens the
 * main window and checks that its cfrAuto frame and the form model stay in step, including through
 * loading settings.
 */
#include "ui/window/chk_frame_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "tests/support/qt_application.h"
#include "ui/form/frm_main.h"
#include "ui/window/property_bag.h"
#include "ui/window/system_colors.h"
#include "ui/window/twips.h"
#include "ui/window/window_test_fixture.h"

namespace keldara::view {
namespace {

// A frame in a form of its own, with one control of each kind the frame treats apart.
class ChkFrameWidgetTest : public ::testing::Test {
 protected:
  ChkFrameWidgetTest() {
    // An explicit form font, which InitProperties and ReadProperties are expected to copy into the
    // frame.
    form.setFont(QFont(QApplication::font().family(), 11));
    form.resize(400, 300);
    // The widgets below are created as the frame's children, so they are the contained controls
    // the frame switches.
    frame = new ChkFrameWidget(&form);
    frame->setObjectName("cfrTest");
    frame->setGeometry(10, 10, 300, 200);
    edit = new QLineEdit(frame);
    label = new QLabel("days.", frame);
    label->move(0, 60);
    button = new QPushButton("Go", frame);
    button->move(0, 100);
    list = new QListView(frame);
    list->setGeometry(100, 60, 100, 100);
  }

  // True when the widget's base colour, in the disabled group or its current one, equals the
  // desktop's active base, the normal edit background.
  bool ShowsWindowColors(QWidget& widget) {
    const QPalette desktop = QApplication::palette(&widget);
    return widget.palette().color(QPalette::Disabled, QPalette::Base) ==
               desktop.color(QPalette::Active, QPalette::Base) ||
           widget.palette().color(QPalette::Base) == desktop.color(QPalette::Active, QPalette::Base);
  }
  // Greyed means the disabled base equals the desktop's window colour and the disabled text equals
  // the desktop's disabled text colour.
  bool Greyed(QWidget& widget) {
    const QPalette desktop = QApplication::palette(&widget);
    return widget.palette().color(QPalette::Disabled, QPalette::Base) ==
               desktop.color(QPalette::Active, QPalette::Window) &&
           widget.palette().color(QPalette::Disabled, QPalette::Text) ==
               desktop.color(QPalette::Disabled, QPalette::Text);
  }

  // Declared first so the shared QApplication exists before the form and its widgets are built.
  QApplication& app_ = keldara::test_support::TestApplication();
  QWidget form;
  ChkFrameWidget* frame;
  QLineEdit* edit;
  QLabel* label;
  QPushButton* button;
  QListView* list;
};

TEST_F(ChkFrameWidgetTest, ValueSwitchesAndGreysTheContainedControlsAndActsAsAClick) {
  QSignalSpy clicks(frame, &ChkFrameWidget::Click);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // Showing brings them in line with Value 0.
  for (QWidget* control : std::vector<QWidget*>{edit, label, button, list})
    EXPECT_FALSE(control->isEnabled());
  // The push button is disabled too but gets no colour change; only the edit and the list are
  // checked for grey.
  EXPECT_TRUE(Greyed(*edit));
  EXPECT_TRUE(Greyed(*list));
  EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::WindowText),
            QApplication::palette(label).color(QPalette::Disabled, QPalette::Text));
  EXPECT_EQ(clicks.count(), 0);

  // A click on the box: the controls follow, then Click.
  const auto order = QObject::connect(frame, &ChkFrameWidget::Click, [&] { EXPECT_TRUE(edit->isEnabled()); });
  QTest::mouseClick(&frame->Check1(), Qt::LeftButton);
  QObject::disconnect(order);
  EXPECT_EQ(frame->Value(), 1);
  EXPECT_EQ(clicks.count(), 1);
  for (QWidget* control : std::vector<QWidget*>{edit, label, button, list}) EXPECT_TRUE(control->isEnabled());
  EXPECT_TRUE(ShowsWindowColors(*edit));
  EXPECT_EQ(label->palette().color(QPalette::WindowText),
            QApplication::palette(label).color(QPalette::WindowText));

  // The state it has changes nothing; greyed enables like checked; other numbers are refused.
  frame->set_Value(1);
  EXPECT_EQ(clicks.count(), 1);
  frame->set_Value(2);
  EXPECT_EQ(clicks.count(), 2);
  EXPECT_TRUE(edit->isEnabled());
  // 7 is outside 0..2, so the value stays at 2.
  frame->set_Value(7);
  EXPECT_EQ(frame->Value(), 2);
  // A click on a greyed box clears it.
  QTest::mouseClick(&frame->Check1(), Qt::LeftButton);
  EXPECT_EQ(frame->Value(), 0);
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_EQ(clicks.count(), 3);
}

TEST_F(ChkFrameWidgetTest, AFrameWithoutControlsStillClicksAndTheSurfaceRaisesMouseEventsButNoClick) {
  // A parentless frame is its own window with no contained controls, and its ambient font is its
  // own.
  ChkFrameWidget empty(nullptr);
  QSignalSpy clicks(&empty, &ChkFrameWidget::Click);
  empty.resize(200, 100);
  empty.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&empty));
  QTest::mouseClick(&empty.Check1(), Qt::LeftButton);
  EXPECT_EQ(empty.Value(), 1);
  EXPECT_EQ(clicks.count(), 1);

  QSignalSpy downs(&empty, &ChkFrameWidget::MouseDown);
  QSignalSpy ups(&empty, &ChkFrameWidget::MouseUp);
  QSignalSpy doubles(&empty, &ChkFrameWidget::DblClick);
  // A right click with Ctrl and Shift at (100, 50) should give button mask 2 and shift mask 1 | 2
  // = 3.
  QTest::mouseClick(&empty, Qt::RightButton, Qt::ControlModifier | Qt::ShiftModifier, QPoint(100, 50));
  QTest::mouseDClick(&empty, Qt::LeftButton, {}, QPoint(100, 50));
  EXPECT_EQ(clicks.count(), 1);
  // The double click also presses the button, so at least one MouseDown; the first is the right
  // click's.
  ASSERT_GE(downs.count(), 1);
  EXPECT_EQ(downs[0][0].toInt(), 2);  // the right button
  EXPECT_EQ(downs[0][1].toInt(), 3);  // Shift and Ctrl
  const double twips_per_pixel = 1440.0 / LayoutDpi(empty);
  // At 96 dpi, 15 twips per pixel: 100 pixels is 1500 twips and 50 is 750.
  EXPECT_FLOAT_EQ(downs[0][2].toFloat(), static_cast<float>(100 * twips_per_pixel));
  EXPECT_FLOAT_EQ(downs[0][3].toFloat(), static_cast<float>(50 * twips_per_pixel));
  EXPECT_GE(ups.count(), 1);
  EXPECT_EQ(doubles.count(), 1);
}

TEST_F(ChkFrameWidgetTest, StoredFormReadsAndWritesInItsOrderLeavingDefaultsOut) {
  const std::vector<QString> order = {"BackColor",   "ForeColor", "Enabled", "Font",
                                      "BorderStyle", "Caption",   "Value"};
  // A new frame in a form: the form's font and its own name.
  frame->InitProperties();
  EXPECT_EQ(frame->Font(), form.font());
  EXPECT_EQ(frame->Caption(), "cfrTest");

  PropertyBag empty;
  // From an empty bag every property is read in declared order and takes its default; Caption
  // returns to "Label1" from the name InitProperties gave.
  frame->ReadProperties(empty);
  EXPECT_EQ(empty.Reads(), order);
  EXPECT_EQ(frame->Caption(), "Label1");
  EXPECT_EQ(frame->BackColor(), 0x8000000Fu);
  EXPECT_EQ(frame->ForeColor(), 0x80000012u);
  EXPECT_TRUE(frame->Enabled());
  EXPECT_EQ(frame->Font(), form.font());
  EXPECT_EQ(frame->BorderStyle(), 0);
  EXPECT_EQ(frame->Value(), 0);
  PropertyBag defaults;
  frame->WriteProperties(defaults);
  // Every value at its default writes nothing, Font included, since it equals the form's font.
  EXPECT_TRUE(defaults.Properties().empty());

  QSignalSpy changed(frame, &ChkFrameWidget::PropertyChanged);
  frame->set_Value(1);
  frame->set_Caption("Automate Backup");
  frame->set_BorderStyle(1);
  frame->set_BackColor(0x00FF0000);
  // Each of the four setters raises PropertyChanged once; Value from 0 to 1 is a real change.
  EXPECT_EQ(changed.count(), 4);
  PropertyBag stored;
  frame->WriteProperties(stored);
  std::vector<QString> written;
  for (const auto& [name, value] : stored.Properties()) written.push_back(name);
  // Only the four changed properties are written, in the declared order.
  EXPECT_EQ(written, (std::vector<QString>{"BackColor", "BorderStyle", "Caption", "Value"}));

  ChkFrameWidget copy(&form);
  // A second frame in the same form reads the bag back; the properties left out take their
  // defaults.
  copy.ReadProperties(stored);
  EXPECT_EQ(copy.Value(), 1);
  EXPECT_EQ(copy.Caption(), "Automate Backup");
  EXPECT_EQ(copy.BorderStyle(), 1);
  EXPECT_EQ(copy.BackColor(), 0x00FF0000u);
}

TEST_F(ChkFrameWidgetTest, PaintsAnEtchedFrameFromFivePixelsDownAndItsBackColorOnTheSurfaceOnly) {
  frame->set_Caption("Automate Backup");
  frame->set_BackColor(0x000000FF);  // red, as &H00BBGGRR
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // Nothing in the way of the points looked at.
  list->hide();
  const QImage picture = frame->grab().toImage();
  // The top of the etched line, 75 twips down.
  const int top = TwipsToPixels(75, LayoutDpi(*frame));
  // The frame's line runs at 5 pixels (at 96 dpi) from the top, right of the caption.
  EXPECT_EQ(picture.pixel(frame->width() - 20, top), frame->palette().color(QPalette::Mid).rgb());
  EXPECT_EQ(picture.pixel(frame->width() - 20, top + 1), frame->palette().color(QPalette::Light).rgb());
  EXPECT_EQ(picture.pixel(frame->width() - 20, top + 2), qRgb(255, 0, 0));
  // The surface is red inside the frame; the strip behind the caption keeps the label's colour.
  EXPECT_EQ(picture.pixel(frame->width() / 2, frame->height() / 2), qRgb(255, 0, 0));
  const QRect caption = frame->Label1().geometry();
  // The label fills its own background, so the strip behind the caption is not red.
  EXPECT_NE(picture.pixel(caption.right() - 1, caption.top() + 1), qRgb(255, 0, 0));
  // Check1 and Label1 at their places; the caption sized to its text.
  const double dpi = LayoutDpi(*frame);
  EXPECT_EQ(frame->Check1().geometry(),
            QRect(TwipsToPixels(150, dpi), 0, TwipsToPixels(160, dpi), TwipsToPixels(195, dpi)));
  EXPECT_EQ(caption.topLeft(), QPoint(TwipsToPixels(405, dpi), 0));
  // adjustSize gave the label at least the width of its text.
  EXPECT_GE(caption.width(), frame->Label1().fontMetrics().horizontalAdvance("Automate Backup"));
}

TEST_F(ChkFrameWidgetTest, DisabledTakesNoInputAndKeepsEveryColour) {
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  frame->set_Value(1);
  const QPalette before = edit->palette();
  frame->set_Enabled(false);
  // The filter swallows the click: Value stays 1 and no Click is raised.
  QTest::mouseClick(&frame->Check1(), Qt::LeftButton);
  EXPECT_EQ(frame->Value(), 1);
  EXPECT_TRUE(edit->isEnabled());  // not greyed: only cut off from input
  EXPECT_EQ(edit->palette(), before);
  // Ordinary letter keys are swallowed by the filter on the edit, so nothing is typed.
  QTest::keyClicks(edit, "typed");
  EXPECT_EQ(edit->text(), "");
  // Re-enabling removes the filters, and the next click clears the box.
  frame->set_Enabled(true);
  QTest::mouseClick(&frame->Check1(), Qt::LeftButton);
  EXPECT_EQ(frame->Value(), 0);
}

// The window's frame cfrAuto and the form model's agree at every moment.
class AutomateFrameTest : public keldara::test_support::WindowTest {};

TEST_F(AutomateFrameTest, TheFrameEnablesAndGreysTheScheduleAndFollowsTheWorkingState) {
  Open();
  auto& automate = Find<ChkFrameWidget>("cfrAuto");
  Reveal(automate);
  const std::vector<const char*> options = {"optEvery", "optDay", "optStartup"};
  const std::vector<const char*> boxes = {"txtIntDay", "txtIntStart"};
  const std::vector<const char*> labels = {"Label5", "Label6"};
  // For each state it checks the option buttons' enabled flag and the interval boxes' base colour.
  // That colour is the desktop base when on, or the desktop window colour in the disabled group
  // when off. It also checks the labels' text colour, normal or disabled grey.
  const auto expect_enabled = [&](bool on) {
    for (const char* name : options) EXPECT_EQ(Find(name).isEnabled(), on) << name;
    for (const char* name : boxes) {
      QWidget& box = Find(name);
      EXPECT_EQ(box.isEnabled(), on) << name;
      const QPalette desktop = QApplication::palette(&box);
      const QPalette::ColorGroup group = on ? QPalette::Active : QPalette::Disabled;
      EXPECT_EQ(box.palette().color(group, QPalette::Base),
                on ? desktop.color(QPalette::Active, QPalette::Base)
                   : desktop.color(QPalette::Active, QPalette::Window))
          << name;
    }
    for (const char* name : labels) {
      QWidget& label = Find(name);
      const QPalette desktop = QApplication::palette(&label);
      EXPECT_EQ(label.palette().color(QPalette::Active, QPalette::WindowText),
                on ? desktop.color(QPalette::Active, QPalette::WindowText)
                   : desktop.color(QPalette::Disabled, QPalette::Text))
          << name;
    }
  };
  // Unchecked at the start, its contents disabled and grey.
  EXPECT_EQ(automate.Value(), 0);
  expect_enabled(false);
  EXPECT_EQ(automate.Caption(), "Automate Backup");

  Click("Check1");
  EXPECT_EQ(form.cfrAuto.value(), 1);
  EXPECT_TRUE(form.txtIntDay.enabled());
  expect_enabled(true);
  // The right-aligned interval boxes, edited by the user.
  Click("optDay");
  EXPECT_TRUE(form.optDay.value());
  Type("txtIntDay", "14");
  EXPECT_EQ(form.txtIntDay.text(), "14");

  // The program clears it: the view greys at once, without a click.
  form.cfrAuto.set_value(0);
  EXPECT_EQ(automate.Value(), 0);
  expect_enabled(false);

  // Load settings reads the schedule: checked, every N starts, N shown.
  tp.write(kProfile, "[Startup]\r\nMode= 2\r\nInterval=7\r\n");
  Type("txtSettingsFile", kProfile);
  Click("cmdLoadSettings");
  EXPECT_EQ(automate.Value(), 1);
  expect_enabled(true);
  EXPECT_TRUE(Find<QRadioButton>("optStartup").isChecked());
  EXPECT_EQ(Find<QLineEdit>("txtIntStart").text(), "7");
}

}  // namespace
}  // namespace keldara::view
