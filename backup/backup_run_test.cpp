/*
 * Tests for the backup run, driven through RunBackup, MakeBackups and CreateBackupFolders on the
 * engine fixture's simulated disk (tp), form, ini file and scripted dialogs. BackupRunTest clears
 * the system-file boxes and checks the rotation, the refusals (keep count, busy lock, no room, a
 * set that cannot be made or moved) and what each leaves on disk. CompleteRunTest starts from
 * three old sets plus the system files, one listed file and one listed folder, and checks the
 * filled set. It also checks when the incomplete marker stays and how failures, Abort answers and
 * the error policy change the outcome. Each case reads the results back through the real folders
 * under tp.host_path.
 */
#include "backup/backup_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "backup/backup_sets.h"
#include "backup/backup_test_support.h"
#include "backup/system_files.h"
#include "platform/fs/host_wrapper.h"
#include "tests/support/engine_fixture.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;

// The exact text of the single Error box shown when txtKeep holds no whole number; the refusal
// test compares it character for character.
constexpr const char* kKeepCountMessage =
    "The textbox with the number of backups to be kept does not contain a number. Please go to the 'Options' "
    "tab and "
    "correct this problem. Backups will not be made.";

// Its cases share the fixture's ctx and dialogs unless they build their own Context on a wrapping
// Host, as the busy, no-room and unreadable cases do.
class BackupRunTest : public test_support::EngineFixture {
 protected:
  // CompleteRunTest does not clear these boxes, so its runs also fill SysFiles.
  BackupRunTest() {
    // The rotation tests look at the sets only.
    for (CheckBox* box : form.system_file_boxes()) box->set_value(0);
  }

  // Makes set `number` under C:\Backup holding a marker file with the number it was made as.
  void make_set(const std::string& name, const std::string& marker) {
    // tp.write makes the missing folders on the way, so this one call creates both the set folder
    // and its marker.
    tp.write("C:\\Backup\\" + name + "\\marker.txt", marker);
  }

  // Every folder under C:\Backup with its marker ("" for a set made by the run).
  std::map<std::string, std::string> sets() const {
    // A std::map keyed by folder name, so comparing it with an expected map ignores the order the
    // directory listing gives.
    std::map<std::string, std::string> found;
    // Working folders such as kRetiredSetFolder or kNewSetFolder are listed too, so a test that
    // compares the whole map also proves none was left behind.
    for (const auto& entry : fs::directory_iterator(tp.host_path("C:\\Backup"))) {
      const fs::path marker = entry.path() / "marker.txt";
      found[entry.path().filename().string()] =
          fs::exists(marker) ? tp.read("C:\\Backup\\" + entry.path().filename().string() + "\\marker.txt")
                             : "";
    }
    return found;
  }

  // A set the run made, complete: its three folders, no old marker, no incomplete marker.
  bool is_fresh_set(const std::string& set) const {
    for (const char* sub : {"SysFiles", "CustomFiles", "CustomFolders"}) {
      if (!fs::is_directory(tp.host_path(set + "\\" + sub))) return false;
    }
    // marker.txt absent shows the folder is not an old set moved or kept in place; the
    // incomplete-marker check is the complete flag the run clears last.
    return !fs::exists(tp.host_path(set + "\\marker.txt")) &&
           !fs::exists(tp.host_path(set + "\\" + std::string(kIncompleteMarker)));
  }

  // Leaves an empty kIncompleteMarker file in the set, as a run that never finished its set leaves
  // it.
  void mark_incomplete(const std::string& name) {
    tp.write("C:\\Backup\\" + name + "\\" + std::string(kIncompleteMarker), "");
  }
};

