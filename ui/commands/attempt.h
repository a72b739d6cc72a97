#pragma once
// Attempt: runs one step of a command and abandons it when it fails, so that the command goes
// on with its next step, as Make Backups, Restore and the commands without a failure policy of
// their own do. A failure of a step is not reported beyond what the step showed itself.

#include <exception>

namespace keldara {

template <class Step>
bool Attempt(Step&& step) {
  try {
    step();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace keldara
