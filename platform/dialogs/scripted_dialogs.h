#pragma once
// ScriptedDialogs: the dialog port of the tests. It records every box and window and answers
// from a script: answers queued with answer_next() are taken in order; when none is queued a
// box gets its default button. Pickers answer from their own queues (nullopt when empty).

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs/dialog_port.h"

namespace keldara {

class ScriptedDialogs final : public DialogPort {
 public:
  void answer_next(Answer answer) { answers_.push_back(answer); }
  void pick_folder_next(std::optional<std::string> path) { folders_.push_back(std::move(path)); }
  void pick_file_next(std::optional<std::string> path) { files_.push_back(std::move(path)); }

  Answer message_box(const MessageBox& box) override;
  void shell_error(const ShellError& error) override { shell_errors.push_back(error); }
  void progress_begin(const std::string& title) override { progress_titles.push_back(title); }
  bool progress_update(const CopyProgress& progress) override;
  void progress_end() override { ++progress_ends; }
  void set_busy_cursor(bool busy) override { busy_changes.push_back(busy); }
  void process_events() override {
    ++events_processed;
    if (on_process_events) on_process_events();
  }
  std::optional<std::string> pick_folder() override;
  std::optional<std::string> pick_file(const FileDialogOptions& options) override;
  int open_document(const std::string& windows_path) override {
    opened_documents.push_back(windows_path);
    return open_document_result;
  }

  // What was shown, in order.
  std::vector<MessageBox> boxes;
  std::vector<ShellError> shell_errors;
  std::vector<std::string> progress_titles;
  std::vector<CopyProgress> progress_updates;
  int progress_ends = 0;
  std::vector<bool> busy_changes;
  int events_processed = 0;
  std::vector<FileDialogOptions> file_dialogs;
  std::vector<std::string> opened_documents;

  // Settings of the script.
  bool cancel_progress = false;  // progress_update answers Cancel
  int open_document_result = 42;
  std::function<void()> on_process_events;
  // Called for every box before it is answered (a test may act "while the box is open").
  std::function<void(const MessageBox&)> on_message_box;

 private:
  std::deque<Answer> answers_;
  std::deque<std::optional<std::string>> folders_;
  std::deque<std::optional<std::string>> files_;
};

}  // namespace keldara
