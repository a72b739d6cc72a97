#pragma once
// attempt: runs one step and abandons it when it throws, so that its caller goes on with its
// next step. Returns whether the step completed. The step shows its own failures (a box, a
// line in a report); nothing is said here beyond what it showed, and a failure that is not an
// exception of the standard library's family still passes through.

#include <exception>

namespace keldara {

template <class Step>
bool attempt(Step&& step) {
  try {
    step();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace keldara
