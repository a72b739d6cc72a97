#pragma once
// DeferredDialogs: the dialog port of a run that may have a display. Where there is none,
// every box goes to the console's port. Where there is one, the boxes, the copy's progress and
// error windows and the pickers are the window toolkit's, as a login session's desktop shows
// them; but the toolkit is loaded only when the first of them is to be shown, so a run that
// shows nothing (no backup due, a backup that needs no box) never loads it.
//
// Until then the busy cursor is only noted (there is no window to show it over; it is set
// once the toolkit is loaded) and processing events does nothing. The display is looked for
// once, at the first box. When the toolkit cannot be loaded, the boxes go to the console after
// a note on `errors` that says why. All calls come from the program's one thread.

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "platform/dialogs/dialog_port.h"
#include "start/window_toolkit.h"

namespace keldara {

class Host;

class DeferredDialogs final : public DialogPort {
 public:
  // `console` and `host` must outlive the port; `display` tells whether a display answers.
  DeferredDialogs(Host& host, DialogPort& console, std::function<bool()> display, WindowToolkitSource toolkit,
                  std::ostream& errors);
  ~DeferredDialogs() override;
  DeferredDialogs(const DeferredDialogs&) = delete;
  DeferredDialogs& operator=(const DeferredDialogs&) = delete;

  // Decides now, as the first box would: true when the boxes are the toolkit's from here on.
  bool use_toolkit();
  // True once the toolkit's port serves the boxes.
  bool toolkit_loaded() const { return toolkit_port_ != nullptr; }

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
  // The port that serves the next box: the toolkit's or the console's, decided at the first.
  DialogPort& port();
  // The port that served so far, without deciding: for what only follows what was shown.
  DialogPort* current() const;

  Host& host_;
  DialogPort& console_;
  std::function<bool()> display_;
  WindowToolkitSource toolkit_;
  std::ostream& errors_;
  bool decided_ = false;
  bool busy_ = false;
  std::unique_ptr<DialogPort> toolkit_port_;
};

}  // namespace keldara