// Each row gives the keep text, the sets there before the run and every folder after it, with each
// old set named by its marker.
TEST_F(BackupRunTest, RotationTable) {
  using Sets = std::map<std::string, std::string>;
  struct Case {
    const char* keep;
    std::vector<int> existing;
    Sets after;  // "" marks the set the run made
  };
  // For example keep "3" with sets 1, 2, 3: set 3 is let go, 2 moves to 3, 1 moves to 2 and the
  // new set takes "Backup 1". Keep "0" and "-5" act like "1": set 1 goes, and sets above the count
  // stay. "1e2" reads as 100, so sets 1 and 2 both move up. In the "99999" row, the move stops at
  // the gap at 4, so 99998 and 99999 stay put.
  const Case cases[] = {
      {"3", {1, 2, 3}, {{"Backup 1", ""}, {"Backup 2", "1"}, {"Backup 3", "2"}}},
      {"3", {1, 2}, {{"Backup 1", ""}, {"Backup 2", "1"}, {"Backup 3", "2"}}},
      {"1", {1, 2}, {{"Backup 1", ""}, {"Backup 2", "2"}}},
      {"0", {1}, {{"Backup 1", ""}}},
      {"-5", {1, 2}, {{"Backup 1", ""}, {"Backup 2", "2"}}},
      // Lowered from 5: the sets above the new count stay as they are.
      {"3",
       {1, 2, 3, 4, 5},
       {{"Backup 1", ""}, {"Backup 2", "1"}, {"Backup 3", "2"}, {"Backup 4", "4"}, {"Backup 5", "5"}}},
      // The count is its number, however it is written.
      {" 3 ", {1, 2, 3}, {{"Backup 1", ""}, {"Backup 2", "1"}, {"Backup 3", "2"}}},
      {"03", {1, 2, 3}, {{"Backup 1", ""}, {"Backup 2", "1"}, {"Backup 3", "2"}}},
      {"+3", {1, 2, 3}, {{"Backup 1", ""}, {"Backup 2", "1"}, {"Backup 3", "2"}}},
      {"3.0", {1, 2, 3}, {{"Backup 1", ""}, {"Backup 2", "1"}, {"Backup 3", "2"}}},
      {"1e2", {1, 2}, {{"Backup 1", ""}, {"Backup 2", "1"}, {"Backup 3", "2"}}},
      // A gap (a rotation killed between two renames, a set deleted by hand) is filled, and
      // no set is deleted while there is one.
      {"3", {1, 3}, {{"Backup 1", ""}, {"Backup 2", "1"}, {"Backup 3", "3"}}},
      {"3", {2, 3}, {{"Backup 1", ""}, {"Backup 2", "2"}, {"Backup 3", "3"}}},
      {"99999",
       {1, 2, 3, 99998, 99999},
       {{"Backup 1", ""},
        {"Backup 2", "1"},
        {"Backup 3", "2"},
        {"Backup 4", "3"},
        {"Backup 99998", "99998"},
        {"Backup 99999", "99999"}}},
      {"1e9", {1, 7}, {{"Backup 1", ""}, {"Backup 2", "1"}, {"Backup 7", "7"}}},
  };
  // The destination is wiped for every row so no row sees the sets an earlier row left.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("keep \"") + c.keep + "\"");
    fs::remove_all(tp.host_path("C:\\Backup"));
    for (const int number : c.existing) make_set("Backup " + std::to_string(number), std::to_string(number));
    form.txtDestination.set_text("C:\\Backup");
    form.txtKeep.set_text(c.keep);

    // With no listed items and the system boxes cleared, every row must end complete with no box
    // at all.
    EXPECT_EQ(RunBackup(ctx, false).outcome, BackupOutcome::kComplete);

    EXPECT_EQ(sets(), c.after);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(is_fresh_set("C:\\Backup\\Backup 1"));
  }
}

// An incomplete "Backup 1" is replaced in place rather than moved up, so with keep "3" or "1" sets
// 2 and 3 keep their names and contents.
TEST_F(BackupRunTest, AnIncompleteSetIsReplacedAndCostsNoCompleteSet) {
  form.txtDestination.set_text("C:\\Backup");
  for (const char* keep : {"3", "1"}) {
    SCOPED_TRACE(keep);
    fs::remove_all(tp.host_path("C:\\Backup"));
    for (const int number : {1, 2, 3}) make_set("Backup " + std::to_string(number), std::to_string(number));
    mark_incomplete("Backup 1");
    EXPECT_FALSE(IsSetComplete(ctx, "C:\\Backup\\Backup 1"));
    EXPECT_TRUE(IsSetComplete(ctx, "C:\\Backup\\Backup 2\\"));
    // The completeness queries accept a closing backslash and a different letter case; a path that
    // is only a prefix of a set's name gets no note.
    EXPECT_EQ(SetCompletenessNote(ctx, "c:\\backup\\backup 1\\"), kIncompleteSetNote);
    EXPECT_EQ(SetCompletenessNote(ctx, "C:\\Backup\\Backup 2"), "");
    EXPECT_EQ(SetCompletenessNote(ctx, "C:\\Backup\\Backu"), "");
    form.txtKeep.set_text(keep);

    EXPECT_EQ(RunBackup(ctx, false).outcome, BackupOutcome::kComplete);

    EXPECT_EQ(sets(),
              (std::map<std::string, std::string>{{"Backup 1", ""}, {"Backup 2", "2"}, {"Backup 3", "3"}}));
    EXPECT_TRUE(is_fresh_set("C:\\Backup\\Backup 1"));
    EXPECT_TRUE(IsSetComplete(ctx, "C:\\Backup\\Backup 1"));
  }
}

