/*
 * Tests the four shared file operations: the name taken from a path, the 16-bit length limit,
 * which listed entries count as ordinary files, how the Windows folder comes from the system
 * folder, and how the copy runs under the busy cursor. Fixture tests write files and set
 * attributes through tp, then call through ctx. The Windows folder test builds its own prefix and
 * context for each case, because the system folder is set through the prefix's host options.
 */
#include "backup/file_operations.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "backup/backup_test_support.h"
#include "platform/fs/host.h"
#include "settings/ini/ini.h"
#include "tests/support/engine_fixture.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

using test_support::EngineFixture;
using test_support::TestPrefix;

TEST(FilenameFromPath, TakesTheTextAfterTheLastBackslash) {
  struct Case {
    const char* path;
    const char* name;
  };
  // A trailing backslash, a bare name, a drive root and an empty path all give "". A path with
  // only forward slashes gives "" too, since only the backslash separates.
  const Case cases[] = {
      {"C:\\Docs\\Report.txt", "Report.txt"},
      {"C:\\Docs\\", ""},
      {"Report.txt", ""},
      {"\\Report.txt", "Report.txt"},
      {"C:\\My Docs", "My Docs"},
      {"D:\\", ""},
      {"", ""},
      {"C:\\a\\b.c\\d.e.f", "d.e.f"},
      {"C:/Docs/Report.txt", ""},
      {"C:\\R\xC3\xA9sum\xC3\xA9s\\\xC3\xA9t\xC3\xA9.doc", "\xC3\xA9t\xC3\xA9.doc"},
  };
  for (const Case& c : cases) EXPECT_EQ(FilenameFromPath(c.path), c.name) << c.path;
}

TEST(FilenameFromPath, RaisesError999BeyondTheSixteenBitLength) {
  // Characters are counted, not bytes: 32,767 two-byte letters still fit.
  const std::string longest = "C:\\" + std::string(32764, 'a');
  // "C:\" plus 32,764 letters is exactly 32,767 characters, the largest allowed. The same count of
  // two-byte letters is 65,531 bytes and still passes, because character_count skips continuation
  // bytes.
  EXPECT_EQ(FilenameFromPath(longest), std::string(32764, 'a'));
  std::string wide = "C:\\";
  for (int i = 0; i < 32764; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(FilenameFromPath(wide).size(), 2u * 32764);

  // One more letter makes 32,768 characters, so the call must throw Error 999 from
  // FilenameFromPath.
  try {
    static_cast<void>(FilenameFromPath(longest + "a"));
    ADD_FAILURE() << "no error for 32,768 characters";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), 999);
    EXPECT_EQ(error.source(), "FilenameFromPath");
  }
}

class FileExistsTest : public EngineFixture {};

