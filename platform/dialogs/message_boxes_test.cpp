/*
 * Checks that each box shape fills text, title, icon and buttons and leaves detailed_text empty,
 * that the default given as an answer comes back from default_answer, and that the shell error box
 * prefers the window's own text over the one it builds from item and description.
 */
#include "platform/dialogs/message_boxes.h"

#include <gtest/gtest.h>

namespace keldara {
namespace {

// Every field of each shape, and the default named by its answer landing on that answer.
TEST(MessageBoxes, EachShapeFillsEveryFieldAndItsDefaultIsTheAnswerNamed) {
  struct Case {
    MessageBox box;
    std::string title;
    Icon icon;
    Buttons buttons;
    Answer default_answer;
  };
  const Case cases[] = {
      {error_box("t"), "Error", Icon::kError, Buttons::kOk, Answer::kOk},
      {error_box("t", "Internal Error"), "Internal Error", Icon::kError, Buttons::kOk, Answer::kOk},
      {warning_box("t"), "Warning", Icon::kWarning, Buttons::kOk, Answer::kOk},
      {information_box("t", "Done"), "Done", Icon::kInformation, Buttons::kOk, Answer::kOk},
      {question_box("t", "Undo set", Answer::kNo), "Undo set", Icon::kWarning, Buttons::kYesNo, Answer::kNo},
      {question_box("t", "Restore?", Answer::kYes), "Restore?", Icon::kWarning, Buttons::kYesNo,
       Answer::kYes},
      {abort_retry_ignore_box("t", Answer::kRetry), "Error", Icon::kError, Buttons::kAbortRetryIgnore,
       Answer::kRetry},
      {abort_retry_ignore_box("t", Answer::kIgnore), "Error", Icon::kError, Buttons::kAbortRetryIgnore,
       Answer::kIgnore},
      // An answer the box does not offer falls back to its first button.
      {question_box("t", "Q", Answer::kOk), "Q", Icon::kWarning, Buttons::kYesNo, Answer::kYes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(c.box.text, "t");
    EXPECT_EQ(c.box.title, c.title);
    EXPECT_EQ(c.box.icon, c.icon);
    EXPECT_EQ(c.box.buttons, c.buttons);
    // default_answer() reads back through the stored index, so this checks make_box's
    // answer-to-index mapping both ways.
    EXPECT_EQ(c.box.default_answer(), c.default_answer);
    EXPECT_EQ(c.box.detailed_text, "");
  }
}

TEST(MessageBoxes, TheShellErrorBoxShowsTheWindowsTextElseSaysWhatFailed) {
  ShellError error;
  error.item = "C:\\a.txt";
  error.description = "Permission denied";
  MessageBox box = shell_error_box(error);
  EXPECT_EQ(box.text, "Cannot copy C:\\a.txt: Permission denied.");
  EXPECT_EQ(box.title, kShellErrorTitle);
  EXPECT_EQ(box.icon, Icon::kError);
  EXPECT_EQ(box.buttons, Buttons::kOk);

  // Once the window text is set, item and description are no longer used for the text.
  error.text = "Cannot read from the source file or disk.";
  EXPECT_EQ(shell_error_box(error).text, "Cannot read from the source file or disk.");
}

}  // namespace
}  // namespace keldara
