#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dialogs/scripted_dialogs.h"
#include "platform/fs/host_wrapper.h"
#include "settings/ini/ini.h"
#include "start/main.h"
#include "start/schedule.h"
#include "tests/support/test_prefix.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

// The profile every test writes and reads back; after each run, whether it succeeded or failed,
// SettingsFile is expected to name it.
constexpr char kProfile[] = "C:\\Program Files\\Keldara\\Backup.ini";
// The expected box text is this prefix followed by the error number and description, so it must
// match the run's own text character for character.
constexpr char kRunFailed[] =
    "An error occured while making the backups. Backup NOT complete. Keldara will exit now. Errornumber is ";

// A host whose clock and command line the test sets. Each call of today() takes the next of
// `dates`; the last one stays.
class ScriptedHost : public HostWrapper {
 public:
  using HostWrapper::HostWrapper;
  Date today() const override {
    if (dates.empty()) return HostWrapper::today();
    // std::min holds the index on the last date once the list runs out. With dates {Jan 31, Feb
    // 1}, the first call gives Jan 31 and every later call gives Feb 1.
    const Date date = dates[std::min(next_date, dates.size() - 1)];
    ++next_date;
    return date;
  }
  std::string arguments() const override { return args; }

  std::vector<Date> dates;
  // Mutable because today() is const but must advance through the list.
  mutable std::size_t next_date = 0;
  // "/s" by default, so a fixture run counts as unattended unless a test changes it.
  std::string args = "/s";
};

class UnattendedRunTest : public ::testing::Test {
 protected:
  // The initializers use members declared earlier: host comes from tp, ini from host, and ctx from
  // host, form, ini and dialogs. The declaration order below must therefore stay as it is.
  UnattendedRunTest() : host(tp.host()), ini(host), ctx{host, form, ini, nullptr, dialogs, {}} {}

  // Runs with a stand-in backup run that records what it saw of the working state.
  UnattendedOutcome run() {
    return RunUnattended(ctx, [this](Context& c, bool error_policy) {
      // ActOnSchedule always passes true, so any other value means the run was started another
      // way.
      EXPECT_TRUE(error_policy);
      // Recording the destination the backup saw shows that Form_Load filled the working state
      // before the backup started.
      backups.push_back(c.form.txtDestination.text());
      // The thrown Error is checked before bad_alloc; a case sets at most one of the two.
      if (backup_throws) throw *backup_throws;
      if (backup_runs_out_of_memory) throw std::bad_alloc();
      BackupReport report;
      report.outcome = backup_outcome;
      return report;
    });
  }

  // The value of a key of section Startup of the profile, nullopt when it is missing, read
  // from the file's text so the test sees what was written.
  std::optional<std::string> startup(const std::string& key) const {
    const std::string text = tp.read(kProfile);
    const std::string needle = "\n" + key + "=";
    // Prefixing "\n" lets a key on the first line match as well. The search takes the first line
    // that starts with the key, in whatever section it lies.
    const std::size_t at = ("\n" + text).find(needle);
    if (at == std::string::npos) return std::nullopt;
    // The offset found is in the prefixed text, so the prefix is subtracted. For "Count=3\r\n" the
    // needle "\nCount=" has 7 characters, at is 0 and begin is 6, which gives "3".
    const std::size_t begin = at + needle.size() - 1;
    // With no line break after the last value, end is npos and substr takes the rest of the text.
    const std::size_t end = text.find_first_of("\r\n", begin);
    return text.substr(begin, end - begin);
  }

  void write_profile(const std::string& startup_keys) {
    tp.write(kProfile, "[Startup]\r\nDestination=D:\\Sets\r\n" + startup_keys);
  }

  test_support::TestPrefix tp;
  ScriptedHost host;
  FrmMain form;
  ScriptedDialogs dialogs;
  Ini ini;
  Context ctx;

  std::vector<std::string> backups;  // txtDestination as each backup run saw it
  std::optional<Error> backup_throws;
  bool backup_runs_out_of_memory = false;
  BackupOutcome backup_outcome = BackupOutcome::kComplete;
};

