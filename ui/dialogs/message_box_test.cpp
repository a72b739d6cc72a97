/*
 * Checks the Qt message box through QtDialogs and show_message_box. A table of cases checks title,
 * text, icon, sorted button captions with their access keys, the default button and the answer for
 * each way of leaving: a click, Enter, Escape or the close box. Further tests check detailed text,
 * that text is shown as plain text with CR LF turned into line breaks, the shell error box, the
 * wait cursor set aside while a box is up, and open_document on what is absent.
 */
#include "ui/dialogs/message_box.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "tests/support/modal_driver.h"
#include "tests/support/test_prefix.h"
#include "ui/dialogs/qt_dialogs.h"

namespace keldara {
namespace {

using test_support::ModalDriver;

// Sorted so the comparison does not depend on the order in which buttons() returns them; the table
// lists captions sorted to match.
QStringList button_texts(QMessageBox* box) {
  QStringList texts;
  for (QAbstractButton* button : box->buttons()) texts << button->text();
  texts.sort();
  return texts;
}

// Matches the whole caption, ampersand included; a miss records a non-fatal failure and returns
// null.
QAbstractButton* button(QMessageBox* box, const QString& text) {
  for (QAbstractButton* b : box->buttons()) {
    if (b->text() == text) return b;
  }
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

// How the user leaves a box in a case of the table.
enum class Leave { kClickSecond, kClickLast, kEnter, kEscape, kCloseBox };

TEST(QtMessageBox, ShowsTheBoxAndReturnsTheChoice) {
  // Fields in order: text, title, icon, button set, index of the default button, then an empty
  // last member.
  const MessageBox ok{"Backup complete", "Done", Icon::kInformation, Buttons::kOk, 0, {}};
  const MessageBox question{"Really restore?", "Restore?", Icon::kWarning, Buttons::kYesNo, 0, {}};
  // Default index 1 picks the second of the box's answers, so Retry is the default button, as the
  // table's default column expects.
  const MessageBox retry{"Unable to back up C:\\Msdos.sys.", "Error", Icon::kError,
                         Buttons::kAbortRetryIgnore,         1,       {}};
  const struct {
    const MessageBox& box;
    QMessageBox::Icon icon;
    QStringList buttons;  // sorted
    QString default_button;
    Leave leave;
    Answer expected;
  } cases[] = {
      {ok, QMessageBox::Information, {"&OK"}, "&OK", Leave::kEnter, Answer::kOk},
      {ok, QMessageBox::Information, {"&OK"}, "&OK", Leave::kEscape, Answer::kOk},
      {ok, QMessageBox::Information, {"&OK"}, "&OK", Leave::kCloseBox, Answer::kOk},
      {question, QMessageBox::Warning, {"&No", "&Yes"}, "&Yes", Leave::kEnter, Answer::kYes},
      {question, QMessageBox::Warning, {"&No", "&Yes"}, "&Yes", Leave::kClickSecond, Answer::kNo},
      {question, QMessageBox::Warning, {"&No", "&Yes"}, "&Yes", Leave::kEscape, Answer::kNo},
      {question, QMessageBox::Warning, {"&No", "&Yes"}, "&Yes", Leave::kCloseBox, Answer::kNo},
      {retry,
       QMessageBox::Critical,
       {"&Abort", "&Ignore", "&Retry"},
       "&Retry",
       Leave::kEnter,
       Answer::kRetry},
      {retry,
       QMessageBox::Critical,
       {"&Abort", "&Ignore", "&Retry"},
       "&Retry",
       Leave::kClickLast,
       Answer::kIgnore},
      // Esc and the close box do nothing here; the user then picks Ignore.
      {retry,
       QMessageBox::Critical,
       {"&Abort", "&Ignore", "&Retry"},
       "&Retry",
       Leave::kEscape,
       Answer::kIgnore},
      {retry,
       QMessageBox::Critical,
       {"&Abort", "&Ignore", "&Retry"},
       "&Retry",
       Leave::kCloseBox,
       Answer::kIgnore},
  };
  test_support::TestPrefix prefix;
  // A shown parent window lets each case check that the box is parented to what set_parent was
  // given.
  QWidget window;
  window.show();
  QtDialogs dialogs(prefix.host());
  dialogs.set_parent(&window);
  for (const auto& c : cases) {
    // Labels a failure with the box's title and the way of leaving as its enum number,
    // kClickSecond being 0.
    SCOPED_TRACE(c.box.title + " " + std::to_string(static_cast<int>(c.leave)));
    ModalDriver driver;
    driver.then([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->parentWidget(), &window);
      EXPECT_EQ(box->windowTitle().toStdString(), c.box.title);
      EXPECT_EQ(box->text().toStdString(), c.box.text);
      EXPECT_EQ(box->icon(), c.icon);
      EXPECT_EQ(button_texts(box), c.buttons);
      ASSERT_NE(box->defaultButton(), nullptr);
      EXPECT_EQ(box->defaultButton()->text(), c.default_button);
      // Only Abort, Retry and Ignore refuse Escape and the close box: the box must still be
      // visible, and Ignore is then clicked to end it, which is why those rows expect kIgnore.
      const bool closable = c.box.buttons != Buttons::kAbortRetryIgnore;
      switch (c.leave) {
        case Leave::kClickSecond:
          QTest::mouseClick(button(box, "&No"), Qt::LeftButton);
          break;
        case Leave::kClickLast:
          QTest::mouseClick(button(box, "&Ignore"), Qt::LeftButton);
          break;
        case Leave::kEnter:
          QTest::keyClick(box, Qt::Key_Return);
          break;
        case Leave::kEscape:
        case Leave::kCloseBox:
          if (c.leave == Leave::kEscape) {
            QTest::keyClick(box, Qt::Key_Escape);
          } else {
            box->close();
          }
          EXPECT_EQ(box->isVisible(), !closable);
          if (!closable) QTest::mouseClick(button(box, "&Ignore"), Qt::LeftButton);
          break;
      }
    });
    EXPECT_EQ(dialogs.message_box(c.box), c.expected);
    // One answered action per case shows that a single modal opened and was ended by the planned
    // way of leaving.
    EXPECT_EQ(driver.answered(), 1);
  }
}

TEST(QtMessageBox, DetailsAreTheBoxsDetailedTextBehindItsButtons) {
  MessageBox question{"Really restore?", "Restore?", Icon::kWarning, Buttons::kYesNo, 0, {}};
  question.detailed_text = "What the restore would change:\n\nFiles\n  C:\\Docs\\a.txt: replaced\n";
  test_support::TestPrefix prefix;
  QtDialogs dialogs(prefix.host());
  ModalDriver driver;
  driver.then([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), question.text);
    // The detailed text is kept exactly, blank line and indentation included, apart from the main
    // text.
    EXPECT_EQ(box->detailedText().toStdString(), question.detailed_text);
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_EQ(dialogs.message_box(question), Answer::kYes);
  EXPECT_EQ(driver.answered(), 1);
}

TEST(QtMessageBox, TextIsShownAsItStands) {
  // Lines joined by CR LF, as the About box joins them; markup is text, as in a file name.
  const MessageBox box{"Keldara by Orvellan\r\nThis is version  2. 0. 0\r\n<b>C:\\a&b.txt</b>",
                       "About",
                       Icon::kInformation,
                       Buttons::kOk,
                       0,
                       {}};
  ModalDriver driver;
  driver.then([](QWidget* modal) {
    auto* shown = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    // Only CR LF is changed, to LF; the doubled space, the angle brackets and the ampersand stay
    // as written because the format is plain text.
    EXPECT_EQ(shown->text(), "Keldara by Orvellan\nThis is version  2. 0. 0\n<b>C:\\a&b.txt</b>");
    shown->accept();
  });
  EXPECT_EQ(show_message_box(box, nullptr), Answer::kOk);
}

TEST(QtDialogs, ShellErrorNamesTheItemAndTheReason) {
  test_support::TestPrefix prefix;
  QtDialogs dialogs(prefix.host());
  ModalDriver driver;
  driver.then([](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Error Copying File or Folder");
    EXPECT_EQ(box->text(), "Cannot copy C:\\Docs\\a.txt: Permission denied.");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(button_texts(box), QStringList{"&OK"});
    QTest::keyClick(box, Qt::Key_Return);
  });
  // The box shows the last field unchanged as its text, under a fixed title with the Critical icon
  // and a single OK.
  dialogs.shell_error(
      {"C:\\Docs\\a.txt", 70, "Permission denied", "Cannot copy C:\\Docs\\a.txt: Permission denied."});
}

TEST(QtDialogs, BusyCursorWhileTrueAndOrdinaryOverABox) {
  test_support::TestPrefix prefix;
  auto dialogs = std::make_unique<QtDialogs>(prefix.host());
  dialogs->set_busy_cursor(true);
  dialogs->set_busy_cursor(true);  // said twice, undone once
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

  ModalDriver driver;
  driver.then([](QWidget* modal) {
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    // While a box is up the cursor is an arrow so the box can be used; the wait cursor returns
    // once it closes.
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    qobject_cast<QDialog*>(modal)->accept();
  });
  dialogs->message_box({"Done", "Done", Icon::kInformation, Buttons::kOk, 0, {}});
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

  dialogs->set_busy_cursor(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // A port that goes away while busy gives the cursor back.
  dialogs->set_busy_cursor(true);
  dialogs.reset();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(QtDialogs, OpenDocumentFailsForWhatIsNotThere) {
  test_support::TestPrefix prefix;
  QtDialogs dialogs(prefix.host());
  // The help file is absent from the prefix, so even a path on an existing drive gives a result no
  // greater than 32.
  EXPECT_LE(dialogs.open_document("C:\\Program Files\\Keldara\\Keldara_Help.chm"), 32);
  EXPECT_LE(dialogs.open_document("C:\\No such folder\\Keldara_Help.chm"), 32);
  EXPECT_LE(dialogs.open_document("Q:\\Keldara_Help.chm"), 32);  // a drive the prefix lacks
}

}  // namespace
}  // namespace keldara
