// The Restore command's details list and its undo set: what the question says a restore would
// change, the set "Before restore 1" that keeps what it replaces, restoring that set as the
// undo, the rotation of the undo sets, backup runs beside them, and a restore killed at every
// step.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "backup/backup_run.h"
#include "backup/backup_sets.h"
#include "platform/fs/host_wrapper.h"
#include "restore/brought_back.h"
#include "restore/restore_lists.h"
#include "restore/restore_plan.h"
#include "restore/restore_test_support.h"
#include "restore/undo_set.h"
#include "settings/ini/ini.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/fault_host.h"
#include "tests/support/windows98_files.h"
#include "ui/commands/form_commands.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using test_support::Node;

class NoWindow final : public WindowActions {
 public:
  void SetFocus(TextBox&) override {}
  void Unload() override {}
};

constexpr char kQuestion[] =
    "If you restore the backup, the currently used files will be deleted and the data added since the backup "
    "will be lost. Really restore?";

// The machine: the ten system files (Msdos.sys hidden, system and read-only), two documents
// and a mail folder, saved once in "Backup 1".
class RestoreUndoTest : public test_support::EngineFixture {
 protected:
  RestoreUndoTest() {
    test_support::write_windows98_files(tp);
    EXPECT_HOST_OK(tp.host().set_attributes("C:\\Msdos.sys",
                                            attribute::kHidden | attribute::kSystem | attribute::kReadOnly));
    test_support::write_file(tp, "C:\\Docs\\Report.doc", "report as saved");
    test_support::write_file(tp, "C:\\Docs\\plan.txt", "plan as saved", attribute::kReadOnly);
    test_support::write_file(tp, "C:\\Docs\\letter.txt", "letter as saved");
    test_support::write_file(tp, "C:\\Data\\Mail\\inbox.txt", "inbox as saved");
    test_support::write_file(tp, "C:\\Data\\Mail\\Old\\2022.txt", "2022 as saved", attribute::kHidden);
    test_support::write_file(tp, "C:\\Data\\Mail\\Old\\2023.txt", "2023 as saved");
    form.txtDestination.set_text("C:\\Backup");
    form.txtKeep.set_text("3");
    for (const char* file : {"C:\\Docs\\Report.doc", "C:\\Docs\\plan.txt", "C:\\Docs\\letter.txt"}) {
      form.lstFiles.set_selected(form.lstFiles.add_item(file), true);
    }
    form.lstFolders.set_selected(form.lstFolders.add_item("C:\\Data\\Mail"), true);
    backup();
  }

  void backup() {
    EXPECT_EQ(RunBackup(ctx, false).outcome, BackupOutcome::kComplete);
    dialogs.boxes.clear();
  }

  // Chooses `set` on the Restore page with every entry it lists checked.
  void choose(const std::string& set, bool system_files = true) {
    form.lstRestoreFiles.clear();
    form.lstRestoreFolders.clear();
    form.txtRestore.set_text(set);
    FillRestoreLists(ctx);
    test_support::check_all(form.lstRestoreFiles);
    test_support::check_all(form.lstRestoreFolders);
    form.chkRestoreSysFiles.set_value(system_files ? 1 : 0);
    dialogs.boxes.clear();
  }

  // The Restore command, answered Yes; returns the question it asked.
  MessageBox restore(const std::string& set, bool system_files = true, FormCommands* through = nullptr) {
    choose(set, system_files);
    dialogs.answer_next(Answer::kYes);
    (through != nullptr ? *through : commands).Command18_Click();
    EXPECT_FALSE(dialogs.boxes.empty());
    return dialogs.boxes.empty() ? MessageBox{} : dialogs.boxes.front();
  }

  // Drive C: as the user sees it, the destination left out.
  std::map<std::string, Node> machine() {
    auto nodes = test_support::snapshot(tp, "C:");
    std::erase_if(nodes, [](const auto& node) { return node.first.starts_with("Backup"); });
    return nodes;
  }

