#include "settings/settings_file.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backup/system_files.h"
#include "platform/base/text.h"
#include "platform/fs/host.h"
#include "settings/ini/ini.h"
#include "settings/profile_numbers.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

constexpr std::string_view kStartup = "Startup";

// Loading and saving never stop and never report: a step whose operation fails is skipped and
// the next one runs, so one bad value in a hand-edited file cannot cost the user the rest of
// the settings. That holds for running out of memory too: an exception leaving SaveSettings
// half-way would end its batch and write a list section without its Count, which the next
// load would read as no list at all.
template <class Fn>
void Step(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception&) {
  }
}

// The keys of one of the two lists of the settings file.
struct ListKeys {
  std::string_view section;  // "Files"
  std::string_view entry;    // "File" followed by the index in signed-number form
  std::string_view mark;     // "chkFile" followed by the index
};
constexpr ListKeys kFileKeys{"Files", "File", "chkFile"};
constexpr ListKeys kFolderKeys{"Folders", "Folder", "chkFolder"};

// Indexes past this one do not fit the 16-bit counters of the file format; see LoadList.
constexpr int kLast16BitIndex = 32767;

std::string indexed_key(std::string_view prefix, int index) {
  std::string key(prefix);
  key += signed_number_text(index);
  return key;
}

// True when a stored count is a number at all. GetKeyInt reads a missing key, an empty value
// and a word alike as 0, which is also the count of a one-entry list; only a value that begins
// with a number may stand for one.
bool HoldsNumber(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  return !text.empty() && text.front() >= '0' && text.front() <= '9';
}

// Adds the stored entries of one list to `list`. The file holds the number of entries minus
// one, so a Count of 0 is one entry and -1 is none; a missing Count adds nothing.
//
// A Count larger than what is stored adds an empty, unchecked entry for each missing index:
// that keeps a list with a hole in it (a hand-edited file) at its stored positions. The 16-bit
// counter of the format bounds that work to 32,768 entries. A Count beyond it cannot come from
// a 16-bit writer; this program's lists have no such bound, so to read a long list it saved
// back whole while never letting a mistyped Count run away, indexes past 32,767 are read only
// while they hold an entry or a mark.
//
// The mark of entry i goes to the item at position i of the sorted list, counted right after
// the entry is added. For a file in the list's sorted order, as SaveList writes it, loaded into
// an empty list, that is the entry itself. A file written by hand in another order would have
// its marks land on other entries, checking for backup what the user left unchecked; there
// each mark goes with its own entry.
void LoadList(Context& ctx, const std::string& file, const ListKeys& keys, CheckList& list) {
  if (!HoldsNumber(ctx.ini.GetKeyStr(file, keys.section, "Count"))) return;
  const std::int32_t count = ctx.ini.GetKeyInt(file, keys.section, "Count");
  struct Stored {
    std::string text;
    bool checked;
  };
  std::vector<Stored> stored;
  bool sorted = true;
  std::string last_key;
  for (std::int64_t i = 0; i <= count; ++i) {
    const int index = static_cast<int>(i);
    std::string text = ctx.ini.GetKeyStr(file, keys.section, indexed_key(keys.entry, index));
    const std::string mark = ctx.ini.GetKeyStr(file, keys.section, indexed_key(keys.mark, index));
    if (index > kLast16BitIndex && text.empty() && mark.empty()) break;
    std::string key = fold_case(text);
    if (i > 0 && key < last_key) sorted = false;
    last_key = std::move(key);
    // Only the exact word counts: "true" leaves the entry unchecked.
    stored.push_back({std::move(text), mark == "True"});
  }
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const int added = list.add_item(std::move(stored[i].text));
    list.set_selected(sorted ? static_cast<int>(i) : added, stored[i].checked);
  }
}

// Writes one list after deleting its section, so no key of an earlier, longer list survives.
// Each entry becomes the current item in turn, as the engine walks lists.
void SaveList(Context& ctx, const std::string& file, const ListKeys& keys, CheckList& list) {
  Step([&] { ctx.ini.DeleteSection(file, keys.section); });
  const int entries = list.list_count();
  for (int i = 0; i < entries; ++i) {
    Step([&] {
      list.set_list_index(i);
      ctx.ini.SetKeyString(file, keys.section, indexed_key(keys.entry, i), list.text());
      ctx.ini.SetKeyString(file, keys.section, indexed_key(keys.mark, i),
                           list.selected(i) ? "True" : "False");
    });
  }
  Step([&] { ctx.ini.SetKeyString(file, keys.section, "Count", signed_number_text(entries - 1)); });
}

// The schedule mode the option group and the frame stand for: 0 none, 1 every start,
// 2 every N starts, 3 every N days.
int ScheduleMode(const FrmMain& form) {
  if (form.cfrAuto.value() != 1) return 0;
  int mode = 0;
  if (form.optEvery.value()) mode = 1;
  if (form.optStartup.value()) mode = 2;
  if (form.optDay.value()) mode = 3;
  return mode;
}

}  // namespace

std::string ApplicationProfile(Context& ctx) {
  return ctx.host.application_folder() + "\\Backup.ini";
}

void Form_Load(Context& ctx) {
  const std::string profile = ApplicationProfile(ctx);
  // The settings file's name and the settings from one look at the profile, which is most
  // often the settings file too: a start looks at it once instead of twice.
  Ini::Batch lookups(ctx.ini);
  Step([&] { ctx.CurrentSettingsFile = ctx.ini.GetKeyStr(profile, kStartup, "SettingsFile"); });
  // The default settings file is the application profile itself.
  if (ctx.CurrentSettingsFile.empty()) ctx.CurrentSettingsFile = profile;
  ctx.form.txtSettingsFile.set_text(ctx.CurrentSettingsFile);
  LoadSettings(ctx);
}

