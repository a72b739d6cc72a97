/*
 * Builds the box shapes the program shows again and again. Each public function fixes the icon,
 * buttons and sometimes the title, and passes the rest to make_box, which turns a default given as
 * an answer into that answer's index among the box's buttons. shell_error_box reuses error_box
 * with the copy window's title.
 */
#include "platform/dialogs/message_boxes.h"

#include <algorithm>

namespace keldara {
namespace {

MessageBox make_box(std::string text, std::string title, Icon icon, Buttons buttons, Answer default_answer) {
  MessageBox box;
  box.text = std::move(text);
  box.title = std::move(title);
  box.icon = icon;
  box.buttons = buttons;
  const std::vector<Answer> answers = box.answers();
  const auto at = std::find(answers.begin(), answers.end(), default_answer);
  // An answer the set lacks gives index 0, so question_box with kOk defaults to Yes.
  box.default_button = at == answers.end() ? 0 : static_cast<int>(at - answers.begin());
  return box;
}

}  // namespace

MessageBox error_box(std::string text, std::string title) {
  return make_box(std::move(text), std::move(title), Icon::kError, Buttons::kOk, Answer::kOk);
}

MessageBox warning_box(std::string text, std::string title) {
  return make_box(std::move(text), std::move(title), Icon::kWarning, Buttons::kOk, Answer::kOk);
}

MessageBox information_box(std::string text, std::string title) {
  return make_box(std::move(text), std::move(title), Icon::kInformation, Buttons::kOk, Answer::kOk);
}

MessageBox question_box(std::string text, std::string title, Answer default_answer) {
  return make_box(std::move(text), std::move(title), Icon::kWarning, Buttons::kYesNo, default_answer);
}

MessageBox abort_retry_ignore_box(std::string text, Answer default_answer) {
  return make_box(std::move(text), "Error", Icon::kError, Buttons::kAbortRetryIgnore, default_answer);
}

MessageBox shell_error_box(const ShellError& error) {
  std::string text =
      !error.text.empty() ? error.text : "Cannot copy " + error.item + ": " + error.description + ".";
  return error_box(std::move(text), kShellErrorTitle);
}

}  // namespace keldara