  // Runs the Restore command from `set` once for each host call it makes, killed at that call,
  // every run on the disk as it is now; `check` looks at what the kill left. True when the last
  // run went through.
  bool kill_at_every_step(const std::string& set, const std::function<void(int step)>& check) {
    const fs::path machine_copy = tp.root / "machine";
    fs::remove_all(machine_copy);
    copy_keeping_times(tp.drive_c, machine_copy);
    for (int step = 1; step < 2000; ++step) {
      fs::remove_all(tp.drive_c);
      copy_keeping_times(machine_copy, tp.drive_c);
      test_support::FaultHost faulty(tp.host());
      ScriptedDialogs step_dialogs;
      Context on_faulty{faulty, form, ini, nullptr, step_dialogs, {}};
      FormCommands faulty_commands{on_faulty, window};
      choose(set);
      step_dialogs.answer_next(Answer::kYes);
      faulty.arm(step, test_support::Fault::kCrash);
      try {
        faulty_commands.Command18_Click();
      } catch (const test_support::SimulatedCrash&) {
      }
      check(step);
      if (!faulty.struck()) return true;
    }
    return false;
  }

  // A copy of a tree whose files keep their modification times, which tell an undo what a
  // restore wrote.
  static void copy_keeping_times(const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
      if (entry.is_regular_file() && !entry.is_symlink())
        fs::last_write_time(to / fs::relative(entry.path(), from), entry.last_write_time());
    }
  }

  void set_time(const std::string& path, fs::file_time_type::duration offset) {
    const fs::path host = tp.host_path(path);
    fs::last_write_time(host, fs::last_write_time(host) + offset);
  }

  NoWindow window;
  FormCommands commands{ctx, window};
};

TEST_F(RestoreUndoTest, TheQuestionKeepsItsTextAndListsWhatWouldChangeAsDetails) {
  // Report.doc: edited since (newer, longer); plan.txt: as long, but older; letter.txt:
  // deleted; the system files untouched. In the folder, inbox.txt edited, 2022.txt deleted,
  // 2023.txt untouched.
  tp.write("C:\\Docs\\Report.doc", "report edited after the backup");
  set_time("C:\\Docs\\Report.doc", std::chrono::hours(1));
  fs::permissions(tp.host_path("C:\\Docs\\plan.txt"), fs::perms::owner_write, fs::perm_options::add);
  tp.write("C:\\Docs\\plan.txt", "plan as SAVED");
  set_time("C:\\Docs\\plan.txt", -std::chrono::hours(24));
  fs::remove(tp.host_path("C:\\Docs\\letter.txt"));
  tp.write("C:\\Data\\Mail\\inbox.txt", "inbox edited");
  fs::remove(tp.host_path("C:\\Data\\Mail\\Old\\2022.txt"));

  choose("C:\\Backup\\Backup 1");
  dialogs.answer_next(Answer::kNo);
  commands.Command18_Click();
  ASSERT_GE(dialogs.boxes.size(), 1u);
  const MessageBox& box = dialogs.boxes[0];
  EXPECT_EQ(box.text, kQuestion);
  EXPECT_EQ(box.title, "Restore?");
  EXPECT_EQ(box.icon, Icon::kWarning);
  EXPECT_EQ(box.buttons, Buttons::kYesNo);
  EXPECT_EQ(box.default_button, 0);
  const std::string& details = box.detailed_text;
  for (const char* line : {
           "  C:\\Msdos.sys: unchanged (as saved)\n",
           "  C:\\WINDOWS\\Win.ini: unchanged (as saved)\n",
           "  C:\\Docs\\Report.doc: replaced, changed since the backup\n",
           "  C:\\Docs\\plan.txt: replaced\n",
           "  C:\\Docs\\letter.txt: brought back (missing now)\n",
           "  C:\\Data\\Mail: 1 file replaced (1 changed since the backup), 1 brought back, 1 unchanged\n",
           "    C:\\Data\\Mail\\inbox.txt: replaced, changed since the backup\n",
           "    C:\\Data\\Mail\\Old\\2022.txt: brought back (missing now)\n",
           "In all: 3 files replaced (2 changed since the backup), 2 brought back, 11 unchanged.",
       }) {
    EXPECT_NE(details.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << details;
  }
  // A file as saved is counted, not named.
  EXPECT_EQ(details.find("2023.txt"), std::string::npos) << details;
}

TEST_F(RestoreUndoTest, NothingThatWouldChangeIsSaid) {
  choose("C:\\Backup\\Backup 1");
  dialogs.answer_next(Answer::kNo);
  commands.Command18_Click();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, kQuestion);
  EXPECT_EQ(dialogs.boxes[0].detailed_text,
            "Nothing would change: every file the restore would write is as saved (16 files).");

  form.lstRestoreFiles.clear();
  form.lstRestoreFolders.clear();
  form.chkRestoreSysFiles.set_value(0);
  dialogs.boxes.clear();
  dialogs.answer_next(Answer::kNo);
  commands.Command18_Click();
  EXPECT_EQ(dialogs.boxes.at(0).detailed_text,
            "Nothing would change: the backup set holds no saved copy of what is chosen.");
}

