// The restore's copy through the Linux host: a saved entry goes back to exactly its target,
// folders merged; nothing is written outside the target's drive and nothing is read through a
// link of the set.

#include "platform/copy/restore_copy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dialogs/scripted_dialogs.h"
#include "tests/support/host_tree.h"
#include "tests/support/test_prefix.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using test_support::TestPrefix;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr char kSet[] = "C:\\Backup\\Backup 1";

std::vector<std::string> texts(const std::vector<ShellError>& errors) {
  std::vector<std::string> out;
  for (const auto& error : errors) out.push_back(error.text);
  return out;
}

class RestoreCopyTest : public ::testing::Test {
 protected:
  RestoreCopyTest() {
    outside = tp.root / "outside";
    test_support::write_host_file(outside / "secret.txt", "secret");
    test_support::write_host_file(outside / "etc" / "passwd", "root");
    saved = tp.drive_c / "Backup" / "Backup 1";
  }

  RestoreOutcome restore(std::string_view item, std::string_view target, const RestoreOptions& options = {}) {
    auto result = tp.host().restore_copy(kSet, item, target, dialogs, options);
    EXPECT_TRUE(result.ok()) << test_support::describe(result);
    return result.value_or(RestoreOutcome{});
  }

  // The drive's folder as the test sees it, for assertions on what landed where.
  fs::path c(std::string_view relative) const { return tp.drive_c / relative; }

  TestPrefix tp;
  ScriptedDialogs dialogs;
  fs::path outside;
  fs::path saved;
};

