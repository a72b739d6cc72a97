/*
 * Builds the folder dialog: a DriveTree of the prefix's drives, a read-only field with the current
 * folder's Windows path, a label with where that folder lies on this computer, and OK and Cancel.
 * Each change of the tree's current item refreshes the field, label and OK state through
 * show_current.
 */
#include "ui/dialogs/folder_picker.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/fs/host.h"
#include "ui/dialogs/drive_tree.h"
#include "ui/dialogs/qt_text.h"

namespace keldara {

// Two steps, each able to fail: the tree's path is resolved to a host path, then mapped back to a
// Windows path; a failure at either step returns the input unchanged.
std::string canonical_windows_path(const Host& host, const std::string& windows_path) {
  auto resolved = host.resolve(windows_path);
  if (!resolved.ok()) return windows_path;
  auto mapped = host.windows_path(resolved.value());
  return mapped.ok() ? mapped.value() : windows_path;
}

FolderPicker::FolderPicker(Host& host, const std::string& start, QWidget* parent)
    : QDialog(parent), host_(host) {
  setObjectName("folderPicker");
  setWindowTitle("Browse for Folder");
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel("Choose a folder. The drives are those of the program's prefix.", this);
  label->setWordWrap(true);
  layout->addWidget(label);

  tree_ = new DriveTree(host_, this);
  layout->addWidget(tree_, 1);

  path_ = new QLineEdit(this);
  path_->setObjectName("folderPath");
  path_->setReadOnly(true);
  layout->addWidget(path_);
  host_path_ = new QLabel(this);
  host_path_->setObjectName("hostPath");
  host_path_->setForegroundRole(QPalette::PlaceholderText);
  host_path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(host_path_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setObjectName("okButton");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
  buttons->button(QDialogButtonBox::Cancel)->setText("Cancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // Connected before the first selection so that selecting updates the field and label; the
  // explicit call below also covers a tree where no item becomes current.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { show_current(); });
  if (!tree_->select_path(start) && !tree_->select_path("C:\\") && tree_->topLevelItemCount() > 0) {
    tree_->setCurrentItem(tree_->topLevelItem(0));
  }
  if (QTreeWidgetItem* current = tree_->currentItem()) current->setExpanded(true);
  show_current();
  resize(420, 440);
}

std::string FolderPicker::chosen_path() const {
  return canonical_windows_path(host_, tree_->current_path());
}

void FolderPicker::show_current() {
  const std::string path = tree_->current_path();
  // An empty path means no folder is current, so OK stays disabled and the label is cleared.
  ok_->setEnabled(!path.empty());
  path_->setText(to_qt(path));
  QString where;
  if (!path.empty()) {
    auto resolved = host_.resolve(path);
    if (resolved.ok()) where = "On this computer: " + to_qt(resolved.value().string());
  }
  host_path_->setText(where);
}

}  // namespace keldara