// A host on whose disks files cannot be linked, as on FAT: the undo set copies.
class NoLinks final : public HostWrapper {
 public:
  using HostWrapper::HostWrapper;
  Result<bool> link_file(std::string_view, std::string_view) override { return false; }
};

TEST_F(RestoreUndoTest, RestoreThenUndoEndsWhereItBegan) {
  // Since the backup: system files edited (System.dat with new attributes too), a document
  // edited, another deleted, files added to the folder, one in it edited and one deleted, and
  // Config.sys deleted.
  tp.write("C:\\WINDOWS\\System.dat", "a registry that no longer starts Windows");
  EXPECT_HOST_OK(
      tp.host().set_attributes("C:\\WINDOWS\\System.dat", attribute::kHidden | attribute::kSystem));
  fs::permissions(tp.host_path("C:\\Msdos.sys"), fs::perms::owner_write, fs::perm_options::add);
  tp.write("C:\\Msdos.sys", "[Options]\r\nBootGUI=0\r\n");
  EXPECT_HOST_OK(tp.host().set_attributes("C:\\Msdos.sys",
                                          attribute::kHidden | attribute::kSystem | attribute::kReadOnly));
  test_support::write_file(tp, "C:\\Docs\\Report.doc", "the report, rewritten", attribute::kReadOnly);
  test_support::write_file(tp, "C:\\Data\\Mail\\inbox.txt", "inbox with new mail", attribute::kNormal);
  test_support::write_file(tp, "C:\\Data\\Mail\\added since.txt", "new");
  test_support::write_file(tp, "C:\\Data\\Mail\\Old\\2024.txt", "2024");
  fs::remove(tp.host_path("C:\\Docs\\letter.txt"));
  fs::remove(tp.host_path("C:\\Data\\Mail\\Old\\2022.txt"));
  fs::remove(tp.host_path("C:\\Config.sys"));
  const auto before = machine();
  struct stat old_system {};
  ASSERT_EQ(::stat(tp.host_path("C:\\WINDOWS\\System.dat").c_str(), &old_system), 0);

  restore("C:\\Backup\\Backup 1");
  EXPECT_EQ(tp.read("C:\\WINDOWS\\System.dat"), "contents of System.dat");
  EXPECT_EQ(tp.read("C:\\Docs\\Report.doc"), "report as saved");
  EXPECT_EQ(dialogs.boxes.back().text, "Restore completed.");
  ASSERT_TRUE(tp.exists("C:\\Backup\\Before restore 1\\SysFiles\\system.bak"));
  EXPECT_TRUE(IsSetComplete(ctx, "C:\\Backup\\Before restore 1"));
  // On one file system the old file was linked into the undo set, not copied.
  struct stat kept {};
  ASSERT_EQ(::stat(tp.host_path("C:\\Backup\\Before restore 1\\SysFiles\\system.bak").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_ino, old_system.st_ino);
  // Only what the folder restore replaces is kept: not the files added since.
  EXPECT_TRUE(tp.exists("C:\\Backup\\Before restore 1\\CustomFolders\\Mail\\inbox.txt"));
  EXPECT_FALSE(tp.exists("C:\\Backup\\Before restore 1\\CustomFolders\\Mail\\added since.txt"));
  const auto restored = machine();
  EXPECT_EQ(restored.at("Docs\\letter.txt").contents, "letter as saved");
  EXPECT_EQ(restored.at("Data\\Mail\\Old\\2022.txt").attributes, attribute::kHidden);

  // The undo's question says what it takes away.
  const MessageBox asked = restore("C:\\Backup\\Before restore 1");
  for (const char* line : {
           "  C:\\Config.sys: removed (brought back by the restore this undoes)\n",
           "  C:\\Docs\\letter.txt: removed (brought back by the restore this undoes)\n",
           "    C:\\Data\\Mail\\Old\\2022.txt: removed (brought back by the restore this undoes)\n",
           ", 3 removed.",
       }) {
    EXPECT_NE(asked.detailed_text.find(line), std::string::npos) << line << "\nin:\n" << asked.detailed_text;
  }
  EXPECT_EQ(dialogs.boxes.back().text, "Restore completed.");
  // Where it began: what the restore replaced is back, and what it brought back is gone.
  EXPECT_EQ(machine(), before);
  // The undo kept its own undo set, and the one it restored from moved up.
  EXPECT_TRUE(tp.exists("C:\\Backup\\Before restore 2\\SysFiles\\system.bak"));
  EXPECT_EQ(tp.read("C:\\Backup\\Before restore 1\\SysFiles\\system.bak"), "contents of System.dat");

  // The undo is undone in its turn: where the restore ended, the removed documents back.
  restore("C:\\Backup\\Before restore 1");
  EXPECT_EQ(dialogs.boxes.back().text, "Restore completed.");
  EXPECT_EQ(machine(), restored);
}

TEST_F(RestoreUndoTest, AnUndoLeavesADocumentChangedSinceTheRestoreBroughtItBack) {
  // Three documents deleted, nothing else changed: the two file entries come back whole, so
  // the undo set lists them only (its copy passes have nothing to copy for them).
  for (const char* file : {"C:\\Docs\\letter.txt", "C:\\Docs\\Report.doc", "C:\\Data\\Mail\\Old\\2022.txt"})
    fs::remove(tp.host_path(file));
  restore("C:\\Backup\\Backup 1");
  ASSERT_EQ(dialogs.boxes.back().text, "Restore completed.");
  // Since: letter.txt edited; Report.doc's bytes changed, its size and time as the restore left them.
  tp.write("C:\\Docs\\letter.txt", "letter, edited after the restore");
  set_time("C:\\Docs\\letter.txt", std::chrono::hours(1));
  const auto report_time = fs::last_write_time(tp.host_path("C:\\Docs\\Report.doc"));
  tp.write("C:\\Docs\\Report.doc", "REPORT AS SAVED");
  fs::last_write_time(tp.host_path("C:\\Docs\\Report.doc"), report_time);
  const auto edited = machine();

  const MessageBox asked = restore("C:\\Backup\\Before restore 1");
  EXPECT_EQ(test_support::texts(form.lstRestoreFiles),
            (std::vector<std::string>{"C:\\Docs\\letter.txt", "C:\\Docs\\plan.txt", "C:\\Docs\\Report.doc"}));
  EXPECT_EQ(test_support::texts(form.lstRestoreFolders), std::vector<std::string>{"C:\\Data\\Mail"});
  for (const char* line : {
           "  C:\\Docs\\letter.txt: left in place (brought back by the restore this undoes, changed since)\n",
           // Only its bytes tell, and the plan reads none: the removal finds out.
           "  C:\\Docs\\Report.doc: removed (brought back by the restore this undoes)\n",
           "  C:\\Data\\Mail: 0 files replaced, 0 brought back, 2 unchanged, 1 removed\n",
           "In all: 0 files replaced, 0 brought back, 13 unchanged, 2 removed, 1 left in place.",
       }) {
    EXPECT_NE(asked.detailed_text.find(line), std::string::npos) << line << "\nin:\n" << asked.detailed_text;
  }
  // The entries listed only for their removal have nothing to copy, and no copy failed.
  EXPECT_EQ(dialogs.boxes.back().text,
            "Restore completed, but 1 item was not restored: C:\\Docs\\Report.doc.");
  auto expected = edited;
  expected.erase("Data\\Mail\\Old\\2022.txt");
  EXPECT_EQ(machine(), expected);

  // Undoing the undo brings back what it removed.
  restore("C:\\Backup\\Before restore 1");
  EXPECT_EQ(dialogs.boxes.back().text, "Restore completed.");
  EXPECT_EQ(machine(), edited);
}

TEST_F(RestoreUndoTest, AnUndoSetCopiedWhereFilesCannotBeLinkedUndoesAsWell) {
  test_support::write_file(tp, "C:\\WINDOWS\\Win.ini", "[windows]\r\nload=mine\r\n", attribute::kHidden);
  test_support::write_file(tp, "C:\\Docs\\Report.doc", "the report, rewritten", attribute::kReadOnly);
  test_support::write_file(tp, "C:\\Data\\Mail\\Old\\2023.txt", "2023 edited", attribute::kSystem);
  test_support::write_file(tp, "C:\\Data\\Mail\\added since.txt", "new");
  const auto before = machine();
  NoLinks no_links(tp.host());
  Context copying{no_links, form, ini, nullptr, dialogs, {}};
  FormCommands copying_commands{copying, window};
  struct stat old_report {};
  ASSERT_EQ(::stat(tp.host_path("C:\\Docs\\Report.doc").c_str(), &old_report), 0);

  restore("C:\\Backup\\Backup 1", true, &copying_commands);
  EXPECT_EQ(tp.read("C:\\Docs\\Report.doc"), "report as saved");
  struct stat kept {};
  ASSERT_EQ(::stat(tp.host_path("C:\\Backup\\Before restore 1\\CustomFiles\\Report.doc").c_str(), &kept), 0);
  EXPECT_NE(kept.st_ino, old_report.st_ino);
  EXPECT_EQ(test_support::attributes_of(tp, "C:\\Backup\\Before restore 1\\CustomFiles\\Report.doc"),
            attribute::kReadOnly);

  restore("C:\\Backup\\Before restore 1", true, &copying_commands);
  EXPECT_EQ(dialogs.boxes.back().text, "Restore completed.");
  EXPECT_EQ(machine(), before);
}

TEST_F(RestoreUndoTest, TheFourthRestoreLetsTheOldestUndoSetGo) {
  for (int restore_number = 1; restore_number <= 4; ++restore_number) {
    test_support::write_file(tp, "C:\\Docs\\Report.doc", "before restore " + std::to_string(restore_number));
    restore("C:\\Backup\\Backup 1", false);
  }
  // "Before restore 1" kept what the fourth restore replaced, 3 what the second did.
  for (int number = 1; number <= 3; ++number) {
    EXPECT_EQ(tp.read("C:\\Backup\\Before restore " + std::to_string(number) + "\\CustomFiles\\Report.doc"),
              "before restore " + std::to_string(5 - number));
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tp.host_path("C:\\Backup"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Backup 1", "Before restore 1", "Before restore 2",
                                             "Before restore 3"}));
}

