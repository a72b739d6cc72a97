#include "settings/ini/ini.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/host_wrapper.h"
#include "tests/support/test_prefix.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using test_support::TestPrefix;

constexpr std::string_view kFile = "C:\\Settings\\Backup.ini";

// A text with NUL bytes inside, from a literal.
template <std::size_t N>
std::string bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// Counts the writes that reach the host, and fails writes as a full disk would and reads as a
// file without read permission would.
class WatchingHost : public HostWrapper {
 public:
  using HostWrapper::HostWrapper;
  Result<std::string> read_file(std::string_view path) const override {
    if (fail_reads) return Error::permission_denied();
    return HostWrapper::read_file(path);
  }
  Result<FileStamp> stamp(std::string_view path) const override {
    ++stamps;
    return HostWrapper::stamp(path);
  }
  Status write_file_atomic(std::string_view path, std::string_view contents) override {
    ++writes;
    if (fail_writes) return Error::disk_full();
    return HostWrapper::write_file_atomic(path, contents);
  }
  int writes = 0;
  mutable int stamps = 0;
  bool fail_writes = false;
  bool fail_reads = false;
};

class IniTest : public ::testing::Test {
 protected:
  IniTest() { fs::create_directories(tp.drive_c / "Settings"); }

  // Rewrites the file in place (same inode), as an editor that truncates and writes does.
  void rewrite_in_place(std::string_view contents) {
    std::ofstream out(tp.host_path(kFile), std::ios::binary | std::ios::trunc);
    out << contents;
  }

  TestPrefix tp;
  WatchingHost host{tp.host()};
  Ini ini{host};
};

TEST_F(IniTest, MissingFileSectionOrKeyReadsAsDefault) {
  EXPECT_EQ(ini.GetKeyStr(kFile, "Startup", "Destination"), "");
  EXPECT_EQ(ini.GetKeyInt(kFile, "Startup", "Mode"), 0);
  tp.write(kFile, "[Startup]\r\nMode= 2\r\nEmpty=\r\n");
  EXPECT_EQ(ini.GetKeyStr(kFile, "Files", "Mode"), "");
  EXPECT_EQ(ini.GetKeyStr(kFile, "Startup", "Keep"), "");
  EXPECT_EQ(ini.GetKeyInt(kFile, "Startup", "Keep"), 0);
  EXPECT_EQ(ini.GetKeyStr(kFile, "Startup", "Empty"), "");
  EXPECT_EQ(ini.GetKeyInt(kFile, "Startup", "Empty"), 0);
  // Paths that name no file read as defaults too.
  for (std::string_view path : {"", "Q:\\nowhere.ini", "C:\\Settings", "C:\\No\\Such\\Folder\\x.ini"}) {
    EXPECT_EQ(ini.GetKeyStr(path, "Startup", "Mode"), "") << path;
    EXPECT_EQ(ini.GetKeyInt(path, "Startup", "Mode"), 0) << path;
  }
}

TEST_F(IniTest, ValuesReadBackAsTheProgramStoresThem) {
  const std::string v300(300, 'p');
  const std::string v259(259, 'q');
  tp.write(kFile, "[Startup]\r\nA=1\r\nB= 1\r\nC= 12\r\nD=-1\r\nLong=" + v300 + "\r\nExact=" + v259 +
                      "\r\nPath=  C:\\My Backup  \r\n");
  EXPECT_EQ(ini.GetKeyInt(kFile, "Startup", "A"), 1);
  EXPECT_EQ(ini.GetKeyInt(kFile, "Startup", "B"), 1);
  EXPECT_EQ(ini.GetKeyInt(kFile, "Startup", "C"), 12);
  EXPECT_EQ(ini.GetKeyInt(kFile, "Startup", "D"), -1);
  EXPECT_EQ(ini.GetKeyStr(kFile, "Startup", "C"), "12");
  EXPECT_EQ(ini.GetKeyStr(kFile, "Startup", "Long"), v300.substr(0, 259));
  EXPECT_EQ(ini.GetKeyStr(kFile, "Startup", "Exact"), v259);
  EXPECT_EQ(ini.GetKeyStr(kFile, "Startup", "Path"), "C:\\My Backup");
  // Names match without case, in the section and the key, as do the file names.
  EXPECT_EQ(ini.GetKeyStr("c:\\SETTINGS\\backup.INI", "STARTUP", "path"), "C:\\My Backup");
}

