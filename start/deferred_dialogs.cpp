/*
 * Serves every DialogPort call through one of two ports, chosen once. port() makes the decision at
 * the first call that must show something, and current() only looks at what was chosen. The busy
 * cursor is stored in busy_ before the decision and handed to the toolkit port when it is created.
 */
#include "start/deferred_dialogs.h"

#include <ostream>
#include <utility>

#include "platform/base/error.h"

namespace keldara {

DeferredDialogs::DeferredDialogs(Host& host, DialogPort& console, std::function<bool()> display,
                                 WindowToolkitSource toolkit, std::ostream& errors)
    : host_(host),
      console_(console),
      display_(std::move(display)),
      toolkit_(std::move(toolkit)),
      errors_(errors) {}

DeferredDialogs::~DeferredDialogs() = default;

// The first call decides and records it in decided_. Without a display callback, or when it
// answers false, the console is used and the toolkit is never loaded. A load failure is written to
// errors_ and also leaves the console for the rest of the run.
bool DeferredDialogs::use_toolkit() {
  if (decided_) return toolkit_port_ != nullptr;
  decided_ = true;
  if (!display_ || !display_()) return false;
  try {
    toolkit_port_ = toolkit_().make_dialogs(host_);
  } catch (const Error& error) {
    errors_ << "keldara: " << error.description() << "; the boxes are shown on the console instead.\n";
    return false;
  }
  // A busy cursor asked for before any window existed is applied now.
  if (busy_) toolkit_port_->set_busy_cursor(true);
  return true;
}

DialogPort& DeferredDialogs::port() {
  use_toolkit();
  return toolkit_port_ != nullptr ? *toolkit_port_ : console_;
}

// Returns null before the decision, so calls that only follow a shown box can skip without loading
// the toolkit.
DialogPort* DeferredDialogs::current() const {
  if (!decided_) return nullptr;
  return toolkit_port_ != nullptr ? toolkit_port_.get() : &console_;
}

Answer DeferredDialogs::message_box(const MessageBox& box) {
  return port().message_box(box);
}

void DeferredDialogs::shell_error(const ShellError& error) {
  port().shell_error(error);
}

void DeferredDialogs::progress_begin(const std::string& title) {
  port().progress_begin(title);
}

// Before anything is shown there is no progress window, and the update returns true without
// showing anything.
bool DeferredDialogs::progress_update(const CopyProgress& progress) {
  DialogPort* shown = current();
  return shown == nullptr || shown->progress_update(progress);
}

void DeferredDialogs::progress_end() {
  if (DialogPort* shown = current()) shown->progress_end();
}

// Stored even when nothing is shown yet, so use_toolkit() can apply it later.
void DeferredDialogs::set_busy_cursor(bool busy) {
  busy_ = busy;
  if (DialogPort* shown = current()) shown->set_busy_cursor(busy);
}

void DeferredDialogs::process_events() {
  // Before the first box there is no window whose events could wait.
  if (DialogPort* shown = current()) shown->process_events();
}

std::optional<std::string> DeferredDialogs::pick_folder() {
  return port().pick_folder();
}

std::optional<std::string> DeferredDialogs::pick_file(const FileDialogOptions& options) {
  return port().pick_file(options);
}

int DeferredDialogs::open_document(const std::string& windows_path) {
  return port().open_document(windows_path);
}

}  // namespace keldara
