#pragma once
// The shell copy behind Host::shell_copy (contract in host.h), given host paths already resolved.

#include <filesystem>
#include <string>

#include "platform/result.h"

namespace keldara {

class DialogPort;
class Host;

// `source` and `target` are the Windows texts the caller gave, used in the windows the copy
// shows; `host` maps them. Failures of single items go to dialogs.shell_error.
Status shell_copy(const Host& host, std::string_view source, std::string_view target, DialogPort& dialogs);

}  // namespace keldara
