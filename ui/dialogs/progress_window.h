#pragma once
// ProgressWindow: the shell copy's progress window. It shows what was copied (the totals and
// a bar only once the copy has counted its work; a moving bar before), the time left when it
// is known, the item being copied and a Cancel button. Cancel, Esc and the close box all ask
// the copy to stop; the window then says it is stopping and the copy ends at its next check.
// It is modal to the application, so the rest of the program takes no clicks while the copy
// runs, yet it repaints and takes Cancel because the copy processes events at each update.
//
// Widgets by object name: currentItem, progressBar, counts, timeLeft, cancelButton.

#include <QDialog>
#include <string>

#include "platform/dialogs/dialog_port.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace keldara {

class ProgressWindow final : public QDialog {
  Q_OBJECT

 public:
  ProgressWindow(const std::string& title, QWidget* parent);

  void show_progress(const CopyProgress& progress);
  bool cancelled() const { return cancelled_; }

  void reject() override;

 private:
  QLabel* item_;
  QProgressBar* bar_;
  QLabel* counts_;
  QLabel* time_left_;
  QPushButton* cancel_;
  bool cancelled_ = false;
};

}  // namespace keldara