// One row of the schedule table: what the profile holds, whether a backup is made and the two
// counters afterwards (nullopt: the key is missing).
struct ScheduleCase {
  const char* name;
  std::string keys;
  Date today;
  bool backup;
  std::optional<std::string> count;
  std::optional<std::string> date;
};

TEST_F(UnattendedRunTest, ScheduleTable) {
  // Mode 1 always backs up and writes nothing. Modes 0, 7, -1 and a word never back up or write.
  // In mode 2, Count 2 below Interval 3 writes 3, while Count at or above it backs up and writes
  // 0. Mode 3 rows fit the difference of the yyyymmdd numbers: 20240201 − 20240130 = 71 ≥ 5 backs
  // up, 20240131 − 20240128 = 3 < 5 does not, and exactly 5 does.
  const ScheduleCase cases[] = {
      {"mode 0", "Mode= 0\r\nCount=5\r\nInterval=3\r\n", {2024, 2, 1}, false, "5", std::nullopt},
      {"mode missing", "Count=5\r\n", {2024, 2, 1}, false, "5", std::nullopt},
      {"mode 1", "Mode= 1\r\nCount=5\r\nDate=20200101\r\n", {2024, 2, 1}, true, "5", "20200101"},
      {"mode 2 below N", "Mode= 2\r\nInterval=3\r\nCount=2\r\n", {2024, 2, 1}, false, "3", std::nullopt},
      {"mode 2 at N", "Mode= 2\r\nInterval=3\r\nCount=3\r\n", {2024, 2, 1}, true, "0", std::nullopt},
      {"mode 2 above N", "Mode= 2\r\nInterval=3\r\nCount=9\r\n", {2024, 2, 1}, true, "0", std::nullopt},
      {"mode 2, N = 0", "Mode= 2\r\nInterval=0\r\n", {2024, 2, 1}, true, "0", std::nullopt},
      {"mode 2, interval a word",
       "Mode= 2\r\nInterval=ten\r\nCount=0\r\n",
       {2024, 2, 1},
       true,
       "0",
       std::nullopt},
      {"mode 2, interval -1", "Mode= 2\r\nInterval=-1\r\nCount=0\r\n", {2024, 2, 1}, true, "0", std::nullopt},
      {"mode 2, Count -1", "Mode= 2\r\nInterval=3\r\nCount=-1\r\n", {2024, 2, 1}, false, "0", std::nullopt},
      {"mode 2, Count 32766 below N",
       "Mode= 2\r\nInterval=32767\r\nCount=32766\r\n",
       {2024, 2, 1},
       false,
       "32767",
       std::nullopt},
      {"mode 3 across the month's end",
       "Mode= 3\r\nInterval=5\r\nDate=20240130\r\n",
       {2024, 2, 1},
       true,
       std::nullopt,
       "20240201"},
      {"mode 3 within a month",
       "Mode= 3\r\nInterval=5\r\nDate=20240128\r\n",
       {2024, 1, 31},
       false,
       std::nullopt,
       "20240128"},
      {"mode 3 exactly N days",
       "Mode= 3\r\nInterval=5\r\nDate=20240126\r\n",
       {2024, 1, 31},
       true,
       std::nullopt,
       "20240131"},
      {"mode 3 across the year's end",
       "Mode= 3\r\nInterval=30\r\nDate=20231231\r\n",
       {2024, 1, 1},
       true,
       std::nullopt,
       "20240101"},
      {"mode 3, Date missing", "Mode= 3\r\nInterval=5\r\n", {2024, 2, 1}, true, std::nullopt, "20240201"},
      {"mode 3, Date empty",
       "Mode= 3\r\nInterval=5\r\nDate=\r\n",
       {2024, 2, 1},
       true,
       std::nullopt,
       "20240201"},
      {"mode 3, Date with dashes",
       "Mode= 3\r\nInterval=5\r\nDate=2024-01-15\r\n",
       {2024, 2, 1},
       true,
       std::nullopt,
       "20240201"},
      {"mode 3, Date after today",
       "Mode= 3\r\nInterval=5\r\nDate=20240301\r\n",
       {2024, 2, 1},
       false,
       std::nullopt,
       "20240301"},
      {"mode 7", "Mode=7\r\nInterval=0\r\nCount=99\r\nDate=0\r\n", {2024, 2, 1}, false, "99", "0"},
      {"mode -1", "Mode=-1\r\nInterval=0\r\nCount=99\r\n", {2024, 2, 1}, false, "99", std::nullopt},
      {"mode a word", "Mode=abc\r\nCount=99\r\n", {2024, 2, 1}, false, "99", std::nullopt},
  };
  for (const ScheduleCase& c : cases) {
    SCOPED_TRACE(c.name);
    write_profile(c.keys);
    // A single date serves every today() call of this row, and next_date is reset so the earlier
    // row's position does not carry over.
    host.dates = {c.today};
    host.next_date = 0;
    backups.clear();
    // A fresh window for each row, so working state filled by one row's Form_Load is not seen by
    // the next.
    FrmMain fresh;
    Context run_ctx{host, fresh, ini, nullptr, dialogs, {}};
    const UnattendedOutcome outcome = RunUnattended(run_ctx, [this](Context& c2, bool) {
      backups.push_back(c2.form.txtDestination.text());
      // A default report; the expectation below requires it to count as a complete set.
      return BackupReport{};
    });
    EXPECT_EQ(outcome, c.backup ? UnattendedOutcome::kBackupMade : UnattendedOutcome::kNotDue);
    EXPECT_EQ(backups.size(), c.backup ? 1u : 0u);
    EXPECT_EQ(startup("Count"), c.count);
    EXPECT_EQ(startup("Date"), c.date);
    // The window is unloaded at the end, which records the settings file.
    EXPECT_EQ(startup("SettingsFile"), kProfile);
    EXPECT_TRUE(dialogs.boxes.empty());
  }
}