// Both working folders are expected to be gone afterwards, and the set held in kRetiredSetFolder
// is not brought back as "Backup 3".
TEST_F(BackupRunTest, WorkingFoldersOfAKilledRunAreCleanedUp) {
  // A run killed while it retired Backup 3 and before it moved the others up, after it had
  // also left a new set half-made.
  make_set("Backup 1", "1");
  make_set("Backup 2", "2");
  make_set(std::string(kRetiredSetFolder), "3");
  make_set(std::string(kNewSetFolder), "");
  form.txtDestination.set_text("C:\\Backup");

  EXPECT_EQ(RunBackup(ctx, false).outcome, BackupOutcome::kComplete);

  EXPECT_EQ(sets(),
            (std::map<std::string, std::string>{{"Backup 1", ""}, {"Backup 2", "1"}, {"Backup 3", "2"}}));
}

// Empty, blank and fractional texts are all refused, while "3.0" in the rotation table is accepted
// as three.
TEST_F(BackupRunTest, AKeepCountThatIsNoWholeNumberRefusesTheRun) {
  for (const char* keep : {"abc", "", "  ", "2.5", "3.5", "0.5"}) {
    SCOPED_TRACE(std::string("keep \"") + keep + "\"");
    fs::remove_all(tp.host_path("C:\\Backup"));
    for (const int number : {1, 2, 3}) make_set("Backup " + std::to_string(number), std::to_string(number));
    ScriptedDialogs boxes;
    // A fresh ScriptedDialogs per case so exactly one box is counted for each keep text.
    Context run{tp.host(), form, ini, nullptr, boxes, {}};
    form.txtDestination.set_text("C:\\Backup");
    form.txtKeep.set_text(keep);

    EXPECT_FALSE(MakeBackups(run, true));

    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, kKeepCountMessage);
    EXPECT_EQ(boxes.boxes[0].title, "Error");
    EXPECT_EQ(boxes.boxes[0].icon, Icon::kError);
    EXPECT_EQ(boxes.boxes[0].buttons, Buttons::kOk);
    EXPECT_EQ(sets(),
              (std::map<std::string, std::string>{{"Backup 1", "1"}, {"Backup 2", "2"}, {"Backup 3", "3"}}));
    // Nothing is rotated, no set folder is made, txtDestination keeps its text without a closing
    // backslash, and no events are processed: the keep check runs before any of that.
    EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 1\\SysFiles"));
    EXPECT_EQ(form.txtDestination.text(), "C:\\Backup");
    EXPECT_EQ(boxes.events_processed, 0);
  }
}

// Both spellings must rotate the same way, and the text box ends with exactly one closing
// backslash either way.
TEST_F(BackupRunTest, TheDestinationWithOrWithoutClosingBackslashLeadsToTheSameSets) {
  for (const char* destination : {"C:\\Backup", "C:\\Backup\\"}) {
    SCOPED_TRACE(destination);
    fs::remove_all(tp.host_path("C:\\Backup"));
    make_set("Backup 1", "1");
    form.txtDestination.set_text(destination);
    EXPECT_TRUE(MakeBackups(ctx, false));
    EXPECT_EQ(sets(), (std::map<std::string, std::string>{{"Backup 1", ""}, {"Backup 2", "1"}}));
    EXPECT_EQ(form.txtDestination.text(), "C:\\Backup\\");
  }
}