TEST_F(RestoreUndoTest, BackupRunsLeaveUndoSetsAloneAndNeverReuseThem) {
  test_support::write_file(tp, "C:\\Docs\\Report.doc", "edited");
  restore("C:\\Backup\\Backup 1", false);
  restore("C:\\Backup\\Backup 1", false);
  const auto undo_1 = test_support::snapshot(tp, "C:\\Backup\\Before restore 1");
  const auto undo_2 = test_support::snapshot(tp, "C:\\Backup\\Before restore 2");
  // Keep counts that retire or replace sets: none of them reaches an undo set.
  for (const char* keep : {"1", "2", "2", "1"}) {
    form.txtKeep.set_text(keep);
    backup();
  }
  EXPECT_EQ(test_support::snapshot(tp, "C:\\Backup\\Before restore 1"), undo_1);
  EXPECT_EQ(test_support::snapshot(tp, "C:\\Backup\\Before restore 2"), undo_2);
  EXPECT_TRUE(tp.exists("C:\\Backup\\Backup 1\\CustomFiles\\Report.doc"));
  EXPECT_TRUE(tp.exists("C:\\Backup\\Backup 2\\CustomFiles\\Report.doc"));
  EXPECT_FALSE(tp.exists("C:\\Backup\\Backup 3"));
}

