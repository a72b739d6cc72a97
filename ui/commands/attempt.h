#pragma once
// Attempt: runs one step of a command and abandons it when it fails, so that the command goes
// on with its next step, as Make Backups, Restore and the commands without a failure policy of
// their own do. A failure of a step is not reported beyond what the step showed itself.

#include <utility>

#include "platform/base/attempt.h"

namespace keldara {

template <class Step>
bool Attempt(Step&& step) {
  return attempt(std::forward<Step>(step));
}

}  // namespace keldara