// The first call has room and an empty destination, so it returns the path without a closing
// backslash and leaves the set marked incomplete.
TEST_F(BackupRunTest, CreateBackupFoldersMakesAMarkedSetOrNone) {
  form.txtDestination.set_text("C:\\Backup");
  EXPECT_EQ(CreateBackupFolders(ctx), "C:\\Backup\\Backup 1");
  for (const char* sub : {"SysFiles", "CustomFiles", "CustomFolders"}) {
    EXPECT_TRUE(fs::is_directory(tp.host_path(std::string("C:\\Backup\\Backup 1\\") + sub)));
  }
  EXPECT_FALSE(IsSetComplete(ctx, "C:\\Backup\\Backup 1"));
  EXPECT_EQ(sets(), (std::map<std::string, std::string>{{"Backup 1", ""}}));

  // A "Backup 1" that is there already is never written into.
  const struct {
    const char* destination;
    int number;
  } cases[] = {{"C:\\Backup", 58}, {"C:\\Missing\\Backup", 76}, {"Q:\\Backup", 76}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    form.txtDestination.set_text(c.destination);
    try {
      CreateBackupFolders(ctx);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.number(), c.number);
    }
    // The closing backslash is appended to txtDestination even when the call then throws.
    EXPECT_EQ(form.txtDestination.text(), std::string(c.destination) + "\\");
  }
  // Only one missing level is made per folder, so the missing parent C:\Missing is never created
  // and the throw follows.
  EXPECT_FALSE(tp.exists("C:\\Missing"));
  EXPECT_EQ(sets(), (std::map<std::string, std::string>{{"Backup 1", ""}}));
  EXPECT_TRUE(dialogs.boxes.empty());
}

// Msdos.sys is checked and present, so any attempted copy would show up in shell_errors; the empty
// list proves nothing was copied.
TEST_F(BackupRunTest, ARunThatCannotMakeItsSetSaysSoAndCopiesNothing) {
  form.chkMsdos.set_value(1);
  tp.write("C:\\Msdos.sys", "msdos");
  const struct {
    const char* destination;
    std::string text;
  } cases[] = {
      {"C:\\Missing\\Backup",
       "The new backup set C:\\Missing\\Backup\\Backup 1 cannot be made (error 76: Path not found). Backups "
       "will not be made."},
      {"Q:\\Backup",
       "The new backup set Q:\\Backup\\Backup 1 cannot be made (error 76: Path not found). Backups will not "
       "be "
       "made."},
  };
  // The box text quotes the set path, the error number and its text; in both cases the
  // destination's own creation fails because its parent is missing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    ScriptedDialogs boxes;
    Context run{tp.host(), form, ini, nullptr, boxes, {}};
    form.txtDestination.set_text(c.destination);

    const BackupReport report = RunBackup(run, true);

    EXPECT_EQ(report.outcome, BackupOutcome::kNoNewSet);
    EXPECT_FALSE(report.made());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, c.text);
    EXPECT_EQ(boxes.boxes[0].icon, Icon::kError);
    EXPECT_TRUE(boxes.shell_errors.empty());
    EXPECT_EQ(form.txtDestination.text(), std::string(c.destination) + "\\");
  }
  EXPECT_FALSE(tp.exists("C:\\Missing"));
}

// Both hosts make the move of "Backup 1" fail with error 70; the run must stop with its message
// rather than fill the set that is still there.
TEST_F(BackupRunTest, ABackup1ThatCannotBeMovedIsNeverWrittenInto) {
  make_set("Backup 1", "1");
  make_set("Backup 2", "2");
  form.chkMsdos.set_value(1);
  tp.write("C:\\Msdos.sys", "msdos");
  // A read-only destination for a user without the right to write there, and a rename that
  // fails on its own.
  test_support::ReadOnlyFolderHost read_only(tp.host(), "C:\\Backup");
  test_support::DestinationHost denied(tp.host());
  denied.fail_rename_of = "C:\\Backup\\Backup 1";
  const struct {
    Host* host;
    std::map<std::string, std::string> after;
  } cases[] = {
      {&read_only, {{"Backup 1", "1"}, {"Backup 2", "2"}}},
      // Backup 2 moved up before the rename of Backup 1 failed; the gap is filled next time.
      {&denied, {{"Backup 1", "1"}, {"Backup 3", "2"}}},
  };
  for (const auto& c : cases) {
    ScriptedDialogs boxes;
    Ini ini_on_it(*c.host);
    Context run{*c.host, form, ini_on_it, nullptr, boxes, {}};

    // MakeBackups reports false because no set was made, although the failure is shown in a box
    // rather than thrown.
    EXPECT_FALSE(MakeBackups(run, true));

    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "The backup set C:\\Backup\\Backup 1 could not be moved out of the way (error 70: Permission "
              "denied). Backups will not be made, so that this set is not overwritten.");
    EXPECT_TRUE(boxes.shell_errors.empty());
    EXPECT_EQ(sets(), c.after);
    EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 1\\SysFiles"));
  }
}

