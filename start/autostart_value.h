#pragma once
// The autostart value: what the window's Exit command does with the registry after saving the
// settings. With the automatic backup switched on (cfrAuto checked) it writes the Run value
// "Keldara" = A + "\Keldara.exe /s"; switched off, it deletes the value when one is there.
//
// Both the window's Exit and keldara-autostart go through SaveSettingsAndAutostart, which tells
// the truth about what took: a schedule that is switched on always has a Run value whose login
// entry starts this program, and the schedule and the value change together, under the
// registry store's lock, so two programs doing it at once end in one of their two states.

#include <string>
#include <vector>

#include "platform/base/result.h"
#include "ui/form/context.h"

namespace keldara {

inline constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char kRunValueName[] = "Keldara";

// Writes or removes the Run value as cfrAuto says (a greyed frame changes nothing), through
// the Registry component as Exit does, and checks what it came to: with the frame checked,
// that the desktop's login entry of the value starts this program with "/s"; unchecked, that no
// value and no entry are left. Fails with the reason, naming the file or the value. REQUIRES:
// ctx.registry.
Status ApplyAutostartValue(Context& ctx);

// The same, not looking at what it came to, as Exit does to the letter. Callers that can tell
// the user use SaveSettingsAndAutostart instead.
void UpdateAutostartValue(Context& ctx);

// How SaveSettingsAndAutostart ended.
struct AutostartUpdate {
  enum class Outcome {
    kDone,            // settings saved; Run value and login entry as cfrAuto says
    kNothingChanged,  // the settings could not be saved (or the store's lock not taken);
                      // the files and the Run value are as they were
    kSwitchedOff,     // settings saved, but the Run value could not be written or removed, or
                      // its login entry made: the schedule is saved switched off (Mode 0), a
                      // value just written is removed again, and cfrAuto is cleared
    kLeftOn,          // as kSwitchedOff, but Mode 0 could not be saved either
  };
  Outcome outcome = Outcome::kDone;
  std::vector<Error> problems;  // what went wrong, the cause first

  // What to tell the user: one line per problem and what the program did about it ("" when done).
  std::string message() const;
};

// What Exit writes, as one change: SaveSettings, the settings file's path that the unload
// records (SettingsFile, written here as well so that a path the file cannot hold is found
// before anything else changes), then ApplyAutostartValue. REQUIRES: ctx.registry.
AutostartUpdate SaveSettingsAndAutostart(Context& ctx);

}  // namespace keldara
