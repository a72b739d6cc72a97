#include "start/autostart_value.h"

#include <string>

#include "platform/fs/host.h"
#include "platform/registry/registry_store.h"
#include "registry/registry.h"
#include "ui/form/frm_main.h"

namespace keldara {

void UpdateAutostartValue(Context& ctx) {
  Registry& registry = *ctx.registry;
  if (ctx.form.cfrAuto.Value() == 1) {
    // No quotes around the path: the Run list reads the command as the program registered it.
    const std::string command = ctx.host.application_folder() + "\\Keldara.exe /s";
    (void)registry.SetValue(reg::kLocalMachine, kRunKey, kRunValueName, command, 1);
  } else if (ctx.form.cfrAuto.Value() == 0) {
    const Variant stored = registry.GetValue(reg::kLocalMachine, kRunKey, kRunValueName, 1, std::string());
    const auto* text = std::get_if<std::string>(&stored);
    if (text != nullptr && !text->empty())
      (void)registry.DeleteValue(reg::kLocalMachine, kRunKey, kRunValueName);
  }
}

}  // namespace keldara
