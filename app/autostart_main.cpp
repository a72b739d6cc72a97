// keldara-autostart: sets the schedule of the automatic backup and registers or removes the
// autostart value, as leaving the window with Exit does after the schedule was changed on the
// Options page; and puts the program into the desktop's menu. For machines set up without the
// window:
//
//   keldara-autostart every        a backup at every start
//   keldara-autostart starts N     a backup after every N starts
//   keldara-autostart days N       a backup after N days
//   keldara-autostart off          no automatic backup; the autostart value is removed
//   keldara-autostart launcher     the menu entry that opens the window on this prefix
//   keldara-autostart install      what an install sets up: the prefix's system folder
//                                  (KELDARA_SYSTEMDIR, else C:\windows\system32 in a Wine
//                                  prefix) recorded in the prefix, the first settings of a Wine
//                                  prefix (first_settings.h), and the launcher
//
// Run it from the installed program's folder (C:\Program Files\Keldara of the prefix), since
// the autostart value and the launcher name the program beside it.
//
// Exit statuses: 0 done as asked; 1 the prefix cannot be opened or made; 2 nothing was changed
// (the settings or the launcher could not be written, or the registry store's lock not taken);
// 3 the settings were saved but the Run value could not be written or removed, or its login
// entry made, so the automatic backup is now switched off; 4 as 3, but switching it off failed
// too; 64 a command line it does not know. Every status but 0 comes with a message on
// standard error that names the file and the reason.

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/freedesktop/menu_launcher.h"
#include "platform/freedesktop/run_key_sync.h"
#include "platform/fs/prefix.h"
#include "platform/fs/wine_prefix.h"
#include "platform/registry/registry_store.h"
#include "settings/settings_file.h"
#include "start/autostart_value.h"
#include "start/first_settings.h"
#include "start/program.h"