// Count is absent at the first start. Starts one to three write 1, 2 and 3. The fourth finds Count
// equal to Interval 3, backs up and writes 0, and the fifth counts again from there.
TEST_F(UnattendedRunTest, EveryNStartsCountsUpThenBacksUp) {
  write_profile("Mode= 2\r\nInterval=3\r\n");
  std::vector<std::optional<std::string>> counts;
  for (int start = 1; start <= 5; ++start) {
    FrmMain fresh;
    Context run_ctx{host, fresh, ini, nullptr, dialogs, {}};
    RunUnattended(run_ctx, [this](Context&, bool) {
      backups.emplace_back("made");
      return BackupReport{};
    });
    counts.push_back(startup("Count"));
    // backups is never cleared in this test, so the single set made at the fourth start still
    // shows at the fifth.
    EXPECT_EQ(backups.size(), start >= 4 ? 1u : 0u) << "start " << start;
  }
  EXPECT_EQ(counts, (std::vector<std::optional<std::string>>{"1", "2", "3", "0", "1"}));
}

TEST_F(UnattendedRunTest, TheBackupRunSeesTheLoadedSettings) {
  write_profile("Mode= 1\r\n");
  EXPECT_EQ(run(), UnattendedOutcome::kBackupMade);
  EXPECT_EQ(backups, std::vector<std::string>{"D:\\Sets"});
  EXPECT_EQ(form.txtSettingsFile.text(), kProfile);
}

TEST_F(UnattendedRunTest, DateIsReadAgainAfterTheBackup) {
  write_profile("Mode= 3\r\nInterval=1\r\nDate=20240130\r\n");
  // The first reading, Jan 31, is what decides that the backup is due (20240131 − 20240130 = 1).
  // Date must hold the later reading, Feb 1, taken after the backup.
  host.dates = {{2024, 1, 31}, {2024, 2, 1}};
  EXPECT_EQ(run(), UnattendedOutcome::kBackupMade);
  EXPECT_EQ(startup("Date"), "20240201");
}

