/*
 * The copy's progress dialog: the constructor stacks the current-item label, the bar, the counts
 * and time-left labels and a right-aligned Cancel button, and show_progress refreshes them from
 * each CopyProgress snapshot. Cancel, Esc and the close box all end in the reject override, which
 * only sets a flag that the caller reads through cancelled(); the dialog itself is not closed by
 * it.
 */
#include "ui/dialogs/progress_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/dialogs/progress_text.h"
#include "ui/dialogs/qt_text.h"

namespace keldara {

ProgressWindow::ProgressWindow(const std::string& title, QWidget* parent) : QDialog(parent) {
  setObjectName("progressWindow");
  setWindowTitle(to_qt(title));
  setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(this);

  item_ = new QLabel(this);
  item_->setObjectName("currentItem");
  item_->setTextFormat(Qt::PlainText);
  // A long path must not stretch the window past the screen.
  item_->setMinimumWidth(360);
  // With an Ignored horizontal policy the label's text width is not taken as its size hint, so
  // only the minimum width bounds it.
  item_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(item_);

  bar_ = new QProgressBar(this);
  bar_->setObjectName("progressBar");
  // A 0..0 range makes the bar an endless busy indicator until totals are known.
  bar_->setRange(0, 0);
  bar_->setTextVisible(false);
  layout->addWidget(bar_);

  counts_ = new QLabel(this);
  counts_->setObjectName("counts");
  layout->addWidget(counts_);
  time_left_ = new QLabel(this);
  time_left_->setObjectName("timeLeft");
  layout->addWidget(time_left_);

  auto* row = new QHBoxLayout();
  row->addStretch(1);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("cancelButton");
  // Because the override does not call QDialog::reject, a click never hides the window.
  connect(cancel_, &QPushButton::clicked, this, &ProgressWindow::reject);
  row->addWidget(cancel_);
  layout->addLayout(row);
  // Fixes the width at 420 but takes the height the layout asks for.
  resize(420, sizeHint().height());
}

void ProgressWindow::show_progress(const CopyProgress& progress) {
  // An empty item blanks the label instead of showing a bare "Copying ".
  item_->setText(progress.current_item.empty() ? QString() : "Copying " + to_qt(progress.current_item));
  item_->setToolTip(to_qt(progress.current_item));
  if (progress.totals_known) {
    // By bytes where there are any, as they take the time; else by items.
    const double share =
        progress.bytes_total > 0
            ? static_cast<double>(progress.bytes_done) / static_cast<double>(progress.bytes_total)
        : progress.items_total > 0
            ? static_cast<double>(progress.items_done) / static_cast<double>(progress.items_total)
            : 1.0;
    bar_->setRange(0, 1000);
    // Example: 3 MB of 12 MB gives share 0.25 and value 250; the clamp keeps an overrun or a
    // negative count within 0..1000, and the cast truncates.
    bar_->setValue(static_cast<int>(std::clamp(share, 0.0, 1.0) * 1000));
  } else {
    // Totals not yet counted puts the bar back into busy mode.
    bar_->setRange(0, 0);
  }
  counts_->setText(to_qt(progress_counts_text(progress)));
  const std::string left = progress_time_left_text(progress);
  // An empty text means no estimate, so the label is blanked.
  time_left_->setText(left.empty() ? QString() : "About " + to_qt(left) + " left");
}

void ProgressWindow::reject() {
  // The window stays up until the copy has stopped and closes it.
  if (cancelled_) return;
  // A second Cancel, Esc or close returns early, so the button and text are set once.
  cancelled_ = true;
  cancel_->setEnabled(false);
  time_left_->setText("Stopping the copy...");
}

}  // namespace keldara
