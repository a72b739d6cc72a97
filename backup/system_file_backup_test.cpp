/*
 * Tests the pass that copies the checked system files into a set's SysFiles folder. Most tests run
 * it through `wrapped`, whose host is a FailingCopyHost: it logs the source of each copy attempt
 * in `sources` and fails chosen sources a given number of times, so a test can compare the order
 * of attempted rows with the table. Tests that need the real copy, such as keeping attributes or
 * the shell's own error window, use the fixture's plain `ctx`. Scripted or default answers to the
 * Abort/Retry/Ignore box then decide which rows are tried again, skipped or never reached.
 */
#include "backup/system_file_backup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup/backup_test_support.h"
#include "backup/system_file_pass.h"
#include "backup/system_files.h"
#include "platform/base/product.h"
#include "platform/fs/host.h"
#include "tests/support/engine_fixture.h"

namespace keldara {
namespace {

// The pass writes into kSet + "\SysFiles\", which copy_of and copied read back.
constexpr const char* kSet = "C:\\Backup\\Backup 1";

// The sources as the pass names them, in table order, with the Windows folder C:\WINDOWS.
const std::vector<std::string> kSources = {
    "c:\\Msdos.sys",
    "C:\\Command.com",
    "C:\\io.sys",
    "C:\\Autoexec.bat",
    "C:\\Config.sys",
    "C:\\WINDOWS\\system.dat",
    "C:\\WINDOWS\\user.dat",
    "C:\\WINDOWS\\protocol.ini",
    "C:\\WINDOWS\\system.ini",
    "C:\\WINDOWS\\Win.ini",
};

// kSources[i] is the source of kSystemFiles[i], so a row number picks both a source and its backup
// name.
class SystemFileBackupTest : public test_support::EngineFixture {
 protected:
  // `wrapped` keeps a reference to `failing`, so `failing` must stay declared above it: members
  // are built in declaration order.
  SystemFileBackupTest() : failing(tp.host()), wrapped{failing, form, ini, nullptr, dialogs, {}} {
    // Each file holds its own name, so a copy shows where it came from.
    for (const std::string& source : kSources) tp.write(source, source);
  }

  std::string copy_of(std::string_view backup_name) const {
    return tp.read(std::string(kSet) + "\\SysFiles\\" + std::string(backup_name));
  }
  // True when row's copy exists, whichever of the two contexts made it.
  bool copied(std::size_t row) const {
    return tp.exists(std::string(kSet) + "\\SysFiles\\" + std::string(kSystemFiles[row].backup_name));
  }

