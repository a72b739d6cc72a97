/*
 * Provides an open or save dialog with a DriveTree of folders on the left and, on the right, the
 * files of the current folder that match the chosen type. Clicking a file copies its name into the
 * name box. accept checks the typed name, completes it with the current folder, and opens it
 * instead when it names a folder. Otherwise it checks that the folder exists (and, for an open
 * dialog, that the file exists) and stores the canonical path in chosen_ before closing.
 */
#include "ui/dialogs/file_picker.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/base/text.h"
#include "platform/base/windows_path_text.h"
#include "platform/fs/host.h"
#include "platform/fs/wildcard.h"
#include "ui/dialogs/drive_tree.h"
#include "ui/dialogs/folder_picker.h"
#include "ui/dialogs/qt_text.h"

namespace keldara {
namespace {

bool has_drive(std::string_view path) {
  // OR-ing 0x20 folds an ASCII capital to lower case ('C' 0x43 becomes 'c' 0x63), so one range
  // check accepts either case of the letter.
  return path.size() >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z');
}

// A name no Windows file name may be: one of < > " | ? * or a control character, or a colon
// anywhere but after a drive letter.
bool is_valid_name(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || std::string_view("<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
    // A colon passes only at index 1 after a letter: "C:notes.txt" passes, while "a:b:c" and
    // "notes:1" fail.
    if (c == ':' && !(i == 1 && has_drive(name))) return false;
  }
  return true;
}

// The folder part of a Windows path, "C:\" for a file in a root; "" when it has none.
std::string folder_of(const std::string& path) {
  const auto split = split_at_last_separator(path);
  // Without a separator, "C:notes.txt" gives "C:\" and "notes.txt" gives "".
  if (!split) return has_drive(path) ? path.substr(0, 2) + "\\" : std::string();
  std::string folder(split->parent);
  // "C:\notes.txt" has parent "C:", which becomes "C:\"; "\notes.txt" has an empty parent, which
  // becomes "\".
  if (folder.empty() || (folder.size() == 2 && has_drive(folder))) folder += '\\';
  return folder;
}

std::string name_of(const std::string& path) {
  if (const auto split = split_at_last_separator(path)) return std::string(split->last);
  return has_drive(path) ? path.substr(2) : path;
}

}  // namespace

FilePicker::FilePicker(Host& host, Setup setup, QWidget* parent)
    : QDialog(parent), host_(host), setup_(std::move(setup)), filters_(parse_file_filter(setup_.filter)) {
  setObjectName("filePicker");
  setWindowTitle(to_qt(setup_.title));
  auto* layout = new QVBoxLayout(this);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  tree_ = new DriveTree(host_, splitter);
  files_ = new QListWidget(splitter);
  files_->setObjectName("fileList");
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 3);
  layout->addWidget(splitter, 1);

  auto* form = new QFormLayout();
  name_ = new QLineEdit(this);
  name_->setObjectName("fileName");
  type_ = new QComboBox(this);
  type_->setObjectName("fileType");
  // Combo indexes match filters_ indexes, which list_files relies on.
  for (const FileFilter& filter : filters_) type_->addItem(to_qt(filter.description));
  form->addRow("File &name:", name_);
  form->addRow(setup_.save_form ? "Save as &type:" : "Files of &type:", type_);
  layout->addLayout(form);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  save_ = new QPushButton(setup_.save_form ? "&Save" : "&Open", this);
  save_->setObjectName("saveButton");
  save_->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cancelButton");
  buttons->addWidget(save_);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  connect(save_, &QPushButton::clicked, this, &FilePicker::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { list_files(); });
  connect(type_, &QComboBox::currentIndexChanged, this, [this] { list_files(); });
  connect(files_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { name_->setText(item->text()); });
  connect(files_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    name_->setText(item->text());
    accept();
  });
  connect(name_, &QLineEdit::textChanged, this,
          [this](const QString& text) { save_->setEnabled(!text.trimmed().isEmpty()); });

  // The name last chosen is offered again, in its own folder when it carries one.
  std::string name = setup_.initial_name;
  std::string folder = folder_of(name);
  if (!folder.empty()) name = name_of(name);
  // select_path is true whenever the drive exists, so start_folder is tried only when the name
  // carries no folder or names a drive outside the prefix; the fallbacks are then "C:\" and then
  // the first drive.
  if (folder.empty() || !tree_->select_path(folder)) {
    if (!tree_->select_path(setup_.start_folder) && !tree_->select_path("C:\\") &&
        tree_->topLevelItemCount() > 0) {
      tree_->setCurrentItem(tree_->topLevelItem(0));
    }
  }
  if (QTreeWidgetItem* current = tree_->currentItem()) current->setExpanded(true);
  name_->setText(to_qt(name));
  save_->setEnabled(!name_->text().trimmed().isEmpty());
  list_files();
  name_->setFocus();
  resize(560, 400);
}

