/*
 * Answers the dialog port from queued scripts and records what tests need to check. Message boxes
 * and the two pickers each pop the front of their own queue. When that queue is empty, a box gets
 * its default answer and a picker gets nullopt.
 */
#include "platform/dialogs/scripted_dialogs.h"

namespace keldara {

Answer ScriptedDialogs::message_box(const MessageBox& box) {
  boxes.push_back(box);
  // The hook runs before the queue is read, so an answer it queues is the one returned for this
  // very box.
  if (on_message_box) on_message_box(box);
  if (answers_.empty()) return box.default_answer();
  const Answer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

bool ScriptedDialogs::progress_update(const CopyProgress& progress) {
  progress_updates.push_back(progress);
  return !cancel_progress;
}

std::optional<std::string> ScriptedDialogs::pick_folder() {
  if (folders_.empty()) return std::nullopt;
  auto path = folders_.front();
  folders_.pop_front();
  return path;
}

std::optional<std::string> ScriptedDialogs::pick_file(const FileDialogOptions& options) {
  file_dialogs.push_back(options);
  if (files_.empty()) return std::nullopt;
  auto path = files_.front();
  files_.pop_front();
  return path;
}

}  // namespace keldara
