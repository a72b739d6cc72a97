#pragma once
// Context: what every procedure of the program works with — the host, the one window's
// working state, the two components and the dialog port — plus CurrentSettingsFile, the
// path of the settings file in use. There are no globals; one Context lives as long as the
// window.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldara {

class DialogPort;
class FrmMain;
class Host;
class Ini;
class Registry;
struct SavedCopyEvidence;
class CopyObserver;
class PlacedLinks;
class SetRecord;

struct Context {
  Host& host;
  FrmMain& form;
  Ini& ini;
  Registry* registry = nullptr;  // only the window's Exit command uses it
  DialogPort& dialogs;
  // The settings file in use; set by the window's load and by Load/Save settings.
  std::string CurrentSettingsFile;
  // True while a backup run is under way. The window processes its events between the run's
  // steps, so a command could start a second run (or a restore) that would move the sets
  // under the first one; MakeBackups refuses to start while it is set.
  bool backup_run_active = false;
  // Set by a backup run that reuses an old set as its new one: the copy passes then bring the
  // old copies in line on this evidence (Host::bring_in_line) instead of copying afresh.
  const SavedCopyEvidence* bring_in_line = nullptr;
  // Set by a backup run before it looks at any source: the latest moment its set's marker may
  // claim the copies in line from (platform/copy/saved_copy.h). What the run saw while it
  // counted the room, and kept on that look, is then covered by the claim. Now when unset.
  std::optional<std::int64_t> in_line_moment = std::nullopt;
  // Told of every entry a copy puts in place and of attributes a disk would not keep: a backup
  // run records its set with it, a restore gathers what to say at its end. None when null.
  CopyObserver* copy_observer = nullptr;
  // The record of the set a restore works from: the attributes it gives back. None when null.
  const SetRecord* set_record = nullptr;
  // Set by the Restore command while it runs: the restore passes add the target of every
  // checked entry they did not put back (refused, failed, or left out by Abort), so that the
  // command's last message can say so instead of reporting success.
  std::vector<std::string>* not_restored = nullptr;
  // Set by the Restore command when keeping its undo set moved the chosen set (restoring from
  // an undo set moves that set up by one number): the folder the restore passes read from
  // instead of the text of txtRestore. None when null.
  const std::string* restore_from = nullptr;
  // Set while a Restore command runs: the links its items have put in place, which no later
  // item is written through (restore_types.h). None when null.
  PlacedLinks* placed_links = nullptr;
};

}  // namespace keldara