void Form_QueryUnload(Context& ctx) {
  // Recorded at every unload, whether or not anything was saved there: the next start loads
  // from the path in the box.
  Step([&] {
    ctx.ini.SetKeyString(ApplicationProfile(ctx), kStartup, "SettingsFile", ctx.form.txtSettingsFile.text());
  });
}

void LoadSettings(Context& ctx) {
  FrmMain& form = ctx.form;
  const std::string file = ctx.CurrentSettingsFile;
  // The load is one operation on the two files: a batch lets the INI component serve its many
  // reads (two per list entry) from one look at each file.
  Ini::Batch batch(ctx.ini);

  for (const SystemFile& system_file : kSystemFiles) {
    // A state other than 0, 1 and 2 is refused by the box, which keeps its state.
    Step(
        [&] { (form.*system_file.check_box).set_value(ctx.ini.GetKeyInt(file, "System", system_file.key)); });
  }

  Step([&] { LoadList(ctx, file, kFileKeys, form.lstFiles); });
  Step([&] { LoadList(ctx, file, kFolderKeys, form.lstFolders); });

  Step([&] { form.txtKeep.set_text(ctx.ini.GetKeyStr(file, kStartup, "Keep")); });
  Step([&] { form.txtDestination.set_text(ctx.ini.GetKeyStr(file, kStartup, "Destination")); });
  Step([&] { form.Left = ctx.ini.GetKeyInt(file, kStartup, "PositionX"); });
  Step([&] { form.Top = ctx.ini.GetKeyInt(file, kStartup, "PositionY"); });
  Step(
      [&] { form.chkRestoreSysFiles.set_value(ctx.ini.GetKeyInt(file, kStartup, "RestoreSysFilesdialog")); });

  // The schedule always comes from the application profile, whichever settings file is in
  // use, so loading another settings file keeps the schedule.
  Step([&] {
    const std::string profile = ApplicationProfile(ctx);
    const std::int32_t mode = ctx.ini.GetKeyInt(profile, kStartup, "Mode");
    const std::string interval = ctx.ini.GetKeyStr(profile, kStartup, "Interval");
    if (mode == 0) {
      // The option buttons and interval boxes keep what they hold; the frame greys them.
      form.cfrAuto.set_value(0);
      return;
    }
    form.cfrAuto.set_value(1);
    switch (mode) {
      case 1:
        form.optEvery.set_value(true);
        break;
      case 2:
        form.optStartup.set_value(true);
        form.txtIntStart.set_text(interval);
        break;
      case 3:
        form.optDay.set_value(true);
        form.txtIntDay.set_text(interval);
        break;
      default:
        // A mode this program does not know switches the frame on and changes nothing else.
        break;
    }
  });
}

void SaveSettings(Context& ctx) {
  FrmMain& form = ctx.form;
  const std::string file = ctx.CurrentSettingsFile;
  const std::string profile = ApplicationProfile(ctx);
  // One batch for the whole save: each file is written once, whole and atomically, at the end,
  // so a crash or a full disk mid-save leaves the previous settings rather than half a list.
  Ini::Batch batch(ctx.ini);

  for (const SystemFile& system_file : kSystemFiles) {
    Step([&] {
      ctx.ini.SetKeyString(file, "System", system_file.key,
                           std::to_string((form.*system_file.check_box).value()));
    });
  }

  SaveList(ctx, file, kFileKeys, form.lstFiles);
  SaveList(ctx, file, kFolderKeys, form.lstFolders);

  Step([&] { ctx.ini.SetKeyString(file, kStartup, "Keep", form.txtKeep.text()); });
  Step([&] { ctx.ini.SetKeyString(file, kStartup, "Destination", form.txtDestination.text()); });
  Step([&] { ctx.ini.SetKeyString(file, kStartup, "PositionX", signed_number_text(form.Left)); });
  Step([&] { ctx.ini.SetKeyString(file, kStartup, "PositionY", signed_number_text(form.Top)); });
  Step([&] {
    ctx.ini.SetKeyString(file, kStartup, "RestoreSysFilesdialog",
                         signed_number_text(form.chkRestoreSysFiles.value()));
  });

  const int mode = ScheduleMode(form);
  Step([&] { ctx.ini.SetKeyString(profile, kStartup, "Mode", signed_number_text(mode)); });
  // Modes 0 and 1 leave Interval alone, so switching the schedule off and on again brings the
  // old interval back.
  if (mode == 2) Step([&] { ctx.ini.SetKeyString(profile, kStartup, "Interval", form.txtIntStart.text()); });
  if (mode == 3) Step([&] { ctx.ini.SetKeyString(profile, kStartup, "Interval", form.txtIntDay.text()); });

  // Copies for readers of the profile alone. Where the profile is the settings file these
  // write the same values again, and RestoreSysFilesdialog ends up in its plain form; both
  // forms read back as the same number.
  Step([&] { ctx.ini.SetKeyString(profile, kStartup, "Destination", form.txtDestination.text()); });
  Step([&] { ctx.ini.SetKeyString(profile, kStartup, "PositionX", signed_number_text(form.Left)); });
  Step([&] { ctx.ini.SetKeyString(profile, kStartup, "PositionY", signed_number_text(form.Top)); });
  Step([&] {
    ctx.ini.SetKeyString(profile, kStartup, "RestoreSysFilesdialog",
                         std::to_string(form.chkRestoreSysFiles.value()));
  });
}

}  // namespace keldara
