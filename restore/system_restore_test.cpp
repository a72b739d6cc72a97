#include "restore/system_restore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/fs/host_wrapper.h"
#include "restore/restore_test_support.h"
#include "tests/support/engine_fixture.h"

namespace keldara::test_support {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr std::uint32_t kHiddenSystemReadOnly =
    attribute::kHidden | attribute::kSystem | attribute::kReadOnly;

// A system file of the machine and its saved copy, as they lie on disk: names in the case a
// Windows 98 drive and the backup give them, which differs from the case the restore writes.
struct SystemFileOnDisk {
  std::string target_on_disk;  // where the machine keeps it
  std::string saved_name;      // its copy in SysFiles, as the backup names it
  std::string restore_target;  // the path the restore names it by
};

const std::vector<SystemFileOnDisk> kMachine = {
    {"C:\\MSDOS.SYS", "Msdos.bak", "C:\\Msdos.sys"},
    {"C:\\COMMAND.COM", "Command.bak", "C:\\Command.com"},
    {"C:\\IO.SYS", "io.bak", "C:\\Io.sys"},
    {"C:\\AUTOEXEC.BAT", "Autoexec.bak", "C:\\autoexec.bat"},
    {"C:\\CONFIG.SYS", "Config.bak", "C:\\Config.sys"},
    {"C:\\WINDOWS\\USER.DAT", "user.bak", "C:\\WINDOWS\\user.dat"},
    {"C:\\WINDOWS\\SYSTEM.DAT", "system.bak", "C:\\WINDOWS\\system.dat"},
    {"C:\\WINDOWS\\PROTOCOL.INI", "protocol.bak", "C:\\WINDOWS\\Protocol.ini"},
    {"C:\\WINDOWS\\SYSTEM.INI", "systemIni.bak", "C:\\WINDOWS\\system.ini"},
    {"C:\\WINDOWS\\WIN.INI", "win.bak", "C:\\WINDOWS\\Win.ini"},
};

// Records the targets of the restore copies; fails the copies named in `fail_once` the first
// time, and those in `fail_always` every time, with the error a read-only folder gives.
class RecordingHost : public HostWrapper {
 public:
  using HostWrapper::HostWrapper;
  Result<RestoreOutcome> restore_copy(std::string_view set, std::string_view item, std::string_view target,
                                      DialogPort& dialogs, const RestoreOptions& options) override {
    if (fail_once.erase(std::string(target)) > 0) return Error::out_of_memory("shell");
    if (fail_always.count(std::string(target)) > 0) return Error::permission_denied("shell");
    copied.emplace_back(target);
    return HostWrapper::restore_copy(set, item, target, dialogs, options);
  }
  std::vector<std::string> copied;
  std::set<std::string> fail_once;
  std::set<std::string> fail_always;
};

class SystemRestoreTest : public EngineFixture {
 protected:
  SystemRestoreTest() : recording(tp.host()), rctx{recording, form, ini, nullptr, dialogs, {}} {
    form.txtRestore.set_text(kSet);
    make_folders(tp, "C:\\WINDOWS\\SYSTEM");
  }

  void save_all() {
    for (const auto& file : kMachine) {
      write_file(tp, std::string(kSet) + "\\SysFiles\\" + file.saved_name, "saved " + file.saved_name);
    }
  }
  void install_all() {
    for (const auto& file : kMachine) write_file(tp, file.target_on_disk, "current " + file.saved_name);
  }
  std::vector<std::string> targets_from(std::size_t first, std::size_t last) const {
    std::vector<std::string> out;
    for (std::size_t i = first; i < last; ++i) out.push_back(kMachine[i].restore_target);
    return out;
  }