TEST_F(IniTest, WritingCreatesTheFileAndReplacesInPlace) {
  ini.SetKeyString(kFile, "Files", "Report.doc", "C:\\Docs\\Report.doc");
  ini.SetKeyString(kFile, "Files", "Count", " 0");
  EXPECT_EQ(tp.read(kFile), "[Files]\r\nReport.doc=C:\\Docs\\Report.doc\r\nCount= 0\r\n");

  ini.SetKeyString(kFile, "files", "COUNT", " 1");
  ini.SetKeyString(kFile, "Startup", "Keep", "3");
  EXPECT_EQ(tp.read(kFile),
            "[Files]\r\nReport.doc=C:\\Docs\\Report.doc\r\nCount= 1\r\n[Startup]\r\nKeep=3\r\n");
  EXPECT_EQ(ini.GetKeyInt(kFile, "Files", "Count"), 1);
  EXPECT_EQ(ini.GetKeyStr(kFile, "Startup", "Keep"), "3");

  // An empty value leaves the key in place, empty.
  ini.SetKeyString(kFile, "Startup", "Keep", "");
  EXPECT_EQ(tp.read(kFile),
            "[Files]\r\nReport.doc=C:\\Docs\\Report.doc\r\nCount= 1\r\n[Startup]\r\nKeep=\r\n");
}

TEST_F(IniTest, DeletesLeaveTheRestOfTheFileByteForByte) {
  const std::string head = "; written by hand\n[System]\nMsdos=1\n\n";
  const std::string tail = "[Startup]\nKeep=3\n; keep this\nDestination=C:\\Backup\n";
  tp.write(kFile, head + "[Files]\nFile 0=C:\\a.txt\nchkFile 0=True\nCount= 0\n\n" + tail);

  ini.DeleteSection(kFile, "FILES");
  EXPECT_EQ(tp.read(kFile), head + tail);
  EXPECT_EQ(ini.GetKeyStr(kFile, "Files", "File 0"), "");
  EXPECT_EQ(ini.GetKeyInt(kFile, "Files", "Count"), 0);

  ini.DeleteKey(kFile, "startup", "KEEP");
  EXPECT_EQ(tp.read(kFile), head + "[Startup]\n; keep this\nDestination=C:\\Backup\n");
  EXPECT_EQ(ini.GetKeyStr(kFile, "Startup", "Destination"), "C:\\Backup");

  // Deleting what is not there writes nothing, and never makes a file.
  const int writes = host.writes;
  ini.DeleteKey(kFile, "Startup", "Keep");
  ini.DeleteSection(kFile, "Files");
  ini.DeleteSection("C:\\Settings\\Other.ini", "Files");
  EXPECT_EQ(host.writes, writes);
  EXPECT_FALSE(tp.exists("C:\\Settings\\Other.ini"));
}

