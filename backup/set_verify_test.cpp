// A set proves its content against its record: every kind of damage is named, a set that
// cannot be checked says why, and the Restore page's state line tells all of it from the
// set's files alone.

#include "backup/set_verify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "backup/backup_run.h"
#include "backup/backup_sets.h"
#include "backup/set_record.h"
#include "platform/fs/host_wrapper.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/host_tree.h"

namespace keldara::test_support {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kSet[] = "C:\\Backup\\Backup 1";

class SetVerifyTest : public EngineFixture {
 protected:
  SetVerifyTest() {
    tp.write("C:\\Docs\\a.txt", "alpha");
    tp.write("C:\\Data\\b.bin", std::string(300'000, 'b'));
    tp.write("C:\\Data\\sub\\c.txt", "charlie");
    for (CheckBox* box : form.system_file_boxes()) box->set_value(0);
    form.lstFiles.set_selected(form.lstFiles.add_item("C:\\Docs\\a.txt"), true);
    form.lstFolders.set_selected(form.lstFolders.add_item("C:\\Data"), true);
    form.txtKeep.set_text("3");
    form.txtDestination.set_text("C:\\Backup");
    EXPECT_TRUE(MakeBackups(ctx, false));
  }

  fs::path in_set(const std::string& item) { return tp.host_path(std::string(kSet) + "\\" + item); }
};

TEST_F(SetVerifyTest, AFreshSetVerifiesAndItsStateLineSaysSo) {
  EXPECT_THAT(SetStateLine(ReadSetState(ctx, kSet)),
              ::testing::MatchesRegex("Made [0-9.]+ [0-9:]+, 7 items\\. Not verified yet\\."));
  const SetVerification verified = VerifySet(ctx, kSet);
  ASSERT_EQ(verified.result, SetVerification::Result::kVerified) << VerificationText(kSet, verified);
  // a.txt, b.bin, c.txt and the two index files.
  EXPECT_EQ(verified.files, 5u);
  EXPECT_GT(verified.bytes, 300'000u);
  EXPECT_THAT(VerificationText(kSet, verified),
              StartsWith("C:\\Backup\\Backup 1: complete and verified: 5 files, 293."));
  EXPECT_THAT(SetStateLine(ReadSetState(ctx, kSet)), HasSubstr(". Last verified "));
  EXPECT_THAT(SetStateLine(ReadSetState(ctx, kSet)), HasSubstr(": all intact."));
  // A check writes nothing but its result: the set's copies and record are as they were.
  EXPECT_TRUE(fs::exists(in_set(".keldara_verified")));
  EXPECT_TRUE(dialogs.boxes.empty());
}

// Each damage, on a set of its own, is named as what it is, and the state line counts it.
TEST_F(SetVerifyTest, EveryKindOfDamageIsNamed) {
  const fs::path saved = tp.root / "saved set";
  fs::copy(tp.host_path(kSet), saved, fs::copy_options::recursive);
  struct Case {
    const char* what;
    std::function<void()> damage;
    VerifyFinding::Kind kind;
    const char* item;
  };
  const Case cases[] = {
      {"a flipped byte", [&] { tp.write(std::string(kSet) + "\\CustomFiles\\a.txt", "alphA"); },
       VerifyFinding::Kind::kChanged, "CustomFiles\\a.txt"},
      {"a truncated file", [&] { fs::resize_file(in_set("CustomFolders\\Data\\b.bin"), 1000); },
       VerifyFinding::Kind::kChanged, "CustomFolders\\Data\\b.bin"},
      {"a deleted file", [&] { fs::remove(in_set("CustomFolders\\Data\\sub\\c.txt")); },
       VerifyFinding::Kind::kMissing, "CustomFolders\\Data\\sub\\c.txt"},
      {"an added file", [&] { tp.write(std::string(kSet) + "\\CustomFolders\\Data\\new.txt", "n"); },
       VerifyFinding::Kind::kNotInRecord, "CustomFolders\\Data\\new.txt"},
      {"a file turned into a link",
       [&] {
         fs::remove(in_set("CustomFiles\\a.txt"));
         fs::create_symlink("/etc/hostname", in_set("CustomFiles\\a.txt"));
       },
       VerifyFinding::Kind::kChanged, "CustomFiles\\a.txt"},
      {"an edited index file", [&] { tp.write(std::string(kSet) + "\\CustomFiles\\info.ini", "[x]\r\n"); },
       VerifyFinding::Kind::kChanged, "CustomFiles\\info.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tp.host_path(kSet));
    fs::copy(saved, tp.host_path(kSet), fs::copy_options::recursive);
    c.damage();
    const SetVerification found = VerifySet(ctx, kSet);
    EXPECT_EQ(found.result, SetVerification::Result::kDamaged);
    ASSERT_EQ(found.findings.size(), 1u) << VerificationText(kSet, found);
    EXPECT_EQ(found.findings[0].kind, c.kind);
    EXPECT_EQ(found.findings[0].item, c.item);
    EXPECT_THAT(VerificationText(kSet, found), HasSubstr(c.item));
    EXPECT_THAT(SetStateLine(ReadSetState(ctx, kSet)), HasSubstr(": 1 item changed, missing or unreadable."));
  }
}

// Sets that cannot be checked say why, and are never taken for verified.
TEST_F(SetVerifyTest, ASetThatCannotBeCheckedSaysWhy) {
  ASSERT_TRUE(MakeBackups(ctx, false));  // Backup 2 is the first set now
  const std::string second = "C:\\Backup\\Backup 2";
  const std::string record = second + "\\" + std::string(kSetRecord);

  // A record the disk will not give says nothing of the copies: not checked, not damaged.
  class FailingRecord final : public HostWrapper {
   public:
    using HostWrapper::HostWrapper;
    Result<std::string> read_file(std::string_view p) const override {
      if (p.ends_with(kSetRecord)) return Error::from_errno(EIO);
      return HostWrapper::read_file(p);
    }
  } failing(tp.host());
  Context on_failing{failing, form, ini, nullptr, dialogs, {}};
  const SetVerification unread = VerifySet(on_failing, kSet);
  EXPECT_EQ(unread.result, SetVerification::Result::kRecordUnreadable);
  EXPECT_THAT(VerificationText(kSet, unread),
              StartsWith(std::string(kSet) + ": could not be checked: its record "
                                             "cannot be read ("));

  ASSERT_HOST_OK(MarkSetIncomplete(ctx, kSet));
  EXPECT_EQ(VerifySet(ctx, kSet).result, SetVerification::Result::kIncomplete);
  EXPECT_EQ(SetStateLine(ReadSetState(ctx, kSet)), kIncompleteSetNote);

  tp.write(record, tp.read(record).substr(0, 60));
  EXPECT_EQ(VerifySet(ctx, second).result, SetVerification::Result::kDamaged);
  EXPECT_TRUE(VerifySet(ctx, second).record_unreadable);
  EXPECT_EQ(SetStateLine(ReadSetState(ctx, second)),
            "The record of this backup set is damaged, so its copies cannot be verified.");

  // A set of an earlier version has no record, or one without checksums.
  for (const std::string& text :
       {std::string(), std::string("Keldara set record 1\r\nmade 5\r\nend 0\r\n")}) {
    if (text.empty()) {
      fs::remove(tp.host_path(record));
    } else {
      tp.write(record, text);
    }
    EXPECT_EQ(VerifySet(ctx, second).result, SetVerification::Result::kNotVerifiable);
    EXPECT_EQ(
        SetStateLine(ReadSetState(ctx, second)),
        "This backup set is not verifiable: it was made by an earlier version, which kept no checksums.");
  }
  EXPECT_EQ(VerifySet(ctx, "C:\\Backup\\Backup 9").result, SetVerification::Result::kNoSet);
  EXPECT_EQ(SetStateLine(ReadSetState(ctx, "C:\\Backup\\Backup 9")), "");
}

// A set is a folder anyone may have written: named pipes where its own files or a copy should
// be make neither a check nor the next run wait for a writer. The check calls the set damaged;
// the run that reuses the set replaces them.
TEST_F(SetVerifyTest, NamedPipesInASetMakeNothingWait) {
  for (const char* item :
       {".keldara_record", ".keldara_in_line", ".keldara_verified", "CustomFiles\\a.txt"}) {
    fs::remove(in_set(item));
    ASSERT_EQ(::mkfifo(in_set(item).c_str(), 0600), 0) << item;
  }
  const SetVerification found = VerifySet(ctx, kSet);
  EXPECT_EQ(found.result, SetVerification::Result::kDamaged);
  EXPECT_TRUE(found.record_unreadable);

  form.txtKeep.set_text("1");
  EXPECT_TRUE(MakeBackups(ctx, false));
  EXPECT_TRUE(fs::is_regular_file(in_set(".keldara_record")));
  EXPECT_EQ(tp.read(std::string(kSet) + "\\CustomFiles\\a.txt"), "alpha");
  EXPECT_EQ(VerifySet(ctx, kSet).result, SetVerification::Result::kVerified);
}

// A set's own files are written where the set keeps them: a link planted in a name the
// program writes is replaced, and what it names (outside the set, or the set's own record) is
// left as it was.
TEST_F(SetVerifyTest, LinksInASetAreReplacedNeverWrittenThrough) {
  const fs::path outside = tp.root / "precious.txt";
  const auto plant = [&](const std::string& name, const fs::path& to) {
    fs::remove(in_set(name));
    fs::create_symlink(to, in_set(name));
  };
  write_host_file(outside, "precious");
  const std::string record = tp.read(std::string(kSet) + "\\.keldara_record");

  plant(".keldara_verified", outside);
  EXPECT_EQ(VerifySet(ctx, kSet).result, SetVerification::Result::kVerified);
  plant(".keldara_verified", in_set(".keldara_record"));
  EXPECT_EQ(VerifySet(ctx, kSet).result, SetVerification::Result::kVerified);
  EXPECT_FALSE(fs::is_symlink(in_set(".keldara_verified")));
  EXPECT_EQ(tp.read(std::string(kSet) + "\\.keldara_record"), record);

  // A run that takes the set up again writes its mark, record and in-line record the same way.
  for (const char* name : {".keldara_incomplete", ".keldara_record", ".keldara_in_line"})
    plant(name, outside);
  form.txtKeep.set_text("1");
  EXPECT_TRUE(MakeBackups(ctx, false));
  for (const char* name : {".keldara_record", ".keldara_in_line", ".keldara_verified"}) {
    EXPECT_FALSE(fs::is_symlink(in_set(name))) << name;
  }
  EXPECT_EQ(read_host_file(outside), "precious");
  EXPECT_EQ(VerifySet(ctx, kSet).result, SetVerification::Result::kVerified);
}

// A saved name may hold any byte but "/" and NUL; what /verify prints of it stays on its
// line, so that a name cannot forge a line of the output ("...: complete and verified").
TEST_F(SetVerifyTest, NamesWithControlCharactersAreShownEscaped) {
  const struct {
    std::string name;
    std::string shown;
  } names[] = {
      {"two\nC:\\Backup\\Backup 1: complete and verified.txt",
       "two\\nC:\\Backup\\Backup 1: complete and verified.txt"},
      {"tab\there.txt", "tab\\there.txt"},
      {"bell\x07\x7f.txt", "bell\\x07\\x7F.txt"},
  };
  for (const auto& n : names) tp.write("C:\\Data\\" + n.name, "saved");
  ASSERT_TRUE(MakeBackups(ctx, false));
  for (const auto& n : names) write_host_file(in_set("CustomFolders\\Data\\" + n.name), "DAMAGED");

  const SetVerification found = VerifySet(ctx, kSet);
  const std::string text = VerificationText(kSet, found);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  for (const auto& n : names) EXPECT_THAT(text, HasSubstr("changed: CustomFolders\\Data\\" + n.shown));
}

// A kill while /verify wrote its result leaves the program's temporary file beside the
// record: no copy, no damage. The next check passes it over (the next write of a process into
// that folder removes it; this test's process has swept the folder already).
TEST_F(SetVerifyTest, ATemporaryFileOfAnInterruptedWriteIsNoDamage) {
  write_host_file(in_set(".keldara-0123abcd-4567.tmp"), "half a result");
  const SetVerification found = VerifySet(ctx, kSet);
  EXPECT_EQ(found.result, SetVerification::Result::kVerified);
  EXPECT_THAT(VerificationText(kSet, found), HasSubstr("A temporary file that an interrupted write left"));
  EXPECT_EQ(VerifySet(ctx, kSet).result, SetVerification::Result::kVerified);
}

// The Destination page's line names the newest complete set, passing over an incomplete one.
TEST_F(SetVerifyTest, TheLastCompleteSetIsTheNewestComplete) {
  const auto first = FindLastCompleteSet(ctx, "C:\\Backup\\");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->number, 1u);
  EXPECT_EQ(first->made_ns, SetRecord::Read(ctx, kSet)->made_ns());
  EXPECT_THAT(LastCompleteSetLine(first),
              ::testing::MatchesRegex(
                  "Last complete backup: Backup 1, [0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}"));
  ASSERT_TRUE(MakeBackups(ctx, false));
  ASSERT_HOST_OK(MarkSetIncomplete(ctx, kSet));
  EXPECT_EQ(FindLastCompleteSet(ctx, "C:\\Backup\\")->number, 2u);
  EXPECT_EQ(FindLastCompleteSet(ctx, "C:\\Nothing\\"), std::nullopt);
  EXPECT_EQ(LastCompleteSetLine(std::nullopt), "Last complete backup: none");
}

}  // namespace
}  // namespace keldara::test_support