// A saved folder whose origin exists goes back into it: changed files are replaced (in the
// letter case the folder has them), missing ones come back, files added since stay, a link
// comes back as a link, and a read-only folder that is there takes files and stays read-only.
TEST_F(RestoreCopyTest, MergesASavedFolderIntoTheFolderThere) {
  const fs::path reports = saved / "CustomFolders" / "Reports";
  test_support::write_host_file(reports / "a.txt", "saved a");
  test_support::write_host_file(reports / "gone.txt", "saved gone");
  test_support::write_host_file(reports / "sub" / "b.txt", "saved b");
  fs::create_symlink("../a.txt", reports / "sub" / "to a");
  test_support::write_host_file(c("Data/Reports/A.TXT"), "damaged a");
  test_support::write_host_file(c("Data/Reports/added since.txt"), "mine");
  test_support::write_host_file(c("Data/Reports/sub/b.txt"), "damaged b");
  fs::permissions(c("Data/Reports/sub"), fs::perms::owner_write, fs::perm_options::remove);

  const RestoreOutcome outcome = restore("CustomFolders\\Reports", "C:\\Data\\Reports");

  EXPECT_EQ(outcome.refusal, RestoreOutcome::Refusal::kNone);
  EXPECT_THAT(dialogs.shell_errors, IsEmpty());
  EXPECT_EQ(test_support::host_tree(c("Data/Reports")),
            (std::map<std::string, std::string>{{"A.TXT", "saved a"},
                                                {"added since.txt", "mine"},
                                                {"gone.txt", "saved gone"},
                                                {"sub", "/"},
                                                {"sub/b.txt", "saved b"},
                                                {"sub/to a", "-> ../a.txt"}}));
  struct stat st {};
  ASSERT_EQ(::stat(c("Data/Reports/sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
}

// A saved file goes to exactly its path, never into a folder of that name; a saved folder is
// never put where a file stands; folders missing on the way are made.
TEST_F(RestoreCopyTest, PutsEachEntryAtExactlyItsPath) {
  test_support::write_host_file(saved / "CustomFiles" / "a.txt", "saved a");
  test_support::write_host_file(saved / "CustomFolders" / "Reports" / "r.txt", "saved r");
  const struct {
    const char* name;
    std::function<void()> arrange;
    const char* item;
    const char* target;
    std::map<std::string, std::string> c_after;  // what the target's folder holds afterwards
    std::vector<std::string> shell_errors;
  } cases[] = {
      {"missing folders are made",
       [] {},
       "CustomFiles\\a.txt",
       "C:\\New\\Deep\\a.txt",
       {{"New", "/"}, {"New/Deep", "/"}, {"New/Deep/a.txt", "saved a"}},
       {}},
      {"a file is replaced",
       [&] { test_support::write_host_file(c("New/a.txt"), "old"); },
       "CustomFiles\\a.txt",
       "C:\\New\\a.txt",
       {{"New", "/"}, {"New/a.txt", "saved a"}},
       {}},
      {"a folder is in the way of a file",
       [&] { test_support::write_host_file(c("New/a.txt/inner.txt"), "inner"); },
       "CustomFiles\\a.txt",
       "C:\\New\\a.txt",
       {{"New", "/"}, {"New/a.txt", "/"}, {"New/a.txt/inner.txt", "inner"}},
       {"Cannot copy C:\\Backup\\Backup 1\\CustomFiles\\a.txt: A folder of that name is in the way."}},
      {"a file is in the way of a folder",
       [&] { test_support::write_host_file(c("New/Reports"), "a file"); },
       "CustomFolders\\Reports",
       "C:\\New\\Reports",
       {{"New", "/"}, {"New/Reports", "a file"}},
       {"Cannot copy C:\\Backup\\Backup 1\\CustomFolders\\Reports: A file of that name is in the way."}},
      {"a saved copy that is missing",
       [&] { fs::create_directories(c("New")); },
       "CustomFiles\\gone.txt",
       "C:\\New\\gone.txt",
       {{"New", "/"}},
       {"Cannot copy C:\\Backup\\Backup 1\\CustomFiles\\gone.txt: File not found."}},
      {"a target that names its drive's root",
       [&] { fs::create_directories(c("New")); },
       "CustomFiles\\a.txt",
       "C:\\New\\..",
       {{"New", "/"}},
       {"Cannot copy C:\\Backup\\Backup 1\\CustomFiles\\a.txt: Bad file name or number."}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove_all(c("New"));
    dialogs.shell_errors.clear();
    test.arrange();

    EXPECT_EQ(restore(test.item, test.target).refusal, RestoreOutcome::Refusal::kNone);

    EXPECT_EQ(texts(dialogs.shell_errors), test.shell_errors);
    std::map<std::string, std::string> after;
    for (const auto& [path, what] : test_support::host_tree(tp.drive_c)) {
      if (path.starts_with("New")) after[path] = what;
    }
    EXPECT_EQ(after, test.c_after);
  }
}

// A saved entry that is a link, or lies below one, is refused unread, wherever the link
// points; nothing is made at the target.
TEST_F(RestoreCopyTest, NeverReadsThroughALinkOfTheSet) {
  fs::create_directories(saved / "SysFiles");
  fs::create_directories(saved / "CustomFolders");
  fs::create_directories(tp.drive_c / "Elsewhere");
  test_support::write_host_file(tp.drive_c / "Elsewhere" / "a.txt", "not saved");
  fs::create_symlink(outside / "secret.txt", saved / "SysFiles" / "win.bak");
  fs::create_symlink(outside / "etc", saved / "CustomFolders" / "Reports");
  fs::create_symlink(tp.drive_c / "Elsewhere", saved / "CustomFiles");
  const struct {
    const char* item;
    const char* target;
    const char* link;
  } cases[] = {
      {"SysFiles\\Win.bak", "C:\\WINDOWS\\Win.ini", "C:\\Backup\\Backup 1\\SysFiles\\win.bak"},
      {"CustomFolders\\Reports", "C:\\Data\\Reports", "C:\\Backup\\Backup 1\\CustomFolders\\Reports"},
      {"CustomFiles\\a.txt", "C:\\Docs\\a.txt", "C:\\Backup\\Backup 1\\CustomFiles"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.item);
    const RestoreOutcome outcome = restore(test.item, test.target);
    EXPECT_EQ(outcome.refusal, RestoreOutcome::Refusal::kSavedCopyIsLink);
    EXPECT_EQ(outcome.where, test.link);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tp.host_path(test.target))));
  }
  EXPECT_THAT(dialogs.shell_errors, IsEmpty());
  EXPECT_FALSE(fs::exists(c("WINDOWS")));
  EXPECT_FALSE(fs::exists(c("Data")));
  EXPECT_FALSE(fs::exists(c("Docs")));
}

// A target whose way leaves the drive's folder is refused before anything is written, however
// the way leaves it; the link named is the one that leads out.
TEST_F(RestoreCopyTest, RefusesTargetsWhoseWayLeavesTheDrive) {
  test_support::write_host_file(saved / "CustomFiles" / "passwd", "saved passwd");
  test_support::write_host_file(saved / "CustomFolders" / "etc" / "passwd", "saved passwd");
  // A saved folder that brought a link along, restored as a link.
  fs::create_directories(saved / "CustomFolders" / "Links");
  fs::create_symlink(outside / "etc", saved / "CustomFolders" / "Links" / "etc");
  ASSERT_EQ(restore("CustomFolders\\Links", "C:\\Data\\Links").refusal, RestoreOutcome::Refusal::kNone);
  ASSERT_EQ(fs::read_symlink(c("Data/Links/etc")), outside / "etc");

  fs::create_symlink(outside / "etc", c("Data/Origin"));
  fs::create_directories(c("Way"));
  fs::create_symlink(outside, c("Way/Out"));
  fs::create_symlink("../../../outside", c("Way/Climb"));
  fs::create_symlink("Climb/etc", c("Way/Through climb"));
  fs::create_symlink(tp.prefix / "dosdevices" / "z:" / outside.relative_path(), c("Way/Through Z"));
  const auto before = test_support::host_tree(outside);
  const struct {
    const char* name;
    const char* item;
    const char* target;
    const char* link;
  } cases[] = {
      {"a link the set brought along", "CustomFiles\\passwd", "C:\\Data\\Links\\etc\\passwd",
       "C:\\Data\\Links\\etc"},
      {"a link planted at the origin", "CustomFolders\\etc", "C:\\Data\\Origin", "C:\\Data\\Origin"},
      {"a link planted on the way", "CustomFiles\\passwd", "C:\\Way\\Out\\etc\\passwd", "C:\\Way\\Out"},
      {"a link that climbs out", "CustomFiles\\passwd", "c:\\way\\climb\\etc\\passwd", "C:\\Way\\Climb"},
      {"a link through one that climbs out", "CustomFiles\\passwd", "C:\\Way\\Through climb\\passwd",
       "C:\\Way\\Climb"},
      {"a link that reaches the drive by another way", "CustomFiles\\passwd",
       "C:\\Way\\Through Z\\etc\\passwd", "C:\\Way\\Through Z"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const RestoreOutcome outcome = restore(test.item, test.target);
    EXPECT_EQ(outcome.refusal, RestoreOutcome::Refusal::kLeavesDrive);
    EXPECT_EQ(outcome.where, test.link);
    EXPECT_EQ(outcome.drive, "C:");
  }
  EXPECT_THAT(dialogs.shell_errors, IsEmpty());
  EXPECT_EQ(test_support::host_tree(outside), before);
}

// Links on the way that lead to places on the drive are followed, as the backup read through
// them; ".." in a target's text stops at the drive's root, as in every path.
TEST_F(RestoreCopyTest, FollowsLinksThatStayOnTheDrive) {
  test_support::write_host_file(saved / "CustomFiles" / "a.txt", "saved a");
  fs::create_directories(c("Real Docs"));
  fs::create_symlink("Real Docs", c("Docs"));
  fs::create_symlink(c("Real Docs"), c("Absolute"));
  fs::create_directories(c("A"));
  fs::create_symlink("../Real Docs/./", c("A/up"));
  fs::create_symlink("../Real Docs/a.txt", c("A/at the file"));
  const struct {
    const char* target;
    fs::path lands;
  } cases[] = {
      {"C:\\Docs\\a.txt", c("Real Docs/a.txt")},      {"C:\\Absolute\\sub\\a.txt", c("Real Docs/sub/a.txt")},
      {"C:\\A\\up\\b.txt", c("Real Docs/b.txt")},     {"C:\\A\\at the file", c("Real Docs/a.txt")},
      {"C:\\..\\..\\..\\Top\\a.txt", c("Top/a.txt")},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.target);
    fs::remove(test.lands);
    EXPECT_EQ(restore("CustomFiles\\a.txt", test.target).refusal, RestoreOutcome::Refusal::kNone);
    EXPECT_EQ(test_support::read_host_file(test.lands), "saved a");
  }
  EXPECT_THAT(dialogs.shell_errors, IsEmpty());
  EXPECT_TRUE(fs::is_symlink(c("Docs")));
  EXPECT_TRUE(fs::is_symlink(c("A/at the file")));
}

// Below the target nothing is followed: a file or link standing where a saved file goes is
// replaced, never written through; a link where a saved folder goes is in the way.
TEST_F(RestoreCopyTest, ReplacesLinksBelowTheTargetWithoutFollowingThem) {
  const fs::path reports = saved / "CustomFolders" / "Reports";
  test_support::write_host_file(reports / "a.txt", "saved a");
  test_support::write_host_file(reports / "etc" / "passwd", "saved passwd");
  fs::create_directories(c("Data/Reports"));
  fs::create_symlink(outside / "secret.txt", c("Data/Reports/a.txt"));
  fs::create_symlink(outside / "etc", c("Data/Reports/etc"));
  const auto before = test_support::host_tree(outside);

  EXPECT_EQ(restore("CustomFolders\\Reports", "C:\\Data\\Reports").refusal, RestoreOutcome::Refusal::kNone);

  EXPECT_EQ(test_support::host_tree(outside), before);
  EXPECT_FALSE(fs::is_symlink(c("Data/Reports/a.txt")));
  EXPECT_EQ(test_support::read_host_file(c("Data/Reports/a.txt")), "saved a");
  EXPECT_THAT(
      texts(dialogs.shell_errors),
      ElementsAre("Cannot copy C:\\Backup\\Backup 1\\CustomFolders\\Reports\\etc: A file of that name is "
                  "in the way."));
}

// With the target's attributes asked for, a file that is there keeps its own and a missing one
// gets those given; the saved copy's do not count.
TEST_F(RestoreCopyTest, GivesTheTargetsOwnAttributesWhenAsked) {
  Host& host = tp.host();
  constexpr std::uint32_t kHiddenSystemReadOnly =
      attribute::kHidden | attribute::kSystem | attribute::kReadOnly;
  test_support::write_host_file(saved / "SysFiles" / "Msdos.bak", "saved msdos");
  ASSERT_TRUE(host.set_attributes("C:\\Backup\\Backup 1\\SysFiles\\Msdos.bak", attribute::kArchive).ok());
  RestoreOptions options;
  options.attributes = RestoreOptions::Attributes::kTarget;
  options.attributes_when_new = kHiddenSystemReadOnly;

  EXPECT_EQ(restore("SysFiles\\msdos.bak", "C:\\Msdos.sys", options).refusal, RestoreOutcome::Refusal::kNone);
  EXPECT_EQ(test_support::read_host_file(c("Msdos.sys")), "saved msdos");
  EXPECT_EQ(host.attributes("C:\\Msdos.sys").value_or(0), kHiddenSystemReadOnly);

  test_support::write_host_file(c("IO.SYS"), "old io");
  ASSERT_TRUE(host.set_attributes("C:\\IO.SYS", attribute::kReadOnly | attribute::kHidden).ok());
  EXPECT_EQ(restore("SysFiles\\msdos.bak", "C:\\Io.sys", options).refusal, RestoreOutcome::Refusal::kNone);
  EXPECT_EQ(test_support::read_host_file(c("IO.SYS")), "saved msdos");
  EXPECT_EQ(host.attributes("C:\\IO.SYS").value_or(0), attribute::kReadOnly | attribute::kHidden);
  EXPECT_THAT(dialogs.shell_errors, IsEmpty());
}

TEST_F(RestoreCopyTest, ALinkLoopOnTheWayEndsInTheShellsWindow) {
  test_support::write_host_file(saved / "CustomFiles" / "a.txt", "saved a");
  fs::create_symlink("Loop B", c("Loop A"));
  fs::create_symlink("Loop A", c("Loop B"));

  EXPECT_EQ(restore("CustomFiles\\a.txt", "C:\\Loop A\\a.txt").refusal, RestoreOutcome::Refusal::kNone);

  ASSERT_THAT(dialogs.shell_errors, SizeIs(1));
  EXPECT_EQ(dialogs.shell_errors[0].text,
            "Cannot copy C:\\Backup\\Backup 1\\CustomFiles\\a.txt: Too many levels of symbolic links.");
}

// A restore killed half-way leaves its temporary files beside the files it replaced; the next
// restore into those folders removes them, and leaves alone what is not of that form.
TEST_F(RestoreCopyTest, RemovesWhatKilledWritersLeftInTheFoldersItWritesInto) {
  test_support::write_host_file(saved / "CustomFolders" / "Reports" / "a.txt", "saved a");
  test_support::write_host_file(saved / "CustomFolders" / "Reports" / "sub" / "b.txt", "saved b");
  test_support::write_host_file(c("Data/Reports/a.txt"), "damaged a");
  test_support::write_host_file(c("Data/Reports/.keldara-4242-1-abc.tmp"), "half of a");
  test_support::write_host_file(c("Data/Reports/sub/.keldara-4242-2-abc.tmp"), "half of b");
  test_support::write_host_file(c("Data/.keldara-4242-3-abc.tmp"), "half of something");
  test_support::write_host_file(c("Data/Reports/.keldara-notes.tmp"), "mine");

  restore("CustomFolders\\Reports", "C:\\Data\\Reports");

  EXPECT_THAT(dialogs.shell_errors, IsEmpty());
  EXPECT_EQ(test_support::host_tree(c("Data")),
            (std::map<std::string, std::string>{{"Reports", "/"},
                                                {"Reports/a.txt", "saved a"},
                                                {"Reports/.keldara-notes.tmp", "mine"},
                                                {"Reports/sub", "/"},
                                                {"Reports/sub/b.txt", "saved b"}}));
}

// A file a restore brought back goes again only while it is what the restore wrote, found as
// the restore found its target: never through a link at the file, never off the drive.
TEST_F(RestoreCopyTest, RemovesABroughtBackFileOnlyWhileItIsAsWritten) {
  test_support::write_host_file(c("Docs/a.txt"), "as written");
  test_support::write_host_file(c("Docs/case.txt"), "as written");
  test_support::write_host_file(c("Docs/Read only/b.txt"), "as written");
  EXPECT_HOST_OK(tp.host().set_attributes("C:\\Docs\\Read only\\b.txt", attribute::kReadOnly));
  fs::permissions(c("Docs/Read only"), fs::perms::owner_write, fs::perm_options::remove);
  test_support::write_host_file(c("Docs/other bytes.txt"), "AS WRITTEN");
  test_support::write_host_file(c("Docs/grown.txt"), "as written, and more");
  test_support::write_host_file(c("Docs/linked to.txt"), "as written");
  fs::create_symlink("linked to.txt", c("Docs/link.txt"));
  test_support::write_host_file(outside / "out.txt", "as written");
  fs::create_symlink(outside, c("Out"));
  const auto written = [&](std::string_view path) {
    const FileStamp stamp = tp.host().stamp(path).value();
    return ExpectedFile{stamp.size, stamp.modified_ns, ChecksumOf("as written")};
  };
  const auto times_only = [&](std::string_view path) {
    ExpectedFile expected = written(path);
    expected.checksum.reset();
    return expected;
  };
  const struct {
    const char* target;
    ExpectedFile expected;
    Removal removal;
    fs::path file;  // where the file lies, to see whether it went
  } cases[] = {
      {"C:\\Docs\\a.txt", written("C:\\Docs\\a.txt"), Removal::kRemoved, c("Docs/a.txt")},
      {"C:\\DOCS\\CASE.TXT", times_only("C:\\Docs\\case.txt"), Removal::kRemoved, c("Docs/case.txt")},
      // As on Windows, read-only keeps neither the file nor its folder's entries.
      {"C:\\Docs\\Read only\\b.txt", written("C:\\Docs\\Read only\\b.txt"), Removal::kRemoved,
       c("Docs/Read only/b.txt")},
      {"C:\\Docs\\other bytes.txt", written("C:\\Docs\\other bytes.txt"), Removal::kChanged,
       c("Docs/other bytes.txt")},
      {"C:\\Docs\\grown.txt", written("C:\\Docs\\a.txt"), Removal::kChanged, c("Docs/grown.txt")},
      // Neither the link nor the file it names goes.
      {"C:\\Docs\\link.txt", written("C:\\Docs\\linked to.txt"), Removal::kChanged, c("Docs/linked to.txt")},
      {"C:\\Out\\out.txt", written("Z:" + (outside / "out.txt").string()), Removal::kLeavesDrive,
       outside / "out.txt"},
      {"C:\\Docs\\missing.txt", written("C:\\Docs\\a.txt"), Removal::kNotThere, {}},
      {"C:\\Nowhere\\missing.txt", written("C:\\Docs\\a.txt"), Removal::kNotThere, {}},
  };
  for (const auto& test : cases) {
    auto removal = tp.host().remove_brought_back(test.target, test.expected);
    ASSERT_TRUE(removal.ok()) << test.target << ": " << test_support::describe(removal);
    EXPECT_EQ(removal.value(), test.removal) << test.target;
    if (!test.file.empty()) {
      EXPECT_EQ(fs::exists(test.file), test.removal != Removal::kRemoved) << test.target;
    }
  }
  EXPECT_TRUE(fs::is_symlink(c("Docs/link.txt")));
  // The folder keeps its own mode.
  EXPECT_EQ(fs::status(c("Docs/Read only")).permissions() & fs::perms::owner_write, fs::perms::none);
  auto relative = tp.host().remove_brought_back("Docs\\a.txt", written("C:\\Docs\\grown.txt"));
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error().number(), error_number::kBadFileName);
}

}  // namespace
}  // namespace keldara
