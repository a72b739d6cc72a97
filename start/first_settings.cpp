/*
 * Writes the first application profile of a Wine prefix. It checks each system file's box only
 * when that file exists on the drive as a file, then saves through SaveSettings with that profile
 * as the current settings file.
 */
#include "start/first_settings.h"

#include <string>

#include "backup/file_operations.h"
#include "backup/system_files.h"
#include "platform/fs/host.h"
#include "platform/fs/wine_prefix.h"
#include "settings/ini/ini.h"
#include "settings/settings_file.h"
#include "ui/form/frm_main.h"

namespace keldara {

bool WriteFirstSettings(Context& ctx) {
  if (!is_wine_prefix(ctx.host.prefix())) return false;
  const std::string profile = ApplicationProfile(ctx);
  // Any attributes at all, including those of a folder, mean the profile exists, and it is never
  // replaced.
  if (ctx.host.attributes(profile).ok()) return false;

  const std::string windows = GetWindowsFolder(ctx);
  for (const SystemFile& file : kSystemFiles) {
    const std::string source =
        file.in_windows_folder ? windows + std::string(file.source) : std::string(file.source);
    const auto attributes = ctx.host.attributes(source);
    // A folder with a system file's name does not count as the file.
    const bool present = attributes.ok() && (attributes.value() & attribute::kDirectory) == 0;
    (ctx.form.*file.check_box).set_value(present ? 1 : 0);
  }
  ctx.CurrentSettingsFile = profile;
  ctx.form.txtSettingsFile.set_text(profile);
  SaveSettings(ctx);
  // Reports whether the profile is there after the save, because SaveSettings itself returns
  // nothing.
  return ctx.host.attributes(profile).ok();
}

}  // namespace keldara