  static constexpr const char* kSet = "C:\\Backup\\Backup 1";
  RecordingHost recording;
  Context rctx;
};

// Every saved copy goes back in the restore's order (User.dat before System.dat), and each
// target ends with the attributes it had, whatever its saved copy carries. The saved copies of
// Msdos.sys and Io.sys are hidden system files, as the backup leaves them, and are restored.
TEST_F(SystemRestoreTest, RestoresInItsOrderKeepingTheTargetsAttributes) {
  save_all();
  install_all();
  const std::string sys = std::string(kSet) + "\\SysFiles\\";
  ASSERT_HOST_OK(tp.host().set_attributes(sys + "Msdos.bak", kHiddenSystemReadOnly));
  ASSERT_HOST_OK(tp.host().set_attributes(sys + "io.bak", kHiddenSystemReadOnly));
  ASSERT_HOST_OK(tp.host().set_attributes(sys + "win.bak", attribute::kReadOnly | attribute::kHidden));
  const std::vector<std::uint32_t> before = {kHiddenSystemReadOnly,
                                             attribute::kNormal,
                                             kHiddenSystemReadOnly,
                                             attribute::kArchive,
                                             attribute::kReadOnly | attribute::kArchive,
                                             attribute::kHidden | attribute::kArchive,
                                             attribute::kHidden | attribute::kReadOnly,
                                             attribute::kArchive,
                                             attribute::kSystem,
                                             attribute::kNormal};
  for (std::size_t i = 0; i < kMachine.size(); ++i) {
    ASSERT_HOST_OK(tp.host().set_attributes(kMachine[i].target_on_disk, before[i]));
  }

  dialogs.answer_next(Answer::kAbort);  // a box would otherwise be answered Retry for ever
  RestoreSystemFiles(rctx);

  EXPECT_THAT(dialogs.boxes, IsEmpty());
  EXPECT_THAT(recording.copied, ElementsAreArray(targets_from(0, 10)));
  for (std::size_t i = 0; i < kMachine.size(); ++i) {
    SCOPED_TRACE(kMachine[i].target_on_disk);
    EXPECT_EQ(tp.read(kMachine[i].target_on_disk), "saved " + kMachine[i].saved_name);
    EXPECT_EQ(attributes_of(tp, kMachine[i].target_on_disk), before[i]);
  }
}

TEST_F(SystemRestoreTest, ASetWithoutSavedCopiesRestoresNothing) {
  install_all();
  for (const bool with_empty_folder : {false, true}) {
    if (with_empty_folder) make_folders(tp, std::string(kSet) + "\\SysFiles");
    dialogs.answer_next(Answer::kAbort);
    RestoreSystemFiles(rctx);
    EXPECT_THAT(recording.copied, IsEmpty());
    EXPECT_THAT(dialogs.boxes, IsEmpty());
  }
  for (const auto& file : kMachine) EXPECT_EQ(tp.read(file.target_on_disk), "current " + file.saved_name);
}

// A system file that is missing is the very one a restore is for: it comes back with its
// saved contents and the attributes it has on every machine, whatever its saved copy carries,
// and no box appears. The Windows folder is made again when it is gone too.
TEST_F(SystemRestoreTest, MissingSystemFilesComeBackWithTheirOwnAttributes) {
  save_all();
  for (const auto& file : kMachine) {
    ASSERT_HOST_OK(tp.host().set_attributes(std::string(kSet) + "\\SysFiles\\" + file.saved_name,
                                            attribute::kArchive | attribute::kReadOnly));
  }
  std::filesystem::remove_all(tp.host_path("C:\\WINDOWS"));
  const std::vector<std::uint32_t> own = {kHiddenSystemReadOnly, attribute::kArchive, kHiddenSystemReadOnly,
                                          attribute::kArchive,   attribute::kArchive, kHiddenSystemReadOnly,
                                          kHiddenSystemReadOnly, attribute::kArchive, attribute::kArchive,
                                          attribute::kArchive};
  dialogs.answer_next(Answer::kAbort);  // a box would otherwise be answered Retry for ever

  RestoreSystemFiles(rctx);

  EXPECT_THAT(dialogs.boxes, IsEmpty());
  EXPECT_THAT(dialogs.shell_errors, IsEmpty());
  for (std::size_t i = 0; i < kMachine.size(); ++i) {
    SCOPED_TRACE(kMachine[i].restore_target);
    EXPECT_EQ(tp.read(kMachine[i].restore_target), "saved " + kMachine[i].saved_name);
    EXPECT_EQ(attributes_of(tp, kMachine[i].restore_target), own[i]);
  }
}

struct AnswerCase {
  const char* name;
  std::vector<std::size_t> failing;  // rows of kMachine whose restore fails every time
  std::vector<Answer> answers;
  std::vector<std::size_t> box_rows;  // the row each box names
  std::vector<std::size_t> restored;  // the rows copied, in order
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
  *out << c.name;
}

class SystemRestoreAnswerTest : public SystemRestoreTest, public ::testing::WithParamInterface<AnswerCase> {};

// A restore that fails shows a box naming the target with the error, and the answer decides
// how the run goes on.
TEST_P(SystemRestoreAnswerTest, TheAnswerDecidesHowTheRunGoesOn) {
  const AnswerCase& c = GetParam();
  save_all();
  install_all();
  for (const std::size_t row : c.failing) recording.fail_always.insert(kMachine[row].restore_target);
  for (const Answer answer : c.answers) dialogs.answer_next(answer);
  dialogs.answer_next(Answer::kAbort);  // ends a run that shows more boxes than expected

  RestoreSystemFiles(rctx);

  ASSERT_EQ(dialogs.boxes.size(), c.box_rows.size());
  for (std::size_t i = 0; i < c.box_rows.size(); ++i) {
    const MessageBox& box = dialogs.boxes[i];
    EXPECT_EQ(box.text, "Unable to restore " + kMachine[c.box_rows[i]].restore_target +
                            ". Error number is 70 Error description is Permission denied.");
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.icon, Icon::kError);
    EXPECT_EQ(box.buttons, Buttons::kAbortRetryIgnore);
    EXPECT_EQ(box.default_answer(), Answer::kRetry);
  }
  std::vector<std::string> expected;
  for (const std::size_t row : c.restored) expected.push_back(kMachine[row].restore_target);
  EXPECT_THAT(recording.copied, ElementsAreArray(expected));
  for (std::size_t row = 0; row < kMachine.size(); ++row) {
    const bool restored = std::find(c.restored.begin(), c.restored.end(), row) != c.restored.end();
    EXPECT_EQ(tp.read(kMachine[row].target_on_disk),
              (restored ? "saved " : "current ") + kMachine[row].saved_name)
        << row;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SystemRestoreAnswerTest,
    ::testing::Values(AnswerCase{"AbortOnIoSys", {2}, {Answer::kAbort}, {2}, {0, 1}},
                      AnswerCase{
                          "RetryShowsTheBoxAgain", {2}, {Answer::kRetry, Answer::kAbort}, {2, 2}, {0, 1}},
                      AnswerCase{"IgnoreGoesOn", {2}, {Answer::kIgnore}, {2}, {0, 1, 3, 4, 5, 6, 7, 8, 9}},
                      AnswerCase{"IgnoreOnUserThenSystem",
                                 {5, 6},
                                 {Answer::kIgnore, Answer::kIgnore},
                                 {5, 6},
                                 {0, 1, 2, 3, 4, 7, 8, 9}},
                      AnswerCase{"RetryThenIgnoreOnTheLast",
                                 {9},
                                 {Answer::kRetry, Answer::kIgnore},
                                 {9, 9},
                                 {0, 1, 2, 3, 4, 5, 6, 7, 8}}),
    [](const ::testing::TestParamInfo<AnswerCase>& param_info) {
      return std::string(param_info.param.name);
    });

// A copy that fails to start leaves the target as it was, attributes included, so that Retry
// reads the file's own attributes again and the restored Msdos.sys is still hidden, system and
// read-only.
TEST_F(SystemRestoreTest, RetryAfterAFailedCopyKeepsTheAttributes) {
  write_file(tp, std::string(kSet) + "\\SysFiles\\Msdos.bak", "saved", kHiddenSystemReadOnly);
  write_file(tp, "C:\\MSDOS.SYS", "current", kHiddenSystemReadOnly);
  recording.fail_once.insert("C:\\Msdos.sys");
  dialogs.answer_next(Answer::kRetry);
  dialogs.answer_next(Answer::kAbort);

  RestoreSystemFiles(rctx);

  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text,
            "Unable to restore C:\\Msdos.sys. Error number is 7 Error description is Out of memory.");
  EXPECT_EQ(tp.read("C:\\MSDOS.SYS"), "saved");
  EXPECT_EQ(attributes_of(tp, "C:\\MSDOS.SYS"), kHiddenSystemReadOnly);
}

}  // namespace
}  // namespace keldara::test_support