// A host whose destination disk has no room left.
class FullDestination final : public HostWrapper {
 public:
  using HostWrapper::HostWrapper;
  Result<DiskSpace> disk_space(std::string_view) const override { return DiskSpace{1000}; }
};

TEST_F(RestoreUndoTest, AnUndoSetThatDoesNotFitIsAskedAboutAndNoStopsTheRestore) {
  test_support::write_file(tp, "C:\\Docs\\Report.doc", "edited");
  FullDestination full(tp.host());
  Context on_full{full, form, ini, nullptr, dialogs, {}};
  FormCommands full_commands{on_full, window};
  for (const Answer answer : {Answer::kNo, Answer::kYes}) {
    choose("C:\\Backup\\Backup 1", false);
    dialogs.answer_next(Answer::kYes);
    dialogs.answer_next(answer);
    full_commands.Command18_Click();
    ASSERT_GE(dialogs.boxes.size(), 2u);
    const MessageBox& asked = dialogs.boxes[1];
    EXPECT_EQ(asked.title, "Undo set");
    EXPECT_EQ(asked.buttons, Buttons::kYesNo);
    EXPECT_EQ(asked.default_button, 1);
    EXPECT_NE(asked.text.find("Go on without it?"), std::string::npos) << asked.text;
    EXPECT_FALSE(tp.exists("C:\\Backup\\Before restore 1"));
    EXPECT_EQ(tp.read("C:\\Docs\\Report.doc"), answer == Answer::kNo ? "edited" : "report as saved");
  }
}