TEST_F(FileExistsTest, MatchesOnlyOrdinaryFiles) {
  tp.write("C:\\Data\\plain.txt", "p");
  tp.write("C:\\Data\\readonly.txt", "r");
  tp.write("C:\\Data\\archived.txt", "a");
  tp.write("C:\\Data\\hidden.txt", "h");
  tp.write("C:\\Data\\system.txt", "s");
  tp.write("C:\\Only\\hidden.dat", "h");
  tp.write("C:\\Data\\Folder\\inside.txt", "f");
  ASSERT_HOST_OK(tp.host().set_attributes("C:\\Data\\readonly.txt", attribute::kReadOnly));
  ASSERT_HOST_OK(tp.host().set_attributes("C:\\Data\\archived.txt", attribute::kArchive));
  ASSERT_HOST_OK(tp.host().set_attributes("C:\\Data\\hidden.txt", attribute::kHidden));
  ASSERT_HOST_OK(tp.host().set_attributes("C:\\Data\\system.txt", attribute::kSystem));
  ASSERT_HOST_OK(tp.host().set_attributes("C:\\Only\\hidden.dat", attribute::kHidden));

  struct Case {
    const char* path;
    bool exists;
  };
  // Read-only and archived files match, and the case of the letters does not matter. Hidden files,
  // system files and the folder fail. C:\Only holds only a hidden file, so "*" there finds
  // nothing.
  const Case cases[] = {
      {"C:\\Data\\plain.txt", true},    {"C:\\DATA\\PLAIN.TXT", true},    {"C:\\Data\\readonly.txt", true},
      {"C:\\Data\\archived.txt", true}, {"C:\\Data\\hidden.txt", false},  {"C:\\Data\\system.txt", false},
      {"C:\\Data\\Folder", false},      {"C:\\Data\\missing.txt", false}, {"C:\\Missing\\plain.txt", false},
      {"Q:\\Data\\plain.txt", false},   {"C:\\Data\\*.txt", true},        {"C:\\Data\\pl?in.*", true},
      {"C:\\Data\\*.zzz", false},       {"C:\\Only\\*", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FileExists(ctx, c.path), c.exists) << "path: " << c.path;
}

TEST(GetWindowsFolder, TakesTheTextBeforeTheFirstSystemFolder) {
  struct Case {
    const char* system_folder;
    const char* windows;
  };
  // "C:\SYSTEMS\WIN\SYSTEM" gives "C:" because the first "\SYSTEM" found is the start of
  // "\SYSTEMS". "SYSTEM32" is cut at its "\SYSTEM" too. The blanks around " C:\WINDOWS " are
  // trimmed.
  const Case cases[] = {
      {"C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS"},
      {"D:\\WIN98\\SYSTEM", "D:\\WIN98"},
      {"C:\\SYSTEMS\\WIN\\SYSTEM", "C:"},
      {"C:\\WINDOWS\\SYSTEM32", "C:\\WINDOWS"},
      {" C:\\WINDOWS \\SYSTEM", "C:\\WINDOWS"},
      // Without "\SYSTEM" in exactly that case the folder above the system folder still
      // serves: it is where the Windows folder's files lie.
      {"C:\\Windows\\System", "C:\\Windows"},
  };
  for (const Case& c : cases) {
    TestPrefix tp([&](HostOptions& options) { options.system_folder = c.system_folder; });
    FrmMain form;
    ScriptedDialogs dialogs;
    Ini ini(tp.host());
    Context ctx{tp.host(), form, ini, nullptr, dialogs, {}};
    EXPECT_EQ(GetWindowsFolder(ctx), c.windows) << c.system_folder;
  }
}

class CopyItemTest : public EngineFixture {};

// Each CopyItem holds its own BusyCursor, so the cursor goes on, off, on, off. The second target's
// folders did not exist, yet the file is still written there.
TEST_F(CopyItemTest, ReplacesAndMakesFoldersUnderTheBusyCursor) {
  tp.write("C:\\Src\\a.txt", "new");
  tp.write("C:\\Dst\\a.txt", "old");
  CopyItem(ctx, "C:\\Src\\a.txt", "C:\\Dst\\a.txt");
  CopyItem(ctx, "C:\\Src\\a.txt", "C:\\Deep\\Er\\b.txt");
  EXPECT_EQ(tp.read("C:\\Dst\\a.txt"), "new");
  EXPECT_EQ(tp.read("C:\\Deep\\Er\\b.txt"), "new");
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(dialogs.busy_changes, (std::vector<bool>{true, false, true, false}));
}

// The wrapped host fails the copy call itself, so CopyItem throws. BusyCursor's destructor still
// runs during unwinding and turns the cursor off.
TEST_F(CopyItemTest, AFailedCallIsThrownAndTheCursorComesBack) {
  test_support::FailingCopyHost failing(tp.host());
  failing.fail_copy_of("C:\\Src\\a.txt");
  Context wrapped{failing, form, ini, nullptr, dialogs, {}};
  try {
    CopyItem(wrapped, "C:\\Src\\a.txt", "C:\\Dst\\a.txt");
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), error_number::kOutOfMemory);
  }
  EXPECT_EQ(dialogs.busy_changes, (std::vector<bool>{true, false}));
}

// A missing source is shown only in the shell's own error window, so the caller gets no exception
// and no target file appears.
TEST_F(CopyItemTest, ACopyTheShellCannotMakeIsNoErrorForTheCaller) {
  EXPECT_NO_THROW(CopyItem(ctx, "C:\\Missing\\a.txt", "C:\\Dst\\a.txt"));
  EXPECT_FALSE(dialogs.shell_errors.empty());
  EXPECT_FALSE(tp.exists("C:\\Dst\\a.txt"));
}

}  // namespace
}  // namespace keldara
