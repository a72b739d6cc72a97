#pragma once
// The autostart value: what the window's Exit command does with the registry after saving the
// settings. With the automatic backup switched on (cfrAuto checked) it writes the Run value
// "Keldara" = A + "\Keldara.exe /s"; switched off, it deletes the value when one is there.

#include "ui/form/context.h"

namespace keldara {

inline constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char kRunValueName[] = "Keldara";

// REQUIRES: ctx.registry. The results of the writes are not looked at, as the Exit command
// does not look at them.
void UpdateAutostartValue(Context& ctx);

}  // namespace keldara