  test_support::FailingCopyHost failing;
  Context wrapped;
};

// Every box starts checked here, so all ten rows are copied in table order and no box is shown.
TEST_F(SystemFileBackupTest, CopiesEveryCheckedFileUnderItsBackupName) {
  BackupSystemFiles(wrapped, kSet);
  EXPECT_EQ(failing.sources, kSources);
  for (std::size_t row = 0; row < kSystemFiles.size(); ++row) {
    EXPECT_EQ(copy_of(kSystemFiles[row].backup_name), kSources[row]) << kSystemFiles[row].name;
  }
  EXPECT_TRUE(dialogs.boxes.empty());
}

// Both 0 and 2 skip a row: rows 0, 2, 5 and 9 drop out and the six remaining sources keep their
// table order.
TEST_F(SystemFileBackupTest, UncheckedAndGreyedBoxesArePassed) {
  form.chkMsdos.set_value(0);
  form.chkio.set_value(2);
  form.chksystem.set_value(0);
  form.chkwin.set_value(2);
  BackupSystemFiles(wrapped, kSet);
  EXPECT_EQ(failing.sources, (std::vector<std::string>{kSources[1], kSources[3], kSources[4], kSources[6],
                                                       kSources[7], kSources[8]}));
  EXPECT_FALSE(copied(0));
  EXPECT_FALSE(copied(2));
  EXPECT_FALSE(copied(9));

  // With no box checked, not even the set's SysFiles folder is created.
  for (CheckBox* box : form.system_file_boxes()) box->set_value(0);
  failing.sources.clear();
  BackupSystemFiles(wrapped, "C:\\Backup\\Empty");
  EXPECT_TRUE(failing.sources.empty());
  EXPECT_FALSE(tp.exists("C:\\Backup\\Empty"));
}

// Uses the real host, so the ReadOnly, Hidden and System bits are checked on the copy the pass
// actually made.
TEST_F(SystemFileBackupTest, CopiesKeepTheAttributesOfTheirSources) {
  const std::uint32_t kept = attribute::kReadOnly | attribute::kHidden | attribute::kSystem;
  ASSERT_HOST_OK(tp.host().set_attributes("C:\\Msdos.sys", kept));
  BackupSystemFiles(ctx, kSet);
  auto attributes = tp.host().attributes(std::string(kSet) + "\\SysFiles\\Msdos.bak");
  ASSERT_HOST_OK(attributes);
  EXPECT_EQ(attributes.value() & kept, kept);
  EXPECT_EQ(copy_of("Msdos.bak"), kSources[0]);
}

// A missing source is reported in the copy's own window (shell_errors), not in the pass's box, and
// the rows after it are still copied.
TEST_F(SystemFileBackupTest, AFileTheShellCannotCopyIsNoErrorOfThePass) {
  std::filesystem::remove(tp.host_path("C:\\io.sys"));
  BackupSystemFiles(ctx, kSet);
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_FALSE(dialogs.shell_errors.empty());
  EXPECT_FALSE(copied(2));
  EXPECT_TRUE(copied(3));
  EXPECT_TRUE(copied(9));
}

// The failing host reports error 7, which the box shows as "Out of memory"; the message names the
// entry by its table name, Io.sys.
TEST_F(SystemFileBackupTest, TheErrorBoxNamesTheEntryAndDefaultsToIgnore) {
  failing.fail_copy_of(kSources[2]);
  BackupSystemFiles(wrapped, kSet);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  const MessageBox& box = dialogs.boxes[0];
  EXPECT_EQ(box.text, "Error backing up Io.sys. Error number is 7 Error description is Out of memory.");
  EXPECT_EQ(box.title, "Error");
  EXPECT_EQ(box.icon, Icon::kError);
  EXPECT_EQ(box.buttons, Buttons::kAbortRetryIgnore);
  EXPECT_EQ(box.default_answer(), Answer::kIgnore);
  // No answer given: the default, Ignore, went on with Autoexec.bat.
  EXPECT_FALSE(copied(2));
  EXPECT_TRUE(copied(3));
}

// Each case lists the rows that fail and how often, the scripted answers, the rows whose copy must
// be attempted in order, and the entries the boxes name. For example, two failures of row 2
// answered Retry twice give rows 0, 1, 2, 2, 2, then 3 to 9.
TEST_F(SystemFileBackupTest, AnswersDecideHowThePassGoesOn) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::size_t, int>> failures;  // row, times
    std::vector<Answer> answers;
    std::vector<std::size_t> rows_tried;
    std::vector<std::string> boxes_for;
  };
  const Case cases[] = {
      {"abort on Io.sys ends the pass", {{2, 1}}, {Answer::kAbort}, {0, 1, 2}, {"Io.sys"}},
      {"retry on Io.sys repeats the row",
       {{2, 1}},
       {Answer::kRetry},
       {0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9},
       {"Io.sys"}},
      {"retry without limit",
       {{2, 2}},
       {Answer::kRetry, Answer::kRetry},
       {0, 1, 2, 2, 2, 3, 4, 5, 6, 7, 8, 9},
       {"Io.sys", "Io.sys"}},
      {"ignore on Io.sys goes on with Autoexec.bat",
       {{2, 1}},
       {Answer::kIgnore},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       {"Io.sys"}},
      {"retry on Win.ini copies it again",
       {{9, 1}},
       {Answer::kRetry},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9},
       {"Win.ini"}},
      {"ignore on Win.ini ends the pass",
       {{9, 1}},
       {Answer::kIgnore},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       {"Win.ini"}},
      {"a failure after an ignore is handled again",
       {{2, 1}, {6, 1}},
       {Answer::kIgnore, Answer::kAbort},
       {0, 1, 2, 3, 4, 5, 6},
       {"Io.sys", "User.dat"}},
  };
  // Each case gets a fresh host and dialogs, so logged sources and boxes do not carry over, and it
  // removes its set folder at the end.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::FailingCopyHost host(tp.host());
    ScriptedDialogs answers;
    Context run{host, form, ini, nullptr, answers, {}};
    for (const auto& [row, times] : c.failures) host.fail_copy_of(kSources[row], times);
    for (const Answer answer : c.answers) answers.answer_next(answer);

    BackupSystemFiles(run, "C:\\Backup\\Run");

    std::vector<std::string> tried;
    for (const std::size_t row : c.rows_tried) tried.push_back(kSources[row]);
    EXPECT_EQ(host.sources, tried);
    std::vector<std::string> expected;
    for (const std::string& name : c.boxes_for) expected.push_back("Error backing up " + name);
    ASSERT_EQ(answers.boxes.size(), c.boxes_for.size());
    for (std::size_t i = 0; i < answers.boxes.size(); ++i) {
      // rfind at position 0 is a prefix test: only the start of the text up to the error number is
      // fixed.
      EXPECT_EQ(answers.boxes[i].text.rfind(expected[i] + ". Error number is 7", 0), 0u)
          << answers.boxes[i].text;
    }
    std::filesystem::remove_all(tp.host_path("C:\\Backup\\Run"));
  }
}