// A restore killed at every step of its way: no old file is lost, and no file is torn.
TEST_F(RestoreUndoTest, ARestoreKilledAtAnyStepLosesNoOldFile) {
  test_support::write_file(tp, "C:\\WINDOWS\\Win.ini", "[windows]\r\nload=new\r\n");
  test_support::write_file(tp, "C:\\Docs\\Report.doc", "report edited");
  test_support::write_file(tp, "C:\\Data\\Mail\\inbox.txt", "inbox edited");
  test_support::write_file(tp, "C:\\Data\\Mail\\Old\\2023.txt", "2023 edited");
  const std::map<std::string, std::pair<std::string, std::string>> watched = {
      // file: old content, restored content, kept in the undo set as
      {"C:\\WINDOWS\\Win.ini", {"[windows]\r\nload=new\r\n", "contents of Win.ini"}},
      {"C:\\Docs\\Report.doc", {"report edited", "report as saved"}},
      {"C:\\Data\\Mail\\inbox.txt", {"inbox edited", "inbox as saved"}},
      {"C:\\Data\\Mail\\Old\\2023.txt", {"2023 edited", "2023 as saved"}},
  };
  const std::map<std::string, std::string> kept_as = {
      {"C:\\WINDOWS\\Win.ini", "SysFiles\\Win.bak"},
      {"C:\\Docs\\Report.doc", "CustomFiles\\Report.doc"},
      {"C:\\Data\\Mail\\inbox.txt", "CustomFolders\\Mail\\inbox.txt"},
      {"C:\\Data\\Mail\\Old\\2023.txt", "CustomFolders\\Mail\\Old\\2023.txt"},
  };
  constexpr char kUndo[] = "C:\\Backup\\Before restore 1";
  const bool finished = kill_at_every_step("C:\\Backup\\Backup 1", [&](int step) {
    for (const auto& [file, contents] : watched) {
      const std::string now = tp.read(file);
      ASSERT_TRUE(now == contents.first || now == contents.second)
          << "step " << step << ": " << file << " holds " << now;
      if (now == contents.first) continue;
      // Replaced: its old version is in the undo set.
      EXPECT_EQ(tp.read(kUndo + std::string("\\") + kept_as.at(file)), contents.first)
          << "step " << step << ": " << file;
    }
    // The undo set says it is incomplete until the restore has ended.
    if (tp.exists(kUndo) && IsSetComplete(ctx, kUndo)) {
      for (const auto& [file, contents] : watched)
        EXPECT_EQ(tp.read(file), contents.second) << "step " << step;
    }
  });
  EXPECT_TRUE(finished);
  // The last run went through: the undo puts every old file back.
  restore("C:\\Backup\\Before restore 1");
  for (const auto& [file, contents] : watched) EXPECT_EQ(tp.read(file), contents.first) << file;
}

