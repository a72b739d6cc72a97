/*
 * Qt implementation of the dialog port: boxes and pickers run modally over the watched parent,
 * each wrapped in an OrdinaryCursor so that a busy stretch shows the arrow while the user chooses.
 * The progress window is held in a QPointer, created by progress_begin and deleted by
 * progress_end; progress_update pumps events so Cancel can arrive between copy steps.
 * open_document turns host path resolution and file existence into the shell's result numbers.
 */
#include "ui/dialogs/qt_dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <system_error>

#include "platform/dialogs/message_boxes.h"
#include "platform/fs/host.h"
#include "ui/dialogs/file_picker.h"
#include "ui/dialogs/folder_picker.h"
#include "ui/dialogs/message_box.h"
#include "ui/dialogs/progress_window.h"
#include "ui/dialogs/qt_text.h"

namespace keldara {
namespace {

// The results of the shell's open-document operation.
constexpr int kOpened = 42;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kNoAssociation = 31;

}  // namespace

// changeOverrideCursor swaps the top of the override stack without pushing, so the destructor
// swaps the wait cursor back and the stack depth never changes; with busy false it does nothing.
class QtDialogs::OrdinaryCursor {
 public:
  explicit OrdinaryCursor(bool busy) : busy_(busy) {
    if (busy_) QApplication::changeOverrideCursor(Qt::ArrowCursor);
  }
  ~OrdinaryCursor() {
    if (busy_) QApplication::changeOverrideCursor(Qt::WaitCursor);
  }
  OrdinaryCursor(const OrdinaryCursor&) = delete;
  OrdinaryCursor& operator=(const OrdinaryCursor&) = delete;

 private:
  bool busy_;
};

QtDialogs::QtDialogs(Host& host) : host_(host) {}

QtDialogs::~QtDialogs() {
  // Closes any open progress window and pops the wait cursor if still pushed, so neither outlives
  // the port.
  progress_end();
  set_busy_cursor(false);
}

Answer QtDialogs::message_box(const MessageBox& box) {
  const OrdinaryCursor cursor(busy_);
  return show_message_box(box, parent_);
}

void QtDialogs::shell_error(const ShellError& error) {
  const OrdinaryCursor cursor(busy_);
  show_message_box(shell_error_box(error), parent_);
}

void QtDialogs::progress_begin(const std::string& title) {
  // A begin while a window is open replaces it.
  progress_end();
  progress_ = new ProgressWindow(title, parent_);
  progress_->show();
  // Lets the new window paint before the copy takes the thread.
  QApplication::processEvents();
}

bool QtDialogs::progress_update(const CopyProgress& progress) {
  // With no window open the copy is never told to stop.
  if (progress_ == nullptr) return true;
  // After Cancel the labels are left alone so "Stopping the copy..." stays visible.
  if (!progress_->cancelled()) progress_->show_progress(progress);
  QApplication::processEvents();
  // The QPointer turns null if the window was destroyed during event processing, for instance with
  // its parent; the copy then goes on.
  return progress_ == nullptr || !progress_->cancelled();
}

void QtDialogs::progress_end() {
  delete progress_.data();
  progress_ = nullptr;
}

void QtDialogs::set_busy_cursor(bool busy) {
  // The equality check keeps at most one pushed override cursor, so restore pops only that one.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void QtDialogs::process_events() {
  QApplication::processEvents();
}

std::optional<std::string> QtDialogs::pick_folder() {
  const OrdinaryCursor cursor(busy_);
  FolderPicker picker(host_, last_folder_, parent_);
  // On Cancel last_folder_ keeps the previous choice.
  if (picker.exec() != QDialog::Accepted) return std::nullopt;
  last_folder_ = picker.chosen_path();
  return last_folder_;
}

std::optional<std::string> QtDialogs::pick_file(const FileDialogOptions& options) {
  const OrdinaryCursor cursor(busy_);
  FilePicker picker(
      host_, {options.title, options.filter, options.initial_name, last_file_folder_, options.save_form},
      parent_);
  if (picker.exec() != QDialog::Accepted) return std::nullopt;
  last_file_folder_ = picker.current_folder();
  return picker.chosen_path();
}

int QtDialogs::open_document(const std::string& windows_path) {
  auto resolved = host_.resolve(windows_path);
  if (!resolved.ok()) return kPathNotFound;
  std::error_code ec;
  // The error_code overload does not throw; a failed check counts as missing.
  if (!std::filesystem::exists(resolved.value(), ec)) {
    // Example: "C:\Data\x.txt" absent while "C:\Data" exists gives kFileNotFound; both absent
    // gives kPathNotFound.
    return std::filesystem::exists(resolved.value().parent_path(), ec) ? kFileNotFound : kPathNotFound;
  }
  const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(to_qt(resolved.value().string())));
  // Any failure of openUrl is reported as kNoAssociation.
  return opened ? kOpened : kNoAssociation;
}

}  // namespace keldara