// Row 2 is attempted once: Retry goes back to the check-box test, which now finds the box cleared
// and skips the row.
TEST_F(SystemFileBackupTest, RetryStartsAgainAtTheCheckBoxTest) {
  failing.fail_copy_of(kSources[2]);
  // The user clears Io.sys while the box is open; the retried row is then passed.
  dialogs.on_message_box = [&](const MessageBox&) { form.chkio.set_value(0); };
  dialogs.answer_next(Answer::kRetry);
  BackupSystemFiles(wrapped, kSet);
  EXPECT_EQ(failing.sources,
            (std::vector<std::string>{kSources[0], kSources[1], kSources[2], kSources[3], kSources[4],
                                      kSources[5], kSources[6], kSources[7], kSources[8], kSources[9]}));
  EXPECT_FALSE(copied(2));
}

// The entry is looked up by its exact table name. The lowercase "io.sys" and an empty name both
// give kInternalError on Retry or Ignore, while Abort always ends. Ignore moves to the next row,
// for example System.ini to row 9, and ends the pass after Win.ini, the last row.
TEST(SystemFilePass, StepAfterAnswerLooksTheEntryUpByName) {
  using Kind = SystemFilePassStep::Kind;
  struct Case {
    const char* last_begun;
    Answer answer;
    Kind kind;
    std::size_t row;
  };
  const Case cases[] = {
      {"Io.sys", Answer::kAbort, Kind::kEnd, 0},           {"Io.sys", Answer::kRetry, Kind::kRow, 2},
      {"Io.sys", Answer::kIgnore, Kind::kRow, 3},          {"Msdos.sys", Answer::kRetry, Kind::kRow, 0},
      {"Win.ini", Answer::kRetry, Kind::kRow, 9},          {"Win.ini", Answer::kIgnore, Kind::kEnd, 0},
      {"System.ini", Answer::kIgnore, Kind::kRow, 9},      {"", Answer::kRetry, Kind::kInternalError, 0},
      {"", Answer::kIgnore, Kind::kInternalError, 0},      {"", Answer::kAbort, Kind::kEnd, 0},
      {"io.sys", Answer::kRetry, Kind::kInternalError, 0},
  };
  for (const Case& c : cases) {
    const SystemFilePassStep step = StepAfterAnswer(c.last_begun, c.answer);
    EXPECT_EQ(step.kind, c.kind) << c.last_begun << " " << static_cast<int>(c.answer);
    if (c.kind == Kind::kRow) {
      EXPECT_EQ(step.row, c.row) << c.last_begun;
    }
  }
}

// The box text is compared word for word, with the address taken from product::kMakerEmail and the
// error number KD-01.
TEST(SystemFilePass, InternalErrorBox) {
  const MessageBox box = SystemFileInternalErrorBox();
  EXPECT_EQ(box.text,
            "An unexpected error occured. Cannot determine if system-files are backed up. If you this error "
            "persits "
            "please send an email to " +
                std::string(product::kMakerEmail) + ". Please include the error-number KD-01");
  EXPECT_EQ(box.title, "Internal Error");
  EXPECT_EQ(box.icon, Icon::kError);
  EXPECT_EQ(box.buttons, Buttons::kOk);
}

}  // namespace
}  // namespace keldara