// An undo killed at every step of its way: a document it removes is kept in its own undo set
// first, so restoring that set brings it back.
TEST_F(RestoreUndoTest, AnUndoKilledAtAnyStepLosesNoDocumentItRemoves) {
  test_support::write_file(tp, "C:\\Docs\\Report.doc", "report edited");
  fs::remove(tp.host_path("C:\\Docs\\letter.txt"));
  fs::remove(tp.host_path("C:\\Data\\Mail\\Old\\2022.txt"));
  restore("C:\\Backup\\Backup 1");
  ASSERT_EQ(dialogs.boxes.back().text, "Restore completed.");
  // file: what the restore brought back, and where the undo's own undo set keeps it
  const std::map<std::string, std::pair<std::string, std::string>> removed = {
      {"C:\\Docs\\letter.txt", {"letter as saved", "CustomFiles\\letter.txt"}},
      {"C:\\Data\\Mail\\Old\\2022.txt", {"2022 as saved", "CustomFolders\\Mail\\Old\\2022.txt"}},
  };
  constexpr char kUndo[] = "C:\\Backup\\Before restore 1";
  int removals_met = 0;
  const bool finished = kill_at_every_step(kUndo, [&](int step) {
    for (const auto& [file, kept] : removed) {
      if (tp.exists(file)) {
        EXPECT_EQ(tp.read(file), kept.first) << "step " << step << ": " << file;
        continue;
      }
      ++removals_met;
      EXPECT_EQ(tp.read(kUndo + std::string("\\") + kept.second), kept.first)
          << "step " << step << ": " << file;
    }
  });
  EXPECT_TRUE(finished);
  EXPECT_GT(removals_met, 2);  // the walk went past the removals, not only up to them
  for (const auto& [file, kept] : removed) EXPECT_FALSE(tp.exists(file)) << file;
  restore(kUndo);
  for (const auto& [file, kept] : removed) EXPECT_EQ(tp.read(file), kept.first) << file;
}