// Each profile would be due, in mode 2 by its Count and in mode 3 by its old Date, yet no counter
// may change. The unload still records SettingsFile, and no box appears.
TEST_F(UnattendedRunTest, ARunThatMadeNoSetWritesNoCounter) {
  const struct {
    BackupOutcome backup;
    UnattendedOutcome outcome;
    int status;
  } cases[] = {
      {BackupOutcome::kRefused, UnattendedOutcome::kRefused, exit_status::kRefused},
      {BackupOutcome::kBusy, UnattendedOutcome::kBusy, exit_status::kBusy},
      {BackupOutcome::kNoRoom, UnattendedOutcome::kNotMade, exit_status::kNotMade},
      {BackupOutcome::kNoNewSet, UnattendedOutcome::kNotMade, exit_status::kNotMade},
  };
  for (const auto& c : cases) {
    backup_outcome = c.backup;
    for (const std::string keys : {"Mode= 2\r\nInterval=3\r\nCount=3\r\nDate=20240101\r\n",
                                   "Mode= 3\r\nInterval=3\r\nCount=3\r\nDate=20240101\r\n"}) {
      SCOPED_TRACE(keys + " status " + std::to_string(c.status));
      write_profile(keys);
      EXPECT_EQ(run(), c.outcome);
      EXPECT_EQ(startup("Count"), "3");
      EXPECT_EQ(startup("Date"), "20240101");
      EXPECT_EQ(startup("SettingsFile"), kProfile);
      EXPECT_TRUE(dialogs.boxes.empty());
    }
    // Each unmade outcome has an exit status of its own, so a caller can tell a refusal from a
    // busy destination.
    EXPECT_EQ(ExitStatus(c.outcome), c.status);
  }
}

// An incomplete set restarts the mode 2 count like a complete one, but its exit status is not kOk.
TEST_F(UnattendedRunTest, AnIncompleteSetCountsAsARunButNotAsSuccess) {
  backup_outcome = BackupOutcome::kIncomplete;
  write_profile("Mode= 2\r\nInterval=3\r\nCount=3\r\n");
  EXPECT_EQ(run(), UnattendedOutcome::kIncomplete);
  EXPECT_EQ(startup("Count"), "0");
  EXPECT_EQ(ExitStatus(UnattendedOutcome::kIncomplete), exit_status::kIncomplete);
  EXPECT_EQ(ExitStatus(UnattendedOutcome::kBackupMade), exit_status::kOk);
  EXPECT_EQ(ExitStatus(UnattendedOutcome::kNotDue), exit_status::kOk);
}

TEST_F(UnattendedRunTest, ErrorsEndTheRunWithTheirNumberAndDescription) {
  const struct {
    const char* name;
    std::string keys;
    std::optional<Error> thrown;
    bool out_of_memory;
    std::string message;
    bool backup_started;
  } cases[] = {
      {"Count beyond 16 bits, in a mode that does not use it", "Mode= 3\r\nInterval=5\r\nCount=40000\r\n",
       std::nullopt, false, " 6Error description is Overflow", false},
      {"Mode beyond 16 bits", "Mode=40000\r\n", std::nullopt, false, " 6Error description is Overflow",
       false},
      {"Interval beyond 16 bits", "Mode= 2\r\nInterval=-40000\r\n", std::nullopt, false,
       " 6Error description is Overflow", false},
      {"Date beyond 32 bits", "Mode= 3\r\nInterval=5\r\nDate=99999999999\r\n", std::nullopt, false,
       " 6Error description is Overflow", false},
      {"a failure the backup run passes on", "Mode= 2\r\nInterval=0\r\nCount=7\r\n", Error::file_not_found(),
       false, " 53Error description is File not found", true},
      {"running out of memory", "Mode= 3\r\nInterval=0\r\nDate=1\r\n", std::nullopt, true,
       " 7Error description is Out of memory", true},
      {"a negative error number", "Mode= 1\r\n", Error(-5, "Odd", "test"), false,
       "-5Error description is Odd", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_profile(c.keys);
    const std::string before = tp.read(kProfile);
    dialogs.boxes.clear();
    backups.clear();
    // Both knobs are set for every case, so a throw from an earlier case does not carry over.
    backup_throws = c.thrown;
    backup_runs_out_of_memory = c.out_of_memory;

    EXPECT_EQ(run(), UnattendedOutcome::kFailed);
    EXPECT_EQ(backups.size(), c.backup_started ? 1u : 0u);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const MessageBox& box = dialogs.boxes[0];
    EXPECT_EQ(box.text, kRunFailed + c.message);
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.icon, Icon::kError);
    EXPECT_EQ(box.buttons, Buttons::kOk);
    // No counter is written; only the unload records the settings file.
    const std::string after = tp.read(kProfile);
    // The profile holds only the Startup section, so anything the unload adds comes after the
    // original text, and that text must be unchanged.
    EXPECT_EQ(after.substr(0, before.size()), before);
    EXPECT_EQ(startup("SettingsFile"), kProfile);
  }
  EXPECT_EQ(ExitStatus(UnattendedOutcome::kFailed), exit_status::kFailed);
}

