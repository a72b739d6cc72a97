#pragma once
// QtDialogs: the dialog port of a run with a display. Every box and window is a Qt window,
// modal over the parent widget (the main window sets itself with set_parent; without one the
// windows are modal to the whole application). All calls come from the program's one thread,
// the GUI thread; a QApplication must exist.
//
//   message_box      a modal box: the given text, title, icon, buttons and default button;
//                    returns the button chosen. Esc and the close box give OK for OK and No
//                    for Yes and No; an Abort, Retry and Ignore box cannot be closed without
//                    a choice.
//   shell_error      the shell copy's error window: the item and the reason (ShellError.text),
//                    error icon, OK.
//   progress_*       the copy's progress window (ProgressWindow): begin opens it, update shows
//                    the counts and processes events (the window repaints and takes Cancel)
//                    and returns false once Cancel was pressed, end closes it.
//   set_busy_cursor  the wait cursor over the program's windows while true; a box or picker
//                    shown meanwhile has the ordinary cursor.
//   process_events   processes the pending events of the GUI thread.
//   pick_folder      the folder picker over the prefix's drives (FolderPicker); the Windows
//                    path through the host's reverse map ("C:\" for a drive's root), nullopt
//                    on Cancel. It opens at the folder chosen last.
//   pick_file        the file dialog over the prefix's drives (FilePicker) with the options'
//                    title, filter and initial name; no overwrite question; the Windows path,
//                    nullopt on Cancel.
//   open_document    resolves the Windows path through the host and opens the file with the
//                    desktop's handler. Returns 42 on success, and the shell's numbers on
//                    failure: 3 when the path is on no drive, 2 when the file is missing, 31
//                    when no program opens it.
//
// The Host must outlive the port. The parent is watched: when it is destroyed the windows
// fall back to having none.

#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>

#include "platform/dialogs/dialog_port.h"

namespace keldara {

class Host;
class ProgressWindow;

class QtDialogs final : public DialogPort {
 public:
  explicit QtDialogs(Host& host);
  ~QtDialogs() override;
  QtDialogs(const QtDialogs&) = delete;
  QtDialogs& operator=(const QtDialogs&) = delete;

  // The window the boxes are modal over and centred on; nullptr for none.
  void set_parent(QWidget* parent) { parent_ = parent; }
  QWidget* parent() const { return parent_; }

  Answer message_box(const MessageBox& box) override;
  void shell_error(const ShellError& error) override;
  void progress_begin(const std::string& title) override;
  bool progress_update(const CopyProgress& progress) override;
  void progress_end() override;
  void set_busy_cursor(bool busy) override;
  void process_events() override;
  std::optional<std::string> pick_folder() override;
  std::optional<std::string> pick_file(const FileDialogOptions& options) override;
  int open_document(const std::string& windows_path) override;

 private:
  // Shows the ordinary cursor while a window waits for the user in a busy stretch.
  class OrdinaryCursor;

  Host& host_;
  QPointer<QWidget> parent_;
  QPointer<ProgressWindow> progress_;
  bool busy_ = false;
  std::string last_folder_;       // the folder picker opens here
  std::string last_file_folder_;  // the file dialog opens here when the name has no folder
};

}  // namespace keldara
