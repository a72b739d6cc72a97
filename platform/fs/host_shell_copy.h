#pragma once
// The shell copy on Windows path texts, as Host::shell_copy offers it (contract in host.h):
// both texts are resolved through a Host, then the copy engine (platform/copy/shell_copy.h)
// does the work on host paths.

#include <string_view>

#include "platform/base/result.h"
#include "platform/copy/shell_copy.h"

namespace keldara {

class DialogPort;
class Host;

// `source` and `target` are the Windows texts the caller gave, used in the windows the copy
// shows; `host` maps them. Failures of single items go to dialogs.shell_error. The Status fails
// only when the copy could not be prepared (7 when memory ran out).
Status shell_copy(const Host& host, std::string_view source, std::string_view target, DialogPort& dialogs);
Status shell_copy(const Host& host, std::string_view source, std::string_view target, DialogPort& dialogs,
                  const ShellCopyOptions& options);

}  // namespace keldara