TEST_F(UnattendedRunTest, UnwritableProfileEndsTheRunQuietly) {
  write_profile("Mode= 2\r\nInterval=3\r\nCount=1\r\n");
  const std::string before = tp.read(kProfile);
  // Count would become 2. Neither that failed write nor the unload's write may change the outcome,
  // alter the file or raise a box.
  std::filesystem::permissions(tp.host_path(kProfile), std::filesystem::perms::owner_read);
  EXPECT_EQ(run(), UnattendedOutcome::kNotDue);
  EXPECT_EQ(tp.read(kProfile), before);
  EXPECT_TRUE(dialogs.boxes.empty());
}

// The switch is found as a case-sensitive substring, so "/silent" and "a/sb" count while "/S",
// "\s" and "/ s" do not.
TEST(IsUnattendedTest, SearchesTheArgumentsForLowerCaseSwitch) {
  const struct {
    std::string arguments;
    bool unattended;
  } cases[] = {
      {"/s", true}, {"-x /s", true}, {"/silent", true}, {"a/sb", true}, {"/S", false},
      {"", false},  {"s", false},    {"\\s", false},    {"/ s", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUnattended(c.arguments), c.unattended) << c.arguments;
}

TEST_F(UnattendedRunTest, MainChoosesTheWayOfRunning) {
  write_profile("Mode= 1\r\n");
  std::ostringstream console;
  const ShowWindow no_window;

  {
    // An empty ShowWindow means this build cannot show a window: Main prints a hint naming
    // "keldara /s" and leaves the profile untouched.
    SCOPED_TRACE("\"/S\" starts interactively: this build has no window, so nothing is touched");
    host.args = "/S";
    const std::string before = tp.read(kProfile);
    EXPECT_EQ(Main(ctx, no_window, console), exit_status::kNoWindow);
    EXPECT_NE(console.str().find("keldara /s"), std::string::npos);
    EXPECT_EQ(tp.read(kProfile), before);
  }
  {
    SCOPED_TRACE("a window that fails to show");
    host.args = "";
    bool shown = false;
    // Throwing from the show step checks that the error box is raised and the window is still
    // unloaded afterwards.
    const ShowWindow failing = [&](Context& c) {
      shown = true;
      EXPECT_EQ(c.form.txtDestination.text(), "D:\\Sets");  // loaded before it shows
      throw Error::path_not_found();
    };
    EXPECT_EQ(Main(ctx, failing, console), exit_status::kFailed);
    EXPECT_TRUE(shown);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text,
              "Error loading Keldara. Errornumber is  76Error description is Path not found");
    EXPECT_EQ(dialogs.boxes[0].title, "Error");
    EXPECT_EQ(dialogs.boxes[0].icon, Icon::kError);
    EXPECT_EQ(startup("SettingsFile"), kProfile);  // the window was unloaded
  }
  {
    SCOPED_TRACE("a window that shows: the program lives on");
    dialogs.boxes.clear();
    const ShowWindow showing = [](Context&) {};
    // nullopt means Main gives no exit status yet, because the shown window keeps the program
    // running.
    EXPECT_EQ(Main(ctx, showing, console), std::nullopt);
    EXPECT_TRUE(dialogs.boxes.empty());
  }
}

}  // namespace
}  // namespace keldara
