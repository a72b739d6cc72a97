/*
 * Turns a box's button set into its answers in the order they are shown, and an index into one of
 * them, where an out-of-range index gives the first answer.
 */
#include "platform/dialogs/dialog_port.h"

namespace keldara {

std::vector<Answer> MessageBox::answers() const {
  switch (buttons) {
    case Buttons::kOk:
      return {Answer::kOk};
    case Buttons::kYesNo:
      return {Answer::kYes, Answer::kNo};
    case Buttons::kAbortRetryIgnore:
      return {Answer::kAbort, Answer::kRetry, Answer::kIgnore};
  }
  return {Answer::kOk};
}

Answer MessageBox::answer_at(int index) const {
  const std::vector<Answer> all = answers();
  if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return all.front();
  return all[static_cast<std::size_t>(index)];
}

}  // namespace keldara
