#pragma once
// ForwardingDialogPort: a dialog port that hands every call on to another one. A port that
// only watches what goes by (counting the copy's error windows, say) derives from it and
// overrides the calls it watches, calling the forwarding one in turn.

#include "platform/dialogs/dialog_port.h"

namespace keldara {

class ForwardingDialogPort : public DialogPort {
 public:
  // `target` must outlive this port.
  explicit ForwardingDialogPort(DialogPort& target) : target_(target) {}

  Answer message_box(const MessageBox& box) override { return target_.message_box(box); }
  void shell_error(const ShellError& error) override { target_.shell_error(error); }
  void progress_begin(const std::string& title) override { target_.progress_begin(title); }
  bool progress_update(const CopyProgress& progress) override { return target_.progress_update(progress); }
  void progress_end() override { target_.progress_end(); }
  void set_busy_cursor(bool busy) override { target_.set_busy_cursor(busy); }
  void process_events() override { target_.process_events(); }
  std::optional<std::string> pick_folder() override { return target_.pick_folder(); }
  std::optional<std::string> pick_file(const FileDialogOptions& options) override {
    return target_.pick_file(options);
  }
  int open_document(const std::string& windows_path) override { return target_.open_document(windows_path); }

 private:
  DialogPort& target_;
};

}  // namespace keldara