std::string FilePicker::current_folder() const {
  return tree_->current_path();
}

void FilePicker::list_files() {
  files_->clear();
  const std::string folder = tree_->current_path();
  const int type = type_->currentIndex();
  // An empty folder path or a type index outside filters_ leaves the list empty.
  if (folder.empty() || type < 0 || type >= static_cast<int>(filters_.size())) return;
  auto listed = host_.list_folder(folder, ListFilter::kFiles);
  if (!listed.ok()) return;
  std::vector<NamePattern> patterns;
  for (const std::string& pattern : filters_[static_cast<std::size_t>(type)].patterns)
    patterns.emplace_back(pattern);
  std::vector<std::string> names;
  for (const DirEntry& entry : listed.value()) {
    // A file is listed when any pattern of the chosen entry matches its name.
    if (std::any_of(patterns.begin(), patterns.end(),
                    [&](const NamePattern& p) { return p.matches(entry.name); })) {
      names.push_back(entry.name);
    }
  }
  sort_names(names);
  const QIcon file_icon = style()->standardIcon(QStyle::SP_FileIcon);
  for (const std::string& name : names) new QListWidgetItem(file_icon, to_qt(name), files_);
}

void FilePicker::refuse(const QString& text) {
  QMessageBox::warning(this, windowTitle(), text);
}

void FilePicker::accept() {
  const std::string typed(trim_blanks(from_qt(name_->text())));
  // Blank input does nothing; a double-click can reach here even with Save disabled.
  if (typed.empty()) return;
  if (!is_valid_name(typed)) {
    refuse("The file name \"" + to_qt(typed) +
           "\" is not valid.\nA file name cannot contain any of: < > \" | ? * :");
    return;
  }
  std::string path = typed;
  // Relative names are joined to the current folder: "notes.txt" in "C:\" gives "C:\notes.txt",
  // and in "C:\Data" gives "C:\Data\notes.txt".
  if (!has_drive(typed) && !is_path_separator(typed.front())) {
    const std::string folder = current_folder();
    path = folder + (folder.ends_with('\\') ? "" : "\\") + typed;
  }
  if (!host_.resolve(path).ok()) {
    refuse("The path \"" + to_qt(path) + "\" is on no drive of this computer.");
    return;
  }
  // A folder's name opens that folder, as the user meant to go there.
  if (host_.folder_exists(path)) {
    tree_->select_path(canonical_windows_path(host_, path));
    if (QTreeWidgetItem* current = tree_->currentItem()) current->setExpanded(true);
    // Clearing the name also disables Save through the textChanged connection.
    name_->clear();
    return;
  }
  const std::string folder = folder_of(path);
  // "C:\Missing\a.txt" is refused here when C:\Missing is absent, in either dialog form.
  if (!folder.empty() && !host_.folder_exists(folder)) {
    refuse("The folder \"" + to_qt(folder) + "\" does not exist.");
    return;
  }
  // Only an open dialog requires the file to exist; a save dialog accepts a new name.
  if (!setup_.save_form && !host_.attributes(path).ok()) {
    refuse("The file \"" + to_qt(path) + "\" does not exist.");
    return;
  }
  // chosen_ is set only on this path, just before the dialog closes as accepted.
  chosen_ = canonical_windows_path(host_, path);
  QDialog::accept();
}

}  // namespace keldara
