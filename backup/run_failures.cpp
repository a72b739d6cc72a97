#include "backup/run_failures.h"

#include "platform/base/error.h"

namespace keldara {

void RunFailures::shell_error(const ShellError& error) {
  // A checked item that is not there leaves nothing out of the set: the set holds all the
  // source has. Its window is still shown, so that a wrong path in a list gets noticed.
  if (error.source_missing) {
    ++missing_;
  } else {
    // A full or failed disk ends the whole copy after this one window.
    add(error.stops_copy || error.number == error_number::kDiskFull);
    disk_failed_ = disk_failed_ || (error.stops_copy && error.number != error_number::kDiskFull);
  }
  ForwardingDialogPort::shell_error(error);
}

}  // namespace keldara