// A set the disk cannot read (an I/O error for its marker and for its folder, as a damaged FAT
// folder gives) is named once, never retired or reused, and moved up past the keep count out of
// the way; the run makes its set, and every readable set stays.
TEST_F(BackupRunTest, ASetTheDiskCannotReadIsNamedAndLeftAlone) {
  // Wraps the host so that "Backup 3" and everything inside it report a device I/O error for
  // attribute and listing calls.
  class Unreadable final : public HostWrapper {
   public:
    using HostWrapper::HostWrapper;
    Result<std::uint32_t> attributes(std::string_view p) const override {
      if (under_set_3(p)) return Error::device_io();
      return HostWrapper::attributes(p);
    }
    Result<std::vector<DirEntry>> list_folder(std::string_view f, ListFilter l) const override {
      if (under_set_3(f)) return Error::device_io();
      return HostWrapper::list_folder(f, l);
    }
    // Any rename ends the fault, since after one the name "Backup 3" may belong to a set that was
    // moved there.
    Status rename(std::string_view a, std::string_view b) override {
      moved = true;  // from now on "Backup 3" names another set
      return HostWrapper::rename(a, b);
    }
    bool moved = false;

   private:
    bool under_set_3(std::string_view p) const {
      // Matches the set folder itself and paths inside it, but not a sibling such as "Backup 30",
      // thanks to the closing backslash in the prefix.
      return !moved && (p == "C:\\Backup\\Backup 3" || p.starts_with("C:\\Backup\\Backup 3\\"));
    }
  };
  for (const int number : {1, 2, 3}) make_set("Backup " + std::to_string(number), std::to_string(number));
  form.txtDestination.set_text("C:\\Backup");
  form.txtKeep.set_text("3");
  Unreadable host(tp.host());
  ScriptedDialogs boxes;
  Ini ini_on_it(host);
  Context run{host, form, ini_on_it, nullptr, boxes, {}};

  // The unreadable set is moved up to "Backup 4", past the keep count of 3, instead of being let
  // go; the run still ends complete, with one warning box.
  EXPECT_EQ(RunBackup(run, false).outcome, BackupOutcome::kComplete);

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].icon, Icon::kWarning);
  EXPECT_THAT(boxes.boxes[0].text,
              ::testing::StartsWith("The backup set C:\\Backup\\Backup 3 cannot be read"));
  EXPECT_EQ(sets(), (std::map<std::string, std::string>{
                        {"Backup 1", ""}, {"Backup 2", "1"}, {"Backup 3", "2"}, {"Backup 4", "3"}}));
  EXPECT_TRUE(is_fresh_set("C:\\Backup\\Backup 1"));
}

// Free space 1 MiB, need 3 MiB of data plus overhead, shown as 3.3 MB against 1.0 MB; the check
// fails before any set is touched.
TEST_F(BackupRunTest, ANewSetThatDoesNotFitChangesNothing) {
  for (const int number : {1, 2, 3}) make_set("Backup " + std::to_string(number), std::to_string(number));
  tp.write("C:\\Data\\big.bin", std::string(3 * 1024 * 1024, 'x'));
  form.lstFolders.set_selected(form.lstFolders.add_item("C:\\Data"), true);
  test_support::DestinationHost small(tp.host());
  Context run{small, form, ini, nullptr, dialogs, {}};
  small.available = 1024 * 1024;

  const BackupReport report = RunBackup(run, false);

  EXPECT_EQ(report.outcome, BackupOutcome::kNoRoom);
  EXPECT_FALSE(report.made());
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  // 3 MiB of data and the set's overhead; 1 MiB free and the few blocks of Backup 3.
  EXPECT_EQ(
      dialogs.boxes[0].text,
      "There is not enough free space in C:\\Backup\\ for a new backup set: it needs 3.3 MB, and 1.0 MB are "
      "free, counting the set it would replace. Backups will not be made; no backup set was changed.");
  EXPECT_EQ(dialogs.boxes[0].icon, Icon::kError);
  EXPECT_EQ(sets(),
            (std::map<std::string, std::string>{{"Backup 1", "1"}, {"Backup 2", "2"}, {"Backup 3", "3"}}));

  // What the retired set frees counts: with it, the new set fits.
  tp.write("C:\\Backup\\Backup 3\\old.bin", std::string(3 * 1024 * 1024, 'y'));
  dialogs.boxes.clear();
  EXPECT_EQ(RunBackup(run, false).outcome, BackupOutcome::kComplete);
  EXPECT_TRUE(dialogs.boxes.empty());
  // The 3 MiB file is copied whole into CustomFolders under its folder's last name.
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFolders\\Data\\big.bin").size(), 3u * 1024 * 1024);
}

