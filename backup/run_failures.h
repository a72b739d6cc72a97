#pragma once
// RunFailures: the dialog port a backup run works through. It forwards every call to the
// window's (or the console's) port and keeps count of what went wrong on the way, since the
// shell copy reports the items it could not copy only through its error window: every error
// window, every error or warning box, a copy the user cancelled and a copy that a full disk
// stopped. The run's outcome and the set's completeness are read from it. A checked item that
// is not there at all is no failure: the set lacks nothing the source has.

#include "platform/dialogs/forwarding_dialog_port.h"

namespace keldara {

class RunFailures final : public ForwardingDialogPort {
 public:
  explicit RunFailures(DialogPort& target) : ForwardingDialogPort(target) {}

  // Failures shown so far: error windows of the copy, and error and warning boxes.
  int count() const { return count_; }
  // True once a copy was cancelled or stopped by a full disk: the run left things out.
  bool ended_early() const { return ended_early_; }
  // True once a copy stopped because its disk failed (gone, failing every write, or made
  // read-only): the run's later passes would only fail in turn.
  bool disk_failed() const { return disk_failed_; }
  // Checked items that were not there to copy (shown, but no failure).
  int missing() const { return missing_; }
  // A failure the port did not see (a step the run abandoned).
  void add(bool ends_early) {
    ++count_;
    ended_early_ = ended_early_ || ends_early;
  }

  Answer message_box(const MessageBox& box) override {
    if (box.icon == Icon::kError || box.icon == Icon::kWarning) ++count_;
    return ForwardingDialogPort::message_box(box);
  }
  void shell_error(const ShellError& error) override;
  bool progress_update(const CopyProgress& progress) override {
    const bool go_on = ForwardingDialogPort::progress_update(progress);
    if (!go_on) add(true);
    return go_on;
  }

 private:
  int count_ = 0;
  int missing_ = 0;
  bool ended_early_ = false;
  bool disk_failed_ = false;
};

}  // namespace keldara
