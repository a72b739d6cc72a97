#pragma once

#include <string_view>

#include "ui/form/context.h"

namespace keldara {

// Copies each checked system file into set + "\SysFiles\" under its backup name, with the
// Abort/Retry/Ignore box for errors of the pass's own steps.
void BackupSystemFiles(Context& ctx, std::string_view set);

}  // namespace keldara