// The busy host never grants the lock; the run waits once for kDestinationLockWait and then gives
// up with a warning, changing no set.
TEST_F(BackupRunTest, ABusyDestinationChangesNothing) {
  for (const int number : {1, 2, 3}) make_set("Backup " + std::to_string(number), std::to_string(number));
  test_support::DestinationHost busy(tp.host());
  busy.busy = true;
  Context run{busy, form, ini, nullptr, dialogs, {}};

  const BackupReport report = RunBackup(run, true);

  EXPECT_EQ(report.outcome, BackupOutcome::kBusy);
  // Exactly one wait is recorded, so the run does not retry the lock.
  EXPECT_EQ(busy.waits, std::vector<std::chrono::milliseconds>{kDestinationLockWait});
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(
      dialogs.boxes[0].text,
      "Another backup run is working in C:\\Backup\\ right now. This backup will not be made; no backup set "
      "was changed.");
  EXPECT_EQ(dialogs.boxes[0].icon, Icon::kWarning);
  EXPECT_EQ(sets(),
            (std::map<std::string, std::string>{{"Backup 1", "1"}, {"Backup 2", "2"}, {"Backup 3", "3"}}));
}

// Each events hook tries to take the destination lock with no wait; a lock counts as taken only
// when the result is ok and holds a non-null handle.
TEST_F(BackupRunTest, TheLockIsHeldForTheWholeRun) {
  test_support::DestinationHost host(tp.host());
  Context run{host, form, ini, nullptr, dialogs, {}};
  std::vector<bool> free_during_run;
  dialogs.on_process_events = [&] {
    auto other = tp.host().lock_folder("C:\\Backup", std::chrono::milliseconds(0));
    free_during_run.push_back(other.ok() && other.value() != nullptr);
  };
  EXPECT_EQ(RunBackup(run, false).outcome, BackupOutcome::kComplete);
  // Four hook calls, all unable to get the lock, show it is held through every point where the run
  // processes events.
  EXPECT_EQ(free_during_run, (std::vector<bool>{false, false, false, false}));
  // After the run returns the lock is free again.
  auto after = tp.host().lock_folder("C:\\Backup", std::chrono::milliseconds(0));
  ASSERT_HOST_OK(after);
  EXPECT_NE(after.value(), nullptr);
}

class CompleteRunTest : public test_support::EngineFixture {
 protected:
  // Writes each system file at its source, under C:\WINDOWS when in_windows_folder is set, with
  // its own name as contents so every copy can be checked.
  CompleteRunTest() {
    for (const SystemFile& file : kSystemFiles) {
      tp.write(file.in_windows_folder ? "C:\\WINDOWS" + std::string(file.source) : std::string(file.source),
               std::string(file.name));
    }
    tp.write("C:\\Docs\\Report.doc", "report");
    tp.write("C:\\Data\\Mail\\inbox.txt", "inbox");
    form.lstFiles.set_selected(form.lstFiles.add_item("C:\\Docs\\Report.doc"), true);
    form.lstFolders.set_selected(form.lstFolders.add_item("C:\\Data\\Mail"), true);
    // Three old sets with markers 1, 2, 3 under C:\Backup, the destination the fixture's form
    // names.
    for (const int number : {1, 2, 3}) {
      tp.write("C:\\Backup\\Backup " + std::to_string(number) + "\\marker.txt", std::to_string(number));
    }
  }
};

TEST_F(CompleteRunTest, FillsAFreshSetAfterRotating) {
  // error_policy true and nothing fails, so no throw and a true result.
  EXPECT_TRUE(MakeBackups(ctx, true));

  EXPECT_EQ(tp.read("C:\\Backup\\Backup 2\\marker.txt"), "1");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 3\\marker.txt"), "2");
  EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 4"));
  EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 1\\marker.txt"));
  for (const SystemFile& file : kSystemFiles) {
    // Each system file lands in SysFiles under its backup_name, not its source name.
    EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\SysFiles\\" + std::string(file.backup_name)), file.name);
  }
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFiles\\Report.doc"), "report");
  // info.ini maps each copied name to its source path; its Count line is written with a space
  // before the number.
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFiles\\info.ini"),
            "[Files]\r\nReport.doc=C:\\Docs\\Report.doc\r\nCount= 0\r\n");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFolders\\Mail\\inbox.txt"), "inbox");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFolders\\info.ini"),
            "[Folders]\r\nMail=C:\\Data\\Mail\r\nCount= 0\r\n");
  EXPECT_EQ(form.txtDestination.text(), "C:\\Backup\\");
  // Four event passes in a run, matching the four lock checks of the lock test.
  EXPECT_EQ(dialogs.events_processed, 4);
  EXPECT_TRUE(dialogs.boxes.empty());
  // backup_run_active is cleared again once the run returns.
  EXPECT_FALSE(ctx.backup_run_active);
  EXPECT_TRUE(IsSetComplete(ctx, "C:\\Backup\\Backup 1"));
}

