#include "ui/dialogs/progress_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "tests/support/test_prefix.h"
#include "ui/dialogs/qt_dialogs.h"

namespace keldara {
namespace {

ProgressWindow* shown_progress_window() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<ProgressWindow*>(widget); window != nullptr && window->isVisible())
      return window;
  }
  return nullptr;
}

QString label_text(QWidget* window, const char* name) {
  auto* label = window->findChild<QLabel*>(name);
  return label != nullptr ? label->text() : QString("<no %1>").arg(name);
}

TEST(QtDialogs, ProgressWindowShowsTheCopyAndTakesCancel) {
  test_support::TestPrefix prefix;
  QWidget main_window;
  main_window.show();
  QtDialogs dialogs(prefix.host());
  dialogs.set_parent(&main_window);

  dialogs.progress_begin("Copying...");
  ProgressWindow* window = shown_progress_window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Copying...");
  EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(window->parentWidget(), &main_window);

  // Before the copy has counted its work: what was done, a moving bar, no time.
  CopyProgress progress;
  progress.items_done = 3143;
  progress.bytes_done = 3 * 1024 * 1024;
  progress.current_item = "C:\\Data\\big.bin";
  progress.seconds_left = 40;  // a guess before the counting
  EXPECT_TRUE(dialogs.progress_update(progress));
  EXPECT_EQ(label_text(window, "counts"), "3143 items, 3.0 MB so far");
  EXPECT_EQ(label_text(window, "currentItem"), "Copying C:\\Data\\big.bin");
  EXPECT_EQ(label_text(window, "timeLeft"), "");
  EXPECT_EQ(window->findChild<QProgressBar*>("progressBar")->maximum(), 0);

  // Counted: the totals, the share done, the time left.
  progress.totals_known = true;
  progress.items_total = 5000;
  progress.bytes_total = 12 * 1024 * 1024;
  progress.seconds_left = 12.3;
  // The window processes events as it updates, so the program repaints and takes clicks.
  bool event_processed = false;
  QTimer::singleShot(0, [&] { event_processed = true; });
  EXPECT_TRUE(dialogs.progress_update(progress));
  EXPECT_TRUE(event_processed);
  EXPECT_EQ(label_text(window, "counts"), "3143 of 5000 items, 3.0 MB of 12.0 MB");
  EXPECT_EQ(label_text(window, "timeLeft"), "About 12 seconds left");
  auto* bar = window->findChild<QProgressBar*>("progressBar");
  EXPECT_EQ(bar->maximum(), 1000);
  EXPECT_EQ(bar->value(), 250);

  // Cancel: every later update says stop; the window stays until the copy closes it.
  auto* cancel = window->findChild<QPushButton*>("cancelButton");
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_FALSE(dialogs.progress_update(progress));
  EXPECT_FALSE(dialogs.progress_update(progress));
  EXPECT_EQ(shown_progress_window(), window);
  dialogs.progress_end();
  EXPECT_EQ(shown_progress_window(), nullptr);

  // A new copy starts afresh; Esc and the close box are Cancel too.
  for (const bool escape : {true, false}) {
    dialogs.progress_begin("Copying...");
    window = shown_progress_window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(dialogs.progress_update(progress));
    if (escape) {
      QTest::keyClick(window, Qt::Key_Escape);
    } else {
      window->close();
    }
    EXPECT_FALSE(dialogs.progress_update(progress));
    EXPECT_TRUE(window->isVisible());
    dialogs.progress_end();
  }
}

}  // namespace
}  // namespace keldara