// A list of files to take away in a set someone else made: the restore removes only a file it
// would handle anyway, from a set named as an undo set, by a list that reads whole.
TEST_F(RestoreUndoTest, ACraftedListRemovesNothingTheRestoreWouldNotHandle) {
  using Kind = BroughtBackFile::Kind;
  const std::string plan_txt = "C:\\Docs\\plan.txt";
  const auto listed = [&](Kind kind, const std::string& target, std::size_t entry_length = 0) {
    // The size and time of the file it names, so that only the rules keep it.
    const FileStamp stamp = tp.host().stamp(kind == Kind::kBelowFolder ? plan_txt : target).value();
    return BroughtBackFile{kind, target, entry_length, stamp.size, stamp.modified_ns, std::nullopt};
  };
  const std::string climbing = "C:\\Data\\Mail\\..\\..\\Docs\\plan.txt";
  const struct {
    const char* set;
    BroughtBackFile file;
    bool system_files;
    bool checked;
    std::string_view damage;  // a text the list loses, to break it
    bool noted;               // as this installation notes the lists it writes
    bool removed;
    const char* why;
  } cases[] = {
      // First, before a case notes the same text: a whole list, and as an undo set has it, but made by hand
      // or by another installation.
      {"Before restore 3", listed(Kind::kFile, plan_txt), true, true, "", false, false, "not written here"},
      {"Crafted", listed(Kind::kFile, plan_txt), true, true, "", true, false, "not an undo set's name"},
      {"Before restore 5", listed(Kind::kSystemFile, plan_txt), true, true, "", true, false,
       "no system file"},
      {"Before restore 5", listed(Kind::kSystemFile, "C:\\Config.sys"), false, true, "", true, false,
       "system files not restored"},
      {"Before restore 5", listed(Kind::kBelowFolder, climbing, 12), true, true, "", true, false,
       "climbs out"},
      {"Before restore 5", listed(Kind::kFile, plan_txt), true, false, "", true, false, "entry unchecked"},
      {"Before restore 5", listed(Kind::kFile, plan_txt), true, true, "end 1", true, false, "cut short"},
      // The oldest undo set, which the restore moves out of its name before it reads from it.
      {"Before restore 3", listed(Kind::kFile, plan_txt), true, true, "", true, true,
       "a list as an undo set has it"},
  };
  for (const auto& c : cases) {
    const std::string set = "C:\\Backup\\" + std::string(c.set);
    std::string text = BroughtBackText({c.file});
    if (!c.damage.empty()) text.erase(text.find(c.damage));
    test_support::make_folders(tp, set);
    tp.write(set + "\\" + std::string(kBroughtBackList), text);
    if (c.noted) EXPECT_HOST_OK(RememberBroughtBack(ctx, text));
    choose(set, c.system_files);
    for (int i = 0; !c.checked && i < form.lstRestoreFiles.list_count(); ++i)
      form.lstRestoreFiles.set_selected(i, false);
    const RestorePlan plan = PlanRestore(ctx, set);
    EXPECT_EQ(plan.counts().removed, c.removed ? 1u : 0u) << c.why;
    const bool said = RestoreDetailsText(plan).find("not written by this installation") != std::string::npos;
    EXPECT_EQ(said, !c.noted && c.damage.empty() && c.why != std::string_view("not an undo set's name"))
        << c.why;
    dialogs.answer_next(Answer::kYes);
    commands.Command18_Click();
    // An entry listed for its removal alone has nothing to copy: no copy failed.
    EXPECT_EQ(dialogs.boxes.back().text, "Restore completed.") << c.why;
    EXPECT_NE(tp.exists(plan_txt), c.removed) << c.why;
    EXPECT_TRUE(tp.exists("C:\\Config.sys")) << c.why;
    fs::remove_all(tp.host_path(set));
  }
}

}  // namespace
}  // namespace keldara