// A named pipe exists as a file but its copy fails, which makes the run incomplete rather than a
// missing-source case.
TEST_F(CompleteRunTest, ASetWithAnItemThatCouldNotBeCopiedStaysIncompleteUntilReplaced) {
  // A pipe is there, but the copy never reads one.
  fs::create_directories(tp.host_path("C:\\Docs"));
  ASSERT_EQ(::mkfifo(tp.host_path("C:\\Docs\\Missing.doc").c_str(), 0600), 0);
  form.lstFiles.set_selected(form.lstFiles.add_item("C:\\Docs\\Missing.doc"), true);

  const BackupReport failed = RunBackup(ctx, true);

  EXPECT_EQ(failed.outcome, BackupOutcome::kIncomplete);
  EXPECT_TRUE(failed.made());
  EXPECT_EQ(failed.failures, 1);
  EXPECT_FALSE(failed.ended_early);
  EXPECT_EQ(failed.set, "C:\\Backup\\Backup 1");
  ASSERT_EQ(dialogs.shell_errors.size(), 1u);
  EXPECT_EQ(dialogs.shell_errors[0].item, "C:\\Docs\\Missing.doc");
  EXPECT_FALSE(IsSetComplete(ctx, "C:\\Backup\\Backup 1"));
  // The failed run still rotated: the old sets moved up as in a complete run.
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 2\\marker.txt"), "1");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 3\\marker.txt"), "2");

  // Fixed: the next run replaces the incomplete set and keeps the complete ones.
  fs::remove(tp.host_path("C:\\Docs\\Missing.doc"));
  tp.write("C:\\Docs\\Missing.doc", "found");
  // The second run replaces the incomplete "Backup 1" instead of moving it up, so the markers in
  // Backup 2 and 3 stay 1 and 2.
  EXPECT_EQ(RunBackup(ctx, true).outcome, BackupOutcome::kComplete);
  EXPECT_TRUE(IsSetComplete(ctx, "C:\\Backup\\Backup 1"));
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFiles\\Missing.doc"), "found");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 2\\marker.txt"), "1");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 3\\marker.txt"), "2");
}

TEST_F(CompleteRunTest, ACheckedItemThatIsNotThereIsShownButLeavesTheSetComplete) {
  // What counts: the checked item itself is not there when its copy starts. Whatever fails in
  // copying something that is there, inside a folder too, leaves the set incomplete.
  struct Case {
    const char* name;
    bool file;  // lstFiles, else lstFolders
    const char* path;
    bool complete;
  } cases[] = {
      {"a listed file that is not there", true, "C:\\Docs\\Gone.doc", true},
      {"a listed folder that is not there", false, "C:\\Data\\Gone", true},
      {"a folder on the way is not there", true, "C:\\NoSuch\\a.txt", true},
      {"its drive is not mapped", true, "Q:\\a.txt", true},
      {"a pipe inside a listed folder", false, "C:\\Data\\Pipes", false},
  };
  // The pipe is made once, before the loop, since its case is the only one that needs it.
  fs::create_directories(tp.host_path("C:\\Data\\Pipes"));
  ASSERT_EQ(::mkfifo((tp.host_path("C:\\Data\\Pipes") / "fifo").c_str(), 0600), 0);
  // Each case runs a whole new backup with the fixture's file, folder and system files plus one
  // extra item, which is removed again at the end of the case.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    CheckList& list = test.file ? form.lstFiles : form.lstFolders;
    const int entry = list.add_item(test.path);
    list.set_selected(entry, true);
    dialogs.shell_errors.clear();

    const BackupReport report = RunBackup(ctx, true);

    EXPECT_EQ(report.outcome, test.complete ? BackupOutcome::kComplete : BackupOutcome::kIncomplete);
    EXPECT_EQ(IsSetComplete(ctx, "C:\\Backup\\Backup 1"), test.complete);
    ASSERT_EQ(dialogs.shell_errors.size(), 1u);
    // source_missing is set exactly for the cases that still end complete, so the dialog tells a
    // missing source from a failed copy.
    EXPECT_EQ(dialogs.shell_errors[0].source_missing, test.complete);
    EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFiles\\Report.doc"), "report");
    list.remove_item(entry);
  }
}

