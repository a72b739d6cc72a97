/*
 * Keeps the Run value under kRunKey in the local-machine registry store in step with the
 * automatic-backup frame cfrAuto, and checks that the login entry derived from the store would
 * start the program with "/s". ApplyAutostartValue writes and checks the value when the frame is
 * checked, reads and removes it when the frame is unchecked, and does nothing for any other state.
 * SaveSettingsAndAutostart holds the store's lock throughout and commits the settings and the
 * profile in one INI batch before it touches the Run value. If switching on fails, it unchecks the
 * frame and writes Mode 0 to the application profile.
 */
#include "start/autostart_value.h"

#include <filesystem>
#include <string>

#include "platform/base/text.h"
#include "platform/freedesktop/run_key_sync.h"
#include "platform/fs/host.h"
#include "platform/registry/environment_strings.h"
#include "platform/registry/registry_store.h"
#include "registry/registry.h"
#include "settings/ini/ini.h"
#include "settings/settings_file.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

// The full path of the value, used only in messages.
std::string run_value_path() {
  return std::string("HKEY_LOCAL_MACHINE\\") + kRunKey + "\\" + kRunValueName;
}

// A failure of the store, as the store tells it, after `what` ("the Run value ... could not be
// written").
Error store_failure(const RegistryStore& store, const std::string& what) {
  const Status failure = store.last_failure();
  // When the store reports no failure of its own, a file-access error naming the store's file
  // stands in for it.
  if (failure.ok()) return Error(error_number::kPathFileAccess, what, store.file().string());
  return Error(failure.error().number(), what + ": " + failure.error().description(),
               failure.error().source());
}

Status WriteRunValue(Context& ctx) {
  Registry& registry = *ctx.registry;
  RegistryStore& store = registry.store();
  const std::string program = ctx.host.application_folder() + "\\Keldara.exe";
  // No quotes around the path: the Run list reads the command as the program registered it.
  const std::string command = program + " /s";
  if (!registry.SetValue(reg::kLocalMachine, kRunKey, kRunValueName, command, 1)) {
    return store_failure(store, "the Run value " + run_value_path() + " could not be written");
  }
  // Two "%" around a name make the value one whose environment references the Run list
  // expands at login (SetValue wrote it so); a folder named so leads somewhere else.
  if (const std::string expanded = expand_environment_strings(command); expanded != command) {
    return Error(
        error_number::kInvalidProcedureCall,
        "the install folder's name holds \"%\" around the name of an environment variable, which the "
        "Run list expands at login: the Run value would start " +
            expanded +
            ". Install the program "
            "into a folder without such a name",
        program);
  }
  const Result<LoginEntry> entry = login_entry(store, kRunValueName);
  if (!entry.ok()) {
    std::string reason = "no login entry starts the Run value: " + entry.error().description();
    // A missing file gets install advice appended to the store's description.
    if (entry.error().number() == error_number::kFileNotFound) {
      reason +=
          ". Install the program with scripts/install, which puts Keldara.exe beside it, into a "
          "folder whose name holds no backslash (a Windows path reads one as a separator)";
    }
    return Error(entry.error().number(), reason, entry.error().source());
  }
  const Result<std::filesystem::path> expected = ctx.host.resolve(program);
  // Both paths are compared after lexical normalisation, and the arguments must be exactly {"/s"}.
  // A program path that cannot be resolved fails as well.
  if (!expected.ok() || entry.value().program.lexically_normal() != expected.value().lexically_normal() ||
      entry.value().arguments != std::vector<std::string>{"/s"}) {
    return Error(
        error_number::kInvalidProcedureCall,
        "the login entry would start " + entry.value().program.string() + " rather than " + program + " /s",
        entry.value().file.empty() ? run_value_path() : entry.value().file.string());
  }
  return Status::success();
}