TEST_F(IniTest, MalformedFilesReadAndKeepTheirLines) {
  struct Case {
    const char* name;
    std::string contents;
    std::string expected_value;  // of [S] k
  };
  const Case cases[] = {
      {"binary junk", bytes("\x00\xFF\xFE\x01garbage\r\n[S]\r\nk=v\r\n\x80\x81\x00"), "v"},
      {"NUL bytes in the value", bytes("[S]\r\nk=va\0lue\r\n"), "va"},
      {"a 1 MiB line", "[S]\r\nk=v\r\n" + std::string(1 << 20, 'x') + "\r\n", "v"},
      {"a 1 MiB value", "[S]\r\nk=" + std::string(1 << 20, 'y') + "\r\n", std::string(259, 'y')},
      {"no sections", "k=v\r\nother=1\r\n", ""},
      {"duplicate sections", "[S]\r\nk=first\r\n[S]\r\nk=second\r\n", "first"},
      {"a BOM", "\xEF\xBB\xBF[S]\r\nk=v\r\n", "v"},
      {"a UTF-16 file", bytes("\xFF\xFE[\0S\0]\0\r\0\n\0"), ""},
      {"lone CR line ends", "[S]\rk=v\r", "v"},
      {"no final line end", "[S]\r\nk=v", "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tp.write(kFile, c.contents);
    EXPECT_EQ(ini.GetKeyStr(kFile, "S", "k"), c.expected_value);
    EXPECT_EQ(ini.GetKeyInt(kFile, "S", "missing"), 0);

    // A write changes or adds one line; everything before it is kept byte for byte.
    ini.SetKeyString(kFile, "Added", "key", "value");
    const std::string after = tp.read(kFile);
    ASSERT_GE(after.size(), c.contents.size());
    EXPECT_EQ(after.substr(0, c.contents.size()), c.contents);
    EXPECT_EQ(ini.GetKeyStr(kFile, "Added", "key"), "value");
  }
}

TEST_F(IniTest, AChangeByAnotherProgramIsSeenByTheNextCall) {
  ini.SetKeyString(kFile, "S", "k", "one");
  EXPECT_EQ(ini.GetKeyStr(kFile, "S", "k"), "one");

  // Same size, same file, rewritten at once: the file times may not move at all.
  rewrite_in_place("[S]\r\nk=two\r\n");
  EXPECT_EQ(ini.GetKeyStr(kFile, "S", "k"), "two");
  rewrite_in_place("[S]\r\nk=six\r\n");
  EXPECT_EQ(ini.GetKeyStr(kFile, "S", "k"), "six");

  // Same size with the old modification time put back, as a copy that keeps times does.
  const auto modified = fs::last_write_time(tp.host_path(kFile));
  rewrite_in_place("[S]\r\nk=ten\r\n");
  fs::last_write_time(tp.host_path(kFile), modified);
  EXPECT_EQ(ini.GetKeyStr(kFile, "S", "k"), "ten");

  // A longer file, a file put in place by rename, a deleted file.
  rewrite_in_place("[S]\r\nk=seven\r\n");
  EXPECT_EQ(ini.GetKeyStr(kFile, "S", "k"), "seven");
  const fs::path other = tp.drive_c / "Settings" / "new.tmp";
  std::ofstream(other, std::ios::binary) << "[S]\r\nk=eight\r\n";
  fs::rename(other, tp.host_path(kFile));
  EXPECT_EQ(ini.GetKeyStr(kFile, "S", "k"), "eight");
  fs::remove(tp.host_path(kFile));
  EXPECT_EQ(ini.GetKeyStr(kFile, "S", "k"), "");

  // A write after another program's change builds on that change, never on an old parse.
  rewrite_in_place("[S]\r\nk=nine\r\nmine=1\r\n");
  EXPECT_EQ(ini.GetKeyStr(kFile, "S", "k"), "nine");
  rewrite_in_place("[S]\r\nk=nine\r\nmine=2\r\n");
  ini.SetKeyString(kFile, "S", "k", "eleven");
  EXPECT_EQ(tp.read(kFile), "[S]\r\nk=eleven\r\nmine=2\r\n");
}

TEST_F(IniTest, ABatchWritesEachChangedFileOnceAtTheEnd) {
  constexpr std::string_view kProfile = "C:\\Settings\\profile.ini";
  {
    Ini::Batch outer(ini);
    for (int i = 0; i < 50; ++i) ini.SetKeyString(kFile, "Files", "File " + std::to_string(i), "x");
    {
      Ini::Batch inner(ini);
      ini.SetKeyString(kProfile, "Startup", "Mode", " 2");
      ini.DeleteKey(kFile, "Files", "File 0");
    }
    EXPECT_EQ(host.writes, 0) << "the inner batch must not write";
    EXPECT_FALSE(tp.exists(kFile));
    // Reads inside the batch see what is pending.
    EXPECT_EQ(ini.GetKeyStr(kFile, "Files", "File 49"), "x");
    EXPECT_EQ(ini.GetKeyStr(kFile, "Files", "File 0"), "");
    EXPECT_EQ(ini.GetKeyInt(kProfile, "startup", "mode"), 2);
  }
  EXPECT_EQ(host.writes, 2);
  EXPECT_EQ(ini.GetKeyStr(kFile, "Files", "File 49"), "x");
  EXPECT_EQ(ini.GetKeyStr(kProfile, "Startup", "Mode"), "2");

  // Two spellings of one file that does not exist yet are still one file.
  {
    Ini::Batch batch(ini);
    ini.SetKeyString("C:\\Settings\\Fresh.ini", "Startup", "Keep", "3");
    ini.SetKeyString("c:\\settings\\FRESH.INI", "Startup", "Mode", " 1");
  }
  EXPECT_EQ(tp.read("C:\\Settings\\Fresh.ini"), "[Startup]\r\nKeep=3\r\nMode= 1\r\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tp.drive_c / "Settings")) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(std::count(names.begin(), names.end(), "Fresh.ini"), 1);
  EXPECT_EQ(names.size(), 3u) << "Backup.ini, profile.ini and Fresh.ini only";
}

TEST_F(IniTest, ABatchLooksAtEachFileOnceAndSeesOtherProgramsAfterwards) {
  tp.write(kFile, "[Files]\r\nFile 0=a\r\nFile 1=b\r\n");
  {
    Ini::Batch lookups(ini);
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ(ini.GetKeyStr(kFile, "Files", "File " + std::to_string(i % 2)), i % 2 ? "b" : "a");
    EXPECT_EQ(host.stamps, 1);
    rewrite_in_place("[Files]\r\nFile 0=changed\r\n");
    EXPECT_EQ(ini.GetKeyStr(kFile, "Files", "File 0"), "a") << "the batch keeps its one look";
  }
  EXPECT_EQ(ini.GetKeyStr(kFile, "Files", "File 0"), "changed");
  EXPECT_EQ(ini.GetKeyStr(kFile, "Files", "File 1"), "");
}

TEST_F(IniTest, WithoutABatchEveryWriteIsOnDiskWhenItReturns) {
  for (int i = 0; i < 3; ++i) {
    ini.SetKeyString(kFile, "S", "k" + std::to_string(i), "v");
    EXPECT_EQ(host.writes, i + 1);
    EXPECT_EQ(Ini(tp.host()).GetKeyStr(kFile, "S", "k" + std::to_string(i)), "v");
  }
  ini.SetKeyString(kFile, "S", "k0", "v");  // the same value: nothing to write
  EXPECT_EQ(host.writes, 3);
}

TEST_F(IniTest, AFailedWriteLeavesTheOldFileAndIsNotRemembered) {
  const std::string old = "[S]\r\nk=old\r\n";
  tp.write(kFile, old);

  // Read-only file: the write is refused, the file is as it was, and reads show the disk.
  ASSERT_HOST_OK(tp.host().set_attributes(kFile, attribute::kReadOnly));
  ini.SetKeyString(kFile, "S", "k", "new");
  ini.DeleteSection(kFile, "S");
  EXPECT_EQ(tp.read(kFile), old);
  EXPECT_EQ(ini.GetKeyStr(kFile, "S", "k"), "old");
  ASSERT_HOST_OK(tp.host().set_attributes(kFile, attribute::kNormal));
  // Lost without notice, but counted for callers that must know.
  EXPECT_EQ(ini.lost_writes(), 2);
  EXPECT_EQ(ini.last_lost_write()->number(), error_number::kPermissionDenied);

  // Full disk, inside and outside a batch.
  host.fail_writes = true;
  ini.SetKeyString(kFile, "S", "k", "new");
  EXPECT_EQ(ini.GetKeyStr(kFile, "S", "k"), "old");
  {
    Ini::Batch batch(ini);
    ini.SetKeyString(kFile, "S", "k", "batched");
  }
  EXPECT_EQ(ini.GetKeyStr(kFile, "S", "k"), "old");
  EXPECT_EQ(tp.read(kFile), old);
  host.fail_writes = false;
  EXPECT_EQ(ini.lost_writes(), 4);
  EXPECT_EQ(ini.last_lost_write()->number(), error_number::kDiskFull);
  ini.SetKeyString(kFile, "S", "k", "written");
  EXPECT_EQ(ini.lost_writes(), 4);

  // Paths that cannot be written: the write is lost without notice.
  const struct {
    std::string_view path;
    int number;
  } unwritable[] = {{"C:\\No\\Such\\Folder\\x.ini", error_number::kPathNotFound},
                    {"Q:\\x.ini", error_number::kPathNotFound},
                    {"", error_number::kPathNotFound},
                    {"C:\\Settings", error_number::kPathFileAccess}};
  for (const auto& [path, number] : unwritable) {
    const int lost = ini.lost_writes();
    ini.SetKeyString(path, "S", "k", "v");
    EXPECT_EQ(ini.GetKeyStr(path, "S", "k"), "") << path;
    EXPECT_EQ(ini.lost_writes(), lost + 1) << path;
    EXPECT_EQ(ini.last_lost_write()->number(), number) << path;
  }
  EXPECT_FALSE(fs::exists(tp.drive_c / "No"));
}

TEST_F(IniTest, AFileThatCannotBeReadIsNeverOverwritten) {
  const std::string secret = "[S]\r\nk=secret\r\n";
  tp.write(kFile, secret);
  host.fail_reads = true;  // as for a file without read permission
  EXPECT_EQ(ini.GetKeyStr(kFile, "S", "k"), "");
  ini.SetKeyString(kFile, "S", "other", "v");
  ini.DeleteSection(kFile, "S");
  EXPECT_EQ(host.writes, 0);
  host.fail_reads = false;
  EXPECT_EQ(tp.read(kFile), secret);
  EXPECT_EQ(ini.GetKeyStr(kFile, "S", "k"), "secret");
}

// Commit tells whether a batch's writes took, naming the file and the reason; the files hold
// their old text or the batch's, never a part of it.
TEST_F(IniTest, ACommittedBatchTellsWhatDidNotTake) {
  constexpr std::string_view kOther = "C:\\Settings\\Other.ini";
  tp.write(kFile, "[Startup]\r\nMode= 0\r\n");
  {
    Ini::Batch batch(ini);
    ini.SetKeyString(kFile, "Startup", "Mode", " 1");
    ini.SetKeyString(kOther, "Startup", "Keep", "3");
    EXPECT_HOST_OK(batch.Commit());
  }
  EXPECT_EQ(tp.read(kFile), "[Startup]\r\nMode= 1\r\n");
  EXPECT_EQ(ini.GetKeyStr(kOther, "Startup", "Keep"), "3");

  // A full disk: the first file that cannot be written is named, and nothing after it is written.
  {
    Ini::Batch batch(ini);
    ini.SetKeyString(kFile, "Startup", "Mode", " 2");
    host.fail_writes = true;
    const Status status = batch.Commit();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().number(), 61);
    EXPECT_EQ(status.error().source(), kFile);
  }
  host.fail_writes = false;
  EXPECT_EQ(tp.read(kFile), "[Startup]\r\nMode= 1\r\n");
  EXPECT_EQ(ini.GetKeyStr(kFile, "Startup", "Mode"), "1");

  // A value that a file cannot hold, and a file that cannot be read: nothing of the batch is written.
  struct Case {
    std::string_view file;
    std::string value;
    std::string reason;
  };
  fs::create_directories(tp.host_path("C:\\Settings\\Folder.ini"));
  const Case cases[] = {
      {kFile, "C:\\Program Files\\Kel\ndara\\Backup.ini", "line break"},
      {"C:\\Settings\\Folder.ini", "x", "cannot be read"},
      {"Q:\\nowhere.ini", "x", "names no file"},
  };
  for (const Case& c : cases) {
    const int writes_before = host.writes;
    Ini::Batch batch(ini);
    ini.SetKeyString(kOther, "Startup", "Keep", "4");
    ini.SetKeyString(c.file, "Startup", "SettingsFile", c.value);
    const Status status = batch.Commit();
    ASSERT_FALSE(status.ok()) << c.reason;
    EXPECT_EQ(status.error().source(), c.file);
    EXPECT_NE(status.error().description().find(c.reason), std::string::npos) << status.error().description();
    EXPECT_EQ(host.writes, writes_before) << c.reason;
    EXPECT_EQ(ini.GetKeyStr(kOther, "Startup", "Keep"), "3") << c.reason;
  }
  EXPECT_EQ(tp.read(kFile), "[Startup]\r\nMode= 1\r\n");

  // Without a commit, a batch still writes what it can and says nothing, as before.
  {
    Ini::Batch batch(ini);
    ini.SetKeyString(kFile, "Startup", "SettingsFile", "a\nb");
  }
  EXPECT_EQ(ini.GetKeyStr(kFile, "Startup", "SettingsFile"), "a");
}

TEST_F(IniTest, WritesCannotAddLinesOrSections) {
  ini.SetKeyString(kFile, "Files", "a.txt", "C:\\a.txt\r\n[Startup]\r\nMode= 1");
  ini.SetKeyString(kFile, "Files", "[Startup].txt", "C:\\[Startup].txt");
  ini.SetKeyString(kFile, "Files]\r\n[Startup", "Mode", " 1");
  EXPECT_EQ(tp.read(kFile), "[Files]\r\na.txt=C:\\a.txt\r\n");
  EXPECT_EQ(ini.GetKeyInt(kFile, "Startup", "Mode"), 0);
}

}  // namespace
}  // namespace keldara
