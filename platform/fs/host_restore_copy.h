#pragma once
// The restore's copy on a Host, as Host::restore_copy and Host::remove_brought_back offer it
// (contract in host.h): the copy itself (platform/copy/restore_copy.h) asks the host only where
// a Windows text lies and which ways out of a drive its layout makes, and these answer from the
// Host's drives and its prefix.

#include <string_view>

#include "platform/base/result.h"
#include "platform/copy/restore_copy.h"
#include "platform/copy/shell_copy.h"

namespace keldara {

class DialogPort;
class Host;

// `copy_options` tunes the progress window and holds the test hooks, as for the shell copy.
Result<RestoreOutcome> restore_copy(const Host& host, std::string_view set, std::string_view item,
                                    std::string_view target, DialogPort& dialogs,
                                    const RestoreOptions& options, const ShellCopyOptions& copy_options = {});

Result<Removal> remove_brought_back(const Host& host, std::string_view target, const ExpectedFile& expected);

}  // namespace keldara