Status RemoveRunValue(Context& ctx) {
  Registry& registry = *ctx.registry;
  RegistryStore& store = registry.store();
  // A missing value reads as the empty-string default.
  const Variant stored = registry.GetValue(reg::kLocalMachine, kRunKey, kRunValueName, 1, std::string());
  if (!store.last_failure().ok()) {
    return store_failure(
        store, "the Run value " + run_value_path() + " could not be read, so it may still be there");
  }
  const auto* text = std::get_if<std::string>(&stored);
  // Only a non-empty text value is deleted, so an absent value goes straight on to the sync.
  if (text != nullptr && !text->empty() &&
      !registry.DeleteValue(reg::kLocalMachine, kRunKey, kRunValueName)) {
    return store_failure(store, "the Run value " + run_value_path() + " could not be removed");
  }
  // The sync runs in every case that gets this far, including when there was nothing to delete.
  if (Status synced = sync_autostart(store); !synced.ok()) {
    return Error(synced.error().number(),
                 "the login entry could not be removed: " + synced.error().description(),
                 synced.error().source());
  }
  return Status::success();
}

}  // namespace

Status ApplyAutostartValue(Context& ctx) {
  if (ctx.form.cfrAuto.value() == 1) return WriteRunValue(ctx);
  if (ctx.form.cfrAuto.value() == 0) return RemoveRunValue(ctx);
  // Any other state of the frame, such as 2, leaves the Run value as it is.
  return Status::success();
}

void UpdateAutostartValue(Context& ctx) {
  (void)ApplyAutostartValue(ctx);
}

std::string AutostartUpdate::message() const {
  std::string out;
  // Each problem gives one line of "source: description", and then the outcome adds its own
  // sentence; kDone adds nothing.
  for (const Error& problem : problems) out += problem.source() + ": " + problem.description() + "\n";
  switch (outcome) {
    case Outcome::kDone:
      break;
    case Outcome::kNothingChanged:
      out += "Nothing was changed: the settings and the Run value are as they were.\n";
      break;
    case Outcome::kSwitchedOff:
      out += "The automatic backup is switched off (Mode 0 in the application profile).\n";
      break;
    case Outcome::kLeftOn:
      out +=
          "The automatic backup could not be switched off either: the settings still ask for it, but no "
          "login run starts it.\n";
      break;
  }
  return out;
}

AutostartUpdate SaveSettingsAndAutostart(Context& ctx) {
  using Outcome = AutostartUpdate::Outcome;
  // The lock lasts until the function returns, so the INI commit and the registry changes happen
  // under it.
  RegistryStore::Lock lock(ctx.registry->store());
  if (!lock.status().ok()) return {Outcome::kNothingChanged, {lock.status().error()}};
  {
    // The batch is scoped so that it commits before the Run value changes; a failed commit returns
    // with the registry untouched.
    Ini::Batch batch(ctx.ini);
    SaveSettings(ctx);
    Form_QueryUnload(ctx);
    if (Status saved = batch.Commit(); !saved.ok()) {
      const Error& error = saved.error();
      return {
          Outcome::kNothingChanged,
          {Error(error.number(), "the settings could not be saved: " + error.description(), error.source())}};
    }
  }
  Status run = ApplyAutostartValue(ctx);
  // A default-built result with no problems.
  if (run.ok()) return {};
  AutostartUpdate result{Outcome::kSwitchedOff, {run.error()}};
  // Only a failed switch-on is undone; a failed removal is reported as it stands.
  if (ctx.form.cfrAuto.value() == 1) {
    // The schedule must not wait for a login run that will not come. A value written before
    // its entry failed starts nothing useful; it goes too (a store that failed fails this too).
    (void)ctx.registry->DeleteValue(reg::kLocalMachine, kRunKey, kRunValueName);
    ctx.form.cfrAuto.set_value(0);
    Ini::Batch batch(ctx.ini);
    // Mode is always written to the application profile, whichever settings file is current.
    ctx.ini.SetKeyString(ApplicationProfile(ctx), "Startup", "Mode", signed_number_text(0));
    if (Status off = batch.Commit(); !off.ok()) {
      // Both steps failed, so the settings still ask for the backup.
      result.outcome = Outcome::kLeftOn;
      result.problems.push_back(off.error());
    }
  }
  return result;
}

}  // namespace keldara