// Answering Abort to the Command.com failure ends the system-file pass: Msdos.bak is there but
// io.bak is not, while the user's files and folders are still copied.
TEST_F(CompleteRunTest, AbortInTheSystemFilePassStillCopiesTheUsersFiles) {
  test_support::FailingCopyHost failing(tp.host());
  failing.fail_copy_of("C:\\Command.com");
  Context run{failing, form, ini, nullptr, dialogs, {}};
  dialogs.answer_next(Answer::kAbort);

  const BackupReport report = RunBackup(run, true);

  // The run went on, but the set lacks what the Abort left out.
  EXPECT_EQ(report.outcome, BackupOutcome::kIncomplete);
  EXPECT_EQ(report.failures, 1);
  // The Abort counts as one failure, so the set keeps its incomplete marker.
  EXPECT_FALSE(IsSetComplete(ctx, "C:\\Backup\\Backup 1"));
  EXPECT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_TRUE(tp.exists("C:\\Backup\\Backup 1\\SysFiles\\Msdos.bak"));
  EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 1\\SysFiles\\io.bak"));
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFiles\\Report.doc"), "report");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFolders\\Mail\\inbox.txt"), "inbox");
}

TEST_F(CompleteRunTest, TheErrorPolicyDecidesAboutAFailureAStepPassesOn) {
  for (const bool policy : {true, false}) {
    SCOPED_TRACE(policy ? "policy true" : "policy false");
    fs::remove_all(tp.host_path("C:\\Backup"));
    test_support::FailingCopyHost failing(tp.host());
    // The failure box itself throws, so the system-file pass cannot handle the failure and passes
    // it to RunBackup.
    failing.fail_copy_of("c:\\Msdos.sys");
    ScriptedDialogs boxes;
    // The failure box itself fails: the pass cannot handle that and passes it on.
    boxes.on_message_box = [](const MessageBox&) { throw Error(error_number::kDeviceIo); };
    Context run{failing, form, ini, nullptr, boxes, {}};

    // With the policy true the error reaches the caller of MakeBackups before the user's files are
    // copied; with false the pass is abandoned, ended_early is set and the next passes still run.
    if (policy) {
      EXPECT_THROW(MakeBackups(run, policy), Error);
      EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 1\\CustomFiles\\Report.doc"));
    } else {
      const BackupReport report = RunBackup(run, policy);
      EXPECT_EQ(report.outcome, BackupOutcome::kIncomplete);
      EXPECT_TRUE(report.ended_early);
      EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFiles\\Report.doc"), "report");
    }
    // Either way the set stays marked: the next run replaces it.
    EXPECT_FALSE(IsSetComplete(run, "C:\\Backup\\Backup 1"));
    // Command.bak is never made in either branch, since the pass stops at the failure before it.
    EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 1\\SysFiles\\Command.bak"));
    // backup_run_active is cleared even when the run ended by a throw.
    EXPECT_FALSE(run.backup_run_active);
  }
}

TEST_F(CompleteRunTest, ASecondRunAskedForDuringARunIsRefused) {
  std::vector<bool> nested;
  // Each event pass asks for a second run, which must return false while the outer run is still
  // going.
  dialogs.on_process_events = [&] { nested.push_back(MakeBackups(ctx, false)); };

  EXPECT_TRUE(MakeBackups(ctx, false));

  EXPECT_EQ(nested, (std::vector<bool>{false, false, false, false}));
  // Rotated once only.
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 2\\marker.txt"), "1");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 3\\marker.txt"), "2");
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFiles\\Report.doc"), "report");
  EXPECT_FALSE(ctx.backup_run_active);

  // Once the run has ended, the next one is made.
  dialogs.on_process_events = nullptr;
  // Once the hook is gone, the next run rotates again, so the oldest kept marker, 1, reaches
  // Backup 3.
  EXPECT_TRUE(MakeBackups(ctx, false));
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 3\\marker.txt"), "1");
}

}  // namespace
}  // namespace keldara
