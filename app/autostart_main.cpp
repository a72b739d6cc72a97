// keldara-autostart: sets the schedule of the automatic backup and registers or removes the
// autostart value, as leaving the window with Exit does after the schedule was changed on the
// Options page. For machines set up without the window:
//
//   keldara-autostart every        a backup at every start
//   keldara-autostart starts N     a backup after every N starts
//   keldara-autostart days N       a backup after N days
//   keldara-autostart off          no automatic backup; the autostart value is removed
//
// Run it from the installed program's folder (C:\Program Files\Keldara of the prefix), since
// the autostart value names the program beside it.

#include <iostream>
#include <memory>
#include <string>

#include "settings/settings_file.h"
#include "start/autostart_value.h"
#include "start/program.h"

namespace {

int usage() {
  std::cerr << "usage: keldara-autostart every | starts N | days N | off\n";
  return 64;
}

bool is_count(const std::string& text) {
  return !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos &&
         std::stoi(text) <= 32767;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace keldara;
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::string interval = argc > 2 ? argv[2] : "";
  const bool needs_interval = mode == "starts" || mode == "days";
  if ((mode != "every" && mode != "off" && !needs_interval) || argc != (needs_interval ? 3 : 2))
    return usage();
  if (needs_interval && !is_count(interval)) {
    std::cerr << "keldara-autostart: N must be a whole number from 0 to 32767\n";
    return 64;
  }

  // Only the program's own path goes to the host: the words above are not the program's arguments.
  const std::unique_ptr<Program> program =
      OpenProgram("keldara-autostart", host_options_from_environment(1, argv), std::cerr);
  if (!program) return 1;
  Context& ctx = program->ctx;
  FrmMain& form = program->form;

  if (ctx.host.stamp(ApplicationProfile(ctx)).ok()) {
    Form_Load(ctx);
  } else {
    // A fresh install has no settings yet. Loading a missing file would clear every setting
    // and save an empty keep count, which refuses every backup; start from the window's own
    // initial values instead (all system files, three sets, C:\Backup).
    ctx.CurrentSettingsFile = ApplicationProfile(ctx);
    form.txtSettingsFile.set_text(ctx.CurrentSettingsFile);
  }
  form.cfrAuto.set_Value(mode == "off" ? 0 : 1);
  if (mode == "every") form.optEvery.set_value(true);
  if (mode == "starts") {
    form.optStartup.set_value(true);
    form.txtIntStart.set_text(interval);
  }
  if (mode == "days") {
    form.optDay.set_value(true);
    form.txtIntDay.set_text(interval);
  }
  SaveSettings(ctx);
  UpdateAutostartValue(ctx);
  Form_QueryUnload(ctx);

  std::cout << "Settings saved to " << ctx.CurrentSettingsFile << "\n";
  if (mode == "off") {
    std::cout << "Automatic backup switched off; the autostart value is removed.\n";
  } else {
    std::cout << "Run value HKEY_LOCAL_MACHINE\\" << kRunKey << "\\" << kRunValueName << " = "
              << ctx.host.application_folder() << "\\Keldara.exe /s\n";
  }
  return 0;
}