namespace {

namespace fs = std::filesystem;

constexpr int kUsage = 64;
constexpr int kNothingChanged = 2;

int usage() {
  std::cerr << "usage: keldara-autostart every | starts N | days N | off | launcher | install\n";
  return kUsage;
}

bool is_count(const std::string& text) {
  return !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos &&
         std::stoi(text) <= 32767;
}

int ExitStatus(keldara::AutostartUpdate::Outcome outcome) {
  using Outcome = keldara::AutostartUpdate::Outcome;
  switch (outcome) {
    case Outcome::kDone:
      return 0;
    case Outcome::kNothingChanged:
      return kNothingChanged;
    case Outcome::kSwitchedOff:
      return 3;
    case Outcome::kLeftOn:
      break;
  }
  return 4;
}

// The folder that holds this program, links resolved.
fs::path own_folder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

// Why the program cannot name itself from its install folder: a backslash in a folder's name
// is read as a separator in a Windows path, and the settings file, which records the folder's
// path, cannot hold a line break. Empty when it can.
std::string unusable_install_folder(const keldara::Host& host) {
  const std::string windows = host.application_folder();
  const fs::path folder = own_folder();
  if (windows.find_first_of("\r\n") != std::string::npos) {
    return "the install folder " + windows + " holds a line break, which the settings file cannot hold";
  }
  const auto resolved = host.resolve(windows);
  std::error_code ec;
  if (!resolved.ok() || fs::weakly_canonical(resolved.value(), ec) != fs::weakly_canonical(folder, ec)) {
    return "the install folder " + folder.string() + " cannot be named by a Windows path (" + windows +
           " is " + "another folder)" +
           (folder.string().find('\\') != std::string::npos
                ? ": a backslash in a folder's name is read as a separator"
                : "");
  }
  return "";
}

// The installed window program: "keldara" beside this one; on a FAT drive, which holds no
// links, the install leaves only the program's copy Keldara.exe.
int WriteLauncher(keldara::Program& program) {
  fs::path window = own_folder() / "keldara";
  std::error_code ec;
  if (!fs::exists(window, ec) && fs::exists(own_folder() / "Keldara.exe", ec))
    window = own_folder() / "Keldara.exe";
  const auto folder = keldara::applications_folder_from_environment();
  if (!folder) {
    std::cerr << "keldara-autostart: no launcher was written: there is no home folder for the applications "
                 "folder\n";
    return kNothingChanged;
  }
  auto written = keldara::write_menu_launcher(*program.host, *folder, window);
  if (!written.ok()) {
    std::cerr << "keldara-autostart: no launcher was written: " << written.error().source() << ": "
              << written.error().description() << "\n";
    return kNothingChanged;
  }
  std::cout << "Launcher: " << written.value().string() << "\n";
  return 0;
}

// The system folder the install was given (KELDARA_SYSTEMDIR), or Wine's for a Wine prefix that
// has none recorded yet, recorded in the prefix so that the login entry and the launcher, which
// do not carry the variable, find the same one. Then the first settings and the launcher.
int Install(char** argv) {
  using namespace keldara;
  HostOptions options = host_options_from_environment(1, argv);
  const fs::path prefix = options.prefix.empty() ? default_prefix() : options.prefix;
  std::optional<std::string> system = options.system_folder;
  if (!system && is_wine_prefix(prefix) && !recorded_system_folder(prefix)) system = "C:\\windows\\system32";
  if (system) {
    if (const Status made = ensure_prefix(prefix); !made.ok()) {
      std::cerr << "keldara-autostart: the prefix cannot be opened or made: " << prefix.string() << ": "
                << made.error().description() << "\n";
      return 1;
    }
    if (const Status recorded = record_system_folder(prefix, *system); !recorded.ok()) {
      std::cerr << "keldara-autostart: " << (prefix / kSystemFolderRecord).string()
                << ": the system folder could not be recorded: " << recorded.error().description()
                << "\nNothing was changed.\n";
      return kNothingChanged;
    }
    std::cout << "System folder: " << *system << " (recorded in " << (prefix / kSystemFolderRecord).string()
              << ")\n";
  }
  const std::unique_ptr<Program> program = OpenProgram("keldara-autostart", options, std::cerr);
  if (!program) return 1;
  if (WriteFirstSettings(program->ctx)) {
    std::cout << "First settings for this Wine prefix: " << ApplicationProfile(program->ctx)
              << " (system files checked only where the prefix has them)\n";
  }
  return WriteLauncher(*program);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace keldara;
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::string interval = argc > 2 ? argv[2] : "";
  const bool needs_interval = mode == "starts" || mode == "days";
  if ((mode != "every" && mode != "off" && mode != "launcher" && mode != "install" && !needs_interval) ||
      argc != (needs_interval ? 3 : 2))
    return usage();
  if (needs_interval && !is_count(interval)) {
    std::cerr << "keldara-autostart: N must be a whole number from 0 to 32767\n";
    return kUsage;
  }

  if (mode == "install") return Install(argv);
  // Only the program's own path goes to the host: the words above are not the program's arguments.
  const std::unique_ptr<Program> program =
      OpenProgram("keldara-autostart", host_options_from_environment(1, argv), std::cerr);
  if (!program) return 1;
  if (mode == "launcher") return WriteLauncher(*program);
  if (const std::string problem = unusable_install_folder(*program->host); !problem.empty()) {
    std::cerr << "keldara-autostart: " << problem
              << ".\nInstall the program into another folder; nothing was "
                 "changed.\n";
    return kNothingChanged;
  }
  Context& ctx = program->ctx;
  FrmMain& form = program->form;

  // The whole command, from reading the settings to the login entry, is one change to other
  // programs that change the schedule: none of them reads the settings in between.
  RegistryStore& store = program->registry.store();
  RegistryStore::Lock lock(store);
  if (!lock.status().ok()) {
    std::cerr << "keldara-autostart: " << lock.status().error().source() << ": "
              << lock.status().error().description() << "\nNothing was changed.\n";
    return kNothingChanged;
  }

  if (ctx.host.stamp(ApplicationProfile(ctx)).ok()) {
    Form_Load(ctx);
  } else {
    // A fresh install has no settings yet. Loading a missing file would clear every setting
    // and save an empty keep count, which refuses every backup; start from the window's own
    // initial values instead (all system files, three sets, C:\Backup).
    ctx.CurrentSettingsFile = ApplicationProfile(ctx);
    form.txtSettingsFile.set_text(ctx.CurrentSettingsFile);
  }
  form.cfrAuto.set_value(mode == "off" ? 0 : 1);
  if (mode == "every") form.optEvery.set_value(true);
  if (mode == "starts") {
    form.optStartup.set_value(true);
    form.txtIntStart.set_text(interval);
  }
  if (mode == "days") {
    form.optDay.set_value(true);
    form.txtIntDay.set_text(interval);
  }

  const AutostartUpdate update = SaveSettingsAndAutostart(ctx);
  if (update.outcome != AutostartUpdate::Outcome::kDone) {
    std::cerr << "keldara-autostart: " << update.message();
    return ExitStatus(update.outcome);
  }
  std::cout << "Settings saved to " << ctx.CurrentSettingsFile << "\n";
  if (mode == "off") {
    std::cout << "Automatic backup switched off; the autostart value is removed.\n";
    return 0;
  }
  std::cout << "Run value HKEY_LOCAL_MACHINE\\" << kRunKey << "\\" << kRunValueName << " = "
            << ctx.host.application_folder() << "\\Keldara.exe /s\n";
  if (const auto entry = login_entry(store, kRunValueName); entry.ok() && !entry.value().file.empty()) {
    std::cout << "Login entry: " << entry.value().file.string() << "\n";
  }
  return 0;
}
