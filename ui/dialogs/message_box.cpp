#include "ui/dialogs/message_box.h"

#include <QMessageBox>
#include <QPushButton>
#include <utility>
#include <vector>

#include "platform/dialogs/console_dialogs.h"
#include "ui/dialogs/qt_text.h"

namespace keldara {
namespace {

QMessageBox::Icon qt_icon(Icon icon) {
  switch (icon) {
    case Icon::kInformation:
      return QMessageBox::Information;
    case Icon::kWarning:
      return QMessageBox::Warning;
    case Icon::kError:
      return QMessageBox::Critical;
    case Icon::kNone:
      return QMessageBox::NoIcon;
  }
  return QMessageBox::NoIcon;
}

// Roles decide which button Esc and the close box press. Abort, Retry and Ignore take the
// neutral action role so that none of them does (Qt would take Abort, a reject role, as the
// way out, and quietly abort a copy pass).
QMessageBox::ButtonRole role_of(Answer answer) {
  switch (answer) {
    case Answer::kOk:
      return QMessageBox::AcceptRole;
    case Answer::kYes:
      return QMessageBox::YesRole;
    case Answer::kNo:
      return QMessageBox::NoRole;
    case Answer::kAbort:
    case Answer::kRetry:
    case Answer::kIgnore:
      return QMessageBox::ActionRole;
  }
  return QMessageBox::ActionRole;
}

// The box's text for a Qt label: lines joined by CR LF become plain line breaks.
QString display_text(const std::string& text) {
  QString shown = to_qt(text);
  shown.replace("\r\n", "\n");
  return shown;
}

}  // namespace

QString button_caption(Answer answer) {
  // Every name starts with a different letter, so each is its button's access key.
  return "&" + QString::fromLatin1(answer_name(answer));
}

Answer show_message_box(const MessageBox& box, QWidget* parent) {
  QMessageBox window(parent);
  window.setObjectName("messageBox");
  window.setWindowTitle(to_qt(box.title));
  window.setTextFormat(Qt::PlainText);
  window.setText(display_text(box.text));
  window.setIcon(qt_icon(box.icon));
  if (!box.detailed_text.empty()) window.setDetailedText(to_qt(box.detailed_text));

  std::vector<std::pair<QPushButton*, Answer>> buttons;
  for (const Answer answer : box.answers()) {
    buttons.emplace_back(window.addButton(button_caption(answer), role_of(answer)), answer);
  }
  int default_index = box.default_button;
  if (default_index < 0 || default_index >= static_cast<int>(buttons.size())) default_index = 0;
  window.setDefaultButton(buttons[static_cast<std::size_t>(default_index)].first);
  if (box.buttons == Buttons::kYesNo) window.setEscapeButton(buttons[1].first);
  if (box.buttons == Buttons::kAbortRetryIgnore) window.setWindowFlag(Qt::WindowCloseButtonHint, false);

  window.exec();
  for (const auto& [button, answer] : buttons) {
    if (window.clickedButton() == button) return answer;
  }
  // Closed without a button (the program is ending): the box's default stands.
  return box.default_answer();
}

}  // namespace keldara
