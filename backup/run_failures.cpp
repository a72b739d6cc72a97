#include "backup/run_failures.h"

#include "platform/base/error.h"

namespace keldara {

void RunFailures::shell_error(const ShellError& error) {
  // A full disk ends the whole copy after this one window.
  add(error.number == error_number::kDiskFull);
  target_.shell_error(error);
}

}  // namespace keldara
