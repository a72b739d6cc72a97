/*
 * Exercises the Linux Host from make_linux_host on real folders. Each test builds a throwaway
 * prefix through TestPrefix, with drives as links in dosdevices, and calls the Host with
 * Windows-style path text. Results are checked against the host file system directly with lstat,
 * getxattr, read_symlink and file contents, so the tests pin both what the Host returns and what
 * it leaves on disk. Errors are compared by their number() alone. Tests that change the process's
 * current folder or environment put them back, since the Host reads both.
 */
#include "platform/fs/linux_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/copy/disk_attributes.h"
#include "platform/copy/temp_file.h"
#include "platform/fs/prefix.h"
#include "tests/support/test_prefix.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using test_support::TestPrefix;

// Creates any missing parent folders first, so a test can name a deep path in one call; an
// existing file is replaced, not appended to, and the default contents are one byte.
void touch(const fs::path& path, std::string_view contents = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

// Reads in binary so CR LF pairs compare exactly as written; a missing file gives an empty string
// rather than a failure.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// lstat reports a link's own mode rather than its target's, and the 07777 mask drops the file-type
// bits so only permission, setuid, setgid and sticky bits are compared.
mode_t mode_of(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sorting makes listings comparable whatever order the directory returns; the order is by bytes,
// so upper-case names such as README come before lower-case ones.
std::vector<std::string> names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

// --- Resolution -------------------------------------------------------------------------------

TEST(LinuxHostResolve, MapsDrivesCaseAndSeparators) {
  TestPrefix tp;
  touch(tp.drive_c / "Docs" / "Report.TXT");
  const fs::path d = tp.root / "other";
  tp.map_drive('d', d);
  fs::create_directories(d / "Sets");
  // Expected C: paths go through canonical because resolve returns paths with links resolved, the
  // dosdevices link included, so a plain drive_c path would not compare equal.
  const fs::path c = fs::canonical(tp.drive_c);

  struct Case {
    std::string text;
    fs::path expected;
  } cases[] = {
      {"C:\\Docs\\Report.TXT", c / "Docs" / "Report.TXT"},
      {"c:\\docs\\report.txt", c / "Docs" / "Report.TXT"},                   // case-insensitive match
      {"C:/Docs/report.txt", c / "Docs" / "Report.TXT"},                     // forward slashes
      {"C:\\\\Docs\\\\\\report.txt", c / "Docs" / "Report.TXT"},             // empty components
      {"\\DOCS\\Report.txt", c / "Docs" / "Report.TXT"},                     // rootless: drive C:
      {"C:\\Docs\\New Folder\\x.txt", c / "Docs" / "New Folder" / "x.txt"},  // missing keeps spelling
      {"C:\\Docs\\..\\Docs\\.\\report.txt", c / "Docs" / "Report.TXT"},
      {"C:\\..\\..\\Docs", c / "Docs"},  // ".." stops at the drive's root
      {"C:", c},
      {"C:\\", c},
      {"d:\\SETS", fs::canonical(d) / "Sets"},
      {"D:Sets", fs::canonical(d) / "Sets"},
  };
  // An existing component comes back in its on-disk spelling, a missing one ('New Folder',
  // 'x.txt') keeps the spelling given, and '..' at a drive root stays at the root, so
  // 'C:\\..\\..\\Docs' is C:\\Docs.
  for (const auto& [text, expected] : cases) {
    auto resolved = tp.host().resolve(text);
    ASSERT_TRUE(resolved.ok()) << text << ": " << resolved.error().what();
    EXPECT_EQ(resolved.value(), expected) << text;
  }
}

TEST(LinuxHostResolve, ReportsBadPaths) {
  TestPrefix tp;
  // The NUL case is built with an explicit length of 6 so the byte after 'a' stays inside the
  // string instead of ending it.
  struct Case {
    std::string text;
    int number;
  } cases[] = {
      {"Q:\\Backup", 76},                    // unmapped drive
      {std::string("C:\\a\0b", 6), 52},      // NUL byte
      {"C:\\" + std::string(256, 'a'), 52},  // component over 255 bytes
      {"C:" +
           [] {
             // Appends nine-byte pieces ('\\abcdefgh') until the size reaches 40000: 4444 pieces
             // give 39996, so a 4445th makes 40005 bytes. Each component is far below the 255-byte
             // name limit, so only the length of the whole path can fail.
             std::string s;
             while (s.size() < 40000) s += "\\abcdefgh";
             return s;
           }(),
       52},  // longer than the host can hold
  };
  // Messages show only the first 40 bytes so the long case does not flood the output. Bad text
  // fails with a number: 76 for a drive with no dosdevices link, 52 for text the host cannot name.
  for (const auto& [text, number] : cases) {
    auto resolved = tp.host().resolve(text);
    ASSERT_FALSE(resolved.ok()) << text.substr(0, 40);
    EXPECT_EQ(resolved.error().number(), number) << text.substr(0, 40);
  }
  // 255 bytes is still a name.
  EXPECT_HOST_OK(tp.host().resolve("C:\\" + std::string(255, 'a')));
}

// Text without a drive is taken from the process's current folder. The test restores that folder
// before any assertion, so a failing ASSERT cannot leave later tests running elsewhere.
TEST(LinuxHostResolve, RelativePathsUseTheCurrentFolder) {
  TestPrefix tp;
  touch(tp.drive_c / "Work" / "Notes.txt");
  const fs::path before = fs::current_path();
  fs::current_path(tp.drive_c / "Work");
  auto resolved = tp.host().resolve("notes.TXT");
  // '..\\Work' climbs from Work to drive_c and back down, showing that '..' in relative text
  // starts from the current folder.
  auto up = tp.host().resolve("..\\Work");
  fs::current_path(before);
  ASSERT_HOST_OK(resolved);
  EXPECT_EQ(resolved.value(), fs::canonical(tp.drive_c) / "Work" / "Notes.txt");
  ASSERT_HOST_OK(up);
  EXPECT_EQ(up.value(), fs::canonical(tp.drive_c) / "Work");
}

// The folder name is not valid UTF-8, so matching without case must neither reject nor change its
// bytes; resolve and list_folder must both give the name back byte for byte.
TEST(LinuxHostResolve, NamesThatAreNotUtf8StillWork) {
  TestPrefix tp;
  const std::string latin1 = "Caf\xe9";  // "Café" in an 8-bit code page
  touch(tp.drive_c / latin1 / "a.txt", "data");
  auto resolved = tp.host().resolve("C:\\" + latin1 + "\\A.TXT");
  ASSERT_HOST_OK(resolved);
  EXPECT_EQ(slurp(resolved.value()), "data");
  auto listed = tp.host().list_folder("C:\\", ListFilter::kFilesAndFolders);
  ASSERT_HOST_OK(listed);
  EXPECT_NE(std::find(names(listed.value()).begin(), names(listed.value()).end(), latin1),
            names(listed.value()).end());
}

TEST(LinuxHostResolve, UnicodeLettersMatchWithoutCase) {
  TestPrefix tp;
  touch(tp.drive_c / "Ärger" / "Öl.txt");
  // Lower-case ä and ö match upper-case Ä and Ö on disk, so case-insensitive matching covers more
  // than ASCII letters.
  auto resolved = tp.host().resolve("C:\\äRGER\\öL.TXT");
  ASSERT_HOST_OK(resolved);
  EXPECT_EQ(resolved.value(), fs::canonical(tp.drive_c) / "Ärger" / "Öl.txt");
}

// Two links naming each other make resolve fail with 76 instead of following them forever;
// attributes fails and folder_exists is false on the same loop.
TEST(LinuxHostResolve, SymbolicLinkLoopIsAnErrorNotAHang) {
  TestPrefix tp;
  fs::create_symlink("loop_b", tp.drive_c / "loop_a");
  fs::create_symlink("loop_a", tp.drive_c / "loop_b");
  auto resolved = tp.host().resolve("C:\\loop_a\\file.txt");
  ASSERT_FALSE(resolved.ok());
  EXPECT_EQ(resolved.error().number(), 76);
  auto attrs = tp.host().attributes("C:\\loop_a");
  ASSERT_FALSE(attrs.ok());
  EXPECT_FALSE(tp.host().folder_exists("C:\\loop_a"));
}

// Each resolve must see the drive's current link chain: re-pointing dosdevices/d:, re-pointing a
// link further along the chain, and deleting the drive link each take effect on the very next
// call.
TEST(LinuxHostResolve, ARepointedDriveCountsAtOnce) {
  TestPrefix tp;
  const fs::path first = tp.root / "first";
  const fs::path second = tp.root / "second";
  const fs::path third = tp.root / "third";
  for (const auto& folder : {first, second, third}) fs::create_directories(folder);
  // D: reaches its folder through a second link, as a drive pointed at a mount point may.
  fs::create_directory_symlink(first, tp.root / "via");
  // D: names 'via', itself a link to first, so the result is first/file.txt, reached through both
  // links; file.txt does not exist, so a missing last component is accepted.
  tp.map_drive('d', tp.root / "via");
  auto resolved = tp.host().resolve("D:\\file.txt");
  ASSERT_HOST_OK(resolved);
  EXPECT_EQ(resolved.value(), first / "file.txt");

  tp.map_drive('d', second);  // the drive's own link re-pointed
  resolved = tp.host().resolve("D:\\file.txt");
  ASSERT_HOST_OK(resolved);
  EXPECT_EQ(resolved.value(), second / "file.txt");

  tp.map_drive('d', tp.root / "via");
  fs::remove(tp.root / "via");  // a link further on re-pointed
  fs::create_directory_symlink(third, tp.root / "via");
  resolved = tp.host().resolve("D:\\file.txt");
  ASSERT_HOST_OK(resolved);
  EXPECT_EQ(resolved.value(), third / "file.txt");

  fs::remove(tp.prefix / "dosdevices" / "d:");  // and taken away
  resolved = tp.host().resolve("D:\\file.txt");
  ASSERT_FALSE(resolved.ok());
  EXPECT_EQ(resolved.error().number(), 76);
}

// windows_path picks the drive whose resolved target is the longest prefix of the host path, so
// paths under drive_c/Mounted map to D: though C: also covers them, and Z: at / catches everything
// else.
TEST(LinuxHostResolve, ReverseMapPicksTheLongestDrive) {
  TestPrefix tp;
  // D: lies inside C:, so paths under it are D: paths, the rest C:, and anything else Z:.
  tp.map_drive('d', tp.drive_c / "Mounted");
  // A drive whose link is named in upper case, as Windows tools write it, counts as well.
  fs::create_directories(tp.root / "upper");
  // This drive link is named 'E:' in upper case and is still found when mapping back.
  fs::create_directory_symlink(tp.root / "upper", tp.prefix / "dosdevices" / "E:");
  struct Case {
    fs::path host;
    std::string windows;
  } cases[] = {
      {tp.drive_c / "Docs" / "a.txt", "C:\\Docs\\a.txt"},
      {tp.drive_c / "Mounted" / "x", "D:\\x"},
      {tp.root / "upper" / "f.txt", "E:\\f.txt"},
      {tp.drive_c, "C:\\"},
      {tp.prefix / "dosdevices" / "c:" / "Docs", "C:\\Docs"},  // through the drive's link
      {fs::path("/usr/bin"), "Z:\\usr\\bin"},
  };
  // The case through dosdevices/c: shows that links in the input are resolved before matching; a
  // drive's root maps to 'C:\\' with its separator.
  for (const auto& [host, windows] : cases) {
    auto mapped = tp.host().windows_path(host);
    ASSERT_TRUE(mapped.ok()) << host << ": " << mapped.error().what();
    EXPECT_EQ(mapped.value(), windows) << host;
  }
  // With z: removed, a path outside every drive has no Windows name and fails with 76.
  fs::remove(tp.prefix / "dosdevices" / "z:");
  auto unmapped = tp.host().windows_path("/usr/bin");
  ASSERT_FALSE(unmapped.ok());
  EXPECT_EQ(unmapped.error().number(), 76);
}

// --- Attributes -------------------------------------------------------------------------------

TEST(LinuxHostAttributes, RoundTripOfEveryBit) {
  // Each pass sets bits and reads them back through a differently cased spelling, for a file and
  // for a folder, so set_attributes and attributes agree on every mix listed.
  TestPrefix tp;
  touch(tp.drive_c / "f.txt");
  fs::create_directories(tp.drive_c / "Folder");
  const std::uint32_t cases[] = {0, 1, 2, 4, 32, 1 | 2 | 4, 2 | 4 | 32, 1 | 32};
  for (const std::uint32_t bits : cases) {
    ASSERT_HOST_OK(tp.host().set_attributes("C:\\F.TXT", bits));
    auto got = tp.host().attributes("c:\\f.txt");
    ASSERT_HOST_OK(got);
    EXPECT_EQ(got.value(), bits) << bits;

    // The folder is given the directory bit with the rest, which set_attributes must accept and
    // attributes must report back.
    ASSERT_HOST_OK(tp.host().set_attributes("C:\\Folder", bits | attribute::kDirectory));
    auto folder = tp.host().attributes("C:\\Folder");
    ASSERT_HOST_OK(folder);
    EXPECT_EQ(folder.value(), bits | attribute::kDirectory) << bits;
  }
  // Read-only is the owner's write bit; the others are the extended attribute's text.
  ASSERT_HOST_OK(tp.host().set_attributes("C:\\f.txt", 1 | 2 | 4));
  // 1|2|4 is 7, yet the stored text is 0x6: the read-only bit is kept only as the missing owner
  // write permission, not in the extended attribute.
  EXPECT_EQ(mode_of(tp.drive_c / "f.txt") & S_IWUSR, 0u);
  // Zeroed first because getxattr does not add a terminating NUL, so the value compares as a C
  // string.
  char value[32] = {};
  ASSERT_GT(::getxattr((tp.drive_c / "f.txt").c_str(), kDosAttributeName, value, sizeof value), 0);
  EXPECT_STREQ(value, "0x6");
}

// setxattr writes values directly, standing in for ones left by other tools or damaged; attributes
// must read them leniently instead of failing.
TEST(LinuxHostAttributes, ReadsForeignAndDamagedValues) {
  TestPrefix tp;
  const fs::path file = tp.drive_c / "f.txt";
  touch(file);
  // Hex with either 'x' case and plain decimal are both read ('34' is 32|2); reading stops at a
  // NUL; '0x11' gives 0 because read-only and directory come from the file, which is writable and
  // not a folder; unreadable or empty text gives 0; the last value is longer than a first read
  // takes.
  struct Case {
    std::string value;
    std::uint32_t expected;
  } cases[] = {
      {"0x22", 32 | 2},
      {"0X6", 6},
      {std::string("0x20\0\x03\x00\x03\x00junk", 14), 32},  // text, then a binary tail
      {"0x11", 0},  // read-only and directory come from the file, never from the attribute
      {"garbage", 0},
      {"0x", 0},
      {"34", 32 | 2},
      {"", 0},
      {std::string("0x4\0", 4) + std::string(300, '\x01'), 4},  // longer than a first read takes
  };
  for (const auto& [value, expected] : cases) {
    // The size argument keeps embedded NUL bytes inside the value; each case overwrites the one
    // before.
    ASSERT_EQ(::setxattr(file.c_str(), kDosAttributeName, value.data(), value.size(), 0), 0);
    auto got = tp.host().attributes("C:\\f.txt");
    ASSERT_HOST_OK(got);
    EXPECT_EQ(got.value(), expected) << value;
  }
}

// A missing last name gives 53 while a missing folder before it gives 76, so callers can tell the
// two apart.
TEST(LinuxHostAttributes, MissingEntriesAndLinks) {
  TestPrefix tp;
  touch(tp.drive_c / "target.txt");
  fs::create_symlink("target.txt", tp.drive_c / "link.txt");
  fs::create_symlink("nowhere.txt", tp.drive_c / "dangling.txt");

  auto missing = tp.host().attributes("C:\\nope.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().number(), 53);
  auto no_folder = tp.host().attributes("C:\\NoFolder\\nope.txt");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().number(), 76);
  // dangling.txt exists as a link, but attributes follows it to the missing target and reports 53
  // as for a missing file.
  auto dangling = tp.host().attributes("C:\\dangling.txt");
  ASSERT_FALSE(dangling.ok());
  EXPECT_EQ(dangling.error().number(), 53);
  auto set_missing = tp.host().set_attributes("C:\\nope.txt", 0);
  ASSERT_FALSE(set_missing.ok());
  EXPECT_EQ(set_missing.error().number(), 53);

  // A link has the attributes of what it names, and setting them through it changes the target.
  ASSERT_HOST_OK(tp.host().set_attributes("C:\\link.txt", attribute::kHidden));
  // Reading the target rather than the link proves set_attributes wrote through the link.
  auto target = tp.host().attributes("C:\\target.txt");
  ASSERT_HOST_OK(target);
  EXPECT_EQ(target.value(), attribute::kHidden);
}

// A file system without user extended attributes: hidden and system cannot be kept there, and
// saying so is better than losing them; archive alone is not worth a failure.
TEST(LinuxHostAttributes, FileSystemWithoutExtendedAttributes) {
  // P: points at /proc/self, a file system that cannot store the extended attribute.
  TestPrefix tp;
  tp.map_drive('p', "/proc/self");
  // Archive alone is accepted although it cannot be stored, so reading back gives kNormal.
  ASSERT_HOST_OK(tp.host().set_attributes("P:\\comm", attribute::kArchive));
  auto read = tp.host().attributes("P:\\comm");
  ASSERT_HOST_OK(read);
  EXPECT_EQ(read.value(), attribute::kNormal);
  // Any request with hidden or system fails with 75 instead of dropping those bits, even when
  // archive comes along.
  for (const std::uint32_t bits : {attribute::kHidden, attribute::kSystem | attribute::kArchive}) {
    Status set = tp.host().set_attributes("P:\\comm", bits);
    ASSERT_FALSE(set.ok()) << bits;
    EXPECT_EQ(set.error().number(), 75) << bits;
  }
}

// --- Listings ---------------------------------------------------------------------------------

class LinuxHostListing : public ::testing::Test {
 protected:
  // One folder holds one entry per attribute kind plus a dangling link, so each filter's result
  // shows which kinds it lets through; attributes are set through the Host so they are stored in
  // the form it reads.
  void SetUp() override {
    touch(tp.drive_c / "Set" / "normal.txt");
    touch(tp.drive_c / "Set" / "readonly.txt");
    touch(tp.drive_c / "Set" / "archived.TXT");
    touch(tp.drive_c / "Set" / "hidden.txt");
    touch(tp.drive_c / "Set" / "system.dat");
    touch(tp.drive_c / "Set" / "README");
    fs::create_directories(tp.drive_c / "Set" / "Sub");
    fs::create_directories(tp.drive_c / "Set" / "HiddenSub");
    // The dangling link appears in no listing below, not even with kEverything, so entries whose
    // target is missing are skipped.
    fs::create_symlink("gone.txt", tp.drive_c / "Set" / "dangling.txt");
    // A fatal failure here ends SetUp, and gtest then skips the test body.
    ASSERT_HOST_OK(tp.host().set_attributes("C:\\Set\\readonly.txt", attribute::kReadOnly));
    ASSERT_HOST_OK(tp.host().set_attributes("C:\\Set\\archived.TXT", attribute::kArchive));
    ASSERT_HOST_OK(tp.host().set_attributes("C:\\Set\\hidden.txt", attribute::kHidden));
    ASSERT_HOST_OK(tp.host().set_attributes("C:\\Set\\system.dat", attribute::kSystem));
    ASSERT_HOST_OK(tp.host().set_attributes("C:\\Set\\HiddenSub", attribute::kHidden));
  }

  // A failure is recorded but an empty list is returned, so one bad call reports both the error
  // and the mismatch in the comparison.
  std::vector<std::string> listed(std::string_view folder, ListFilter filter) {
    auto result = tp.host().list_folder(folder, filter);
    EXPECT_TRUE(result.ok()) << folder;
    return result.ok() ? names(result.value()) : std::vector<std::string>{};
  }
  // Same as listed, with the error described through test_support::describe.
  std::vector<std::string> found(std::string_view pattern, ListFilter filter) {
    auto result = tp.host().find(pattern, filter);
    EXPECT_TRUE(result.ok()) << pattern << ": " << test_support::describe(result);
    return result.ok() ? names(result.value()) : std::vector<std::string>{};
  }

  // gtest builds a new fixture per test, so each test gets its own prefix.
  TestPrefix tp;
};

using Names = std::vector<std::string>;

TEST_F(LinuxHostListing, FiltersByAttributes) {
  // kFiles drops folders and hidden and system entries but keeps read-only and archive files;
  // kFilesAndFolders adds Sub but not HiddenSub; kEverything has all eight real entries.
  EXPECT_EQ(listed("C:\\set", ListFilter::kFiles),
            (Names{"README", "archived.TXT", "normal.txt", "readonly.txt"}));
  EXPECT_EQ(listed("C:\\Set\\", ListFilter::kFilesAndFolders),
            (Names{"README", "Sub", "archived.TXT", "normal.txt", "readonly.txt"}));
  EXPECT_EQ(listed("C:\\Set", ListFilter::kEverything),
            (Names{"HiddenSub", "README", "Sub", "archived.TXT", "hidden.txt", "normal.txt", "readonly.txt",
                   "system.dat"}));
  auto everything = tp.host().list_folder("C:\\Set", ListFilter::kEverything);
  ASSERT_HOST_OK(everything);
  // Listed attributes are the stored ones: Sub carries only the directory bit and readonly.txt
  // only read-only.
  for (const auto& entry : everything.value()) {
    if (entry.name == "Sub") {
      EXPECT_EQ(entry.attributes, attribute::kDirectory);
    }
    if (entry.name == "readonly.txt") {
      EXPECT_EQ(entry.attributes, attribute::kReadOnly);
    }
  }
  // Names and kinds only: every entry, with nothing but the directory bit, links followed.
  std::filesystem::create_directory_symlink(tp.host_path("C:\\Set\\Sub"), tp.host_path("C:\\Set\\LinkToSub"));
  // kNamesAndKinds includes hidden and system entries but reports only the directory bit; a link
  // to a folder counts as a folder, and the dangling link is still absent.
  auto kinds = tp.host().list_folder("C:\\Set", ListFilter::kNamesAndKinds);
  ASSERT_HOST_OK(kinds);
  std::map<std::string, std::uint32_t> kind_of;
  for (const auto& entry : kinds.value()) kind_of[entry.name] = entry.attributes;
  EXPECT_EQ(kind_of, (std::map<std::string, std::uint32_t>{{"HiddenSub", attribute::kDirectory},
                                                           {"LinkToSub", attribute::kDirectory},
                                                           {"README", 0},
                                                           {"Sub", attribute::kDirectory},
                                                           {"archived.TXT", 0},
                                                           {"hidden.txt", 0},
                                                           {"normal.txt", 0},
                                                           {"readonly.txt", 0},
                                                           {"system.dat", 0}}));

  // A missing folder gives 76, as in the resolve tests.
  auto missing = tp.host().list_folder("C:\\NoSuchFolder", ListFilter::kFiles);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().number(), 76);
}

TEST_F(LinuxHostListing, FindsWithWildcards) {
  // find applies the same filters and matches without case: '*.*' matches README though it has no
  // dot, '*.txt' matches archived.TXT, and '?' stands for exactly one character.
  EXPECT_EQ(found("C:\\Set\\*.*", ListFilter::kFiles),
            (Names{"README", "archived.TXT", "normal.txt", "readonly.txt"}));
  EXPECT_EQ(found("C:\\Set\\*.txt", ListFilter::kFiles),
            (Names{"archived.TXT", "normal.txt", "readonly.txt"}));
  EXPECT_EQ(found("C:\\Set\\?ormal.*", ListFilter::kFiles), (Names{"normal.txt"}));
  EXPECT_EQ(found("C:\\Set\\r*", ListFilter::kFiles), (Names{"README", "readonly.txt"}));
  // '*' with kEverything gives the same eight names as the listing, so the dangling link is left
  // out here too.
  EXPECT_EQ(found("C:\\Set\\*", ListFilter::kEverything).size(), 8u);
  // A pattern ending in a separator lists the whole folder, as list_folder would.
  EXPECT_EQ(found("C:\\Set\\", ListFilter::kFilesAndFolders),
            (Names{"README", "Sub", "archived.TXT", "normal.txt", "readonly.txt"}));
  // A pattern matching nothing is an empty success, not an error.
  EXPECT_EQ(found("C:\\Set\\*.doc", ListFilter::kFiles), Names{});
}

TEST_F(LinuxHostListing, FindsOneNameWithoutCase) {
  // A name without wildcards is found in any case and returned in its on-disk spelling.
  EXPECT_EQ(found("C:\\SET\\NORMAL.TXT", ListFilter::kFiles), (Names{"normal.txt"}));
  EXPECT_EQ(found("C:\\Set\\readonly.txt", ListFilter::kFiles), (Names{"readonly.txt"}));
  // Entries the filter excludes and absent names give an empty list; only a missing folder or
  // unmapped drive is an error.
  EXPECT_EQ(found("C:\\Set\\hidden.txt", ListFilter::kFiles), Names{});
  EXPECT_EQ(found("C:\\Set\\system.dat", ListFilter::kFiles), Names{});
  EXPECT_EQ(found("C:\\Set\\Sub", ListFilter::kFiles), Names{});
  EXPECT_EQ(found("C:\\Set\\Sub", ListFilter::kFilesAndFolders), (Names{"Sub"}));
  EXPECT_EQ(found("C:\\Set\\missing.txt", ListFilter::kFiles), Names{});
  // '..' is never reported, even with kEverything.
  EXPECT_EQ(found("C:\\Set\\..", ListFilter::kEverything), Names{});
  auto no_folder = tp.host().find("C:\\Nowhere\\*.*", ListFilter::kFiles);
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().number(), 76);
  auto bad_drive = tp.host().find("Q:\\x.txt", ListFilter::kFiles);
  ASSERT_FALSE(bad_drive.ok());
  EXPECT_EQ(bad_drive.error().number(), 76);
}

// --- Folders ----------------------------------------------------------------------------------

TEST(LinuxHostFolders, MakeRenameAndTheirErrors) {
  TestPrefix tp;
  ASSERT_HOST_OK(tp.host().make_folder("C:\\Backup"));
  // Components match without case, so 'C:\\BACKUP\\Backup 1\\' creates inside the existing Backup;
  // a trailing separator is allowed.
  ASSERT_HOST_OK(tp.host().make_folder("C:\\BACKUP\\Backup 1\\"));
  EXPECT_TRUE(tp.host().folder_exists("c:\\backup\\backup 1"));
  EXPECT_TRUE(fs::is_directory(tp.drive_c / "Backup" / "Backup 1"));
  touch(tp.drive_c / "file.txt");
  // folder_exists is false for a file, a missing name and an unmapped drive, and true for a bare
  // drive.
  EXPECT_FALSE(tp.host().folder_exists("C:\\file.txt"));
  EXPECT_FALSE(tp.host().folder_exists("C:\\Nothing"));
  EXPECT_FALSE(tp.host().folder_exists("Q:\\"));
  EXPECT_TRUE(tp.host().folder_exists("C:"));

  // The calls run while the array is built, in order, so 'make existing' sees the Backup made
  // above; their results are checked afterwards.
  struct Case {
    Status status;
    int number;
    const char* what;
  } cases[] = {
      {tp.host().make_folder("C:\\Backup"), 75, "make existing"},
      {tp.host().make_folder("C:\\Missing\\Child"), 76, "make without parent"},
      {tp.host().make_folder("Q:\\x"), 76, "make on unmapped drive"},
      {tp.host().rename("C:\\Backup\\Nope", "C:\\Backup\\Other"), 53, "rename missing"},
      {tp.host().rename("C:\\Gone\\Nope", "C:\\Backup\\Other"), 76, "rename without folder"},
  };
  for (const auto& [status, number, what] : cases) {
    ASSERT_FALSE(status.ok()) << what;
    EXPECT_EQ(status.error().number(), number) << what;
  }

  ASSERT_HOST_OK(tp.host().make_folder("C:\\Backup\\Backup 2"));
  touch(tp.drive_c / "Backup" / "Backup 2" / "keep.txt", "old");
  // Never replaces: neither an empty nor a full folder, whatever the case of the name.
  ASSERT_HOST_OK(tp.host().make_folder("C:\\Backup\\Backup 3"));
  // Renaming onto an existing folder fails with 58 for an empty target, a target differing only in
  // case, and a full one; keep.txt is checked afterwards to prove the full folder was not touched.
  for (const char* to : {"C:\\Backup\\Backup 3", "C:\\Backup\\BACKUP 3", "C:\\Backup\\Backup 2"}) {
    Status renamed = tp.host().rename("C:\\Backup\\Backup 1", to);
    ASSERT_FALSE(renamed.ok()) << to;
    EXPECT_EQ(renamed.error().number(), 58) << to;
  }
  EXPECT_EQ(slurp(tp.drive_c / "Backup" / "Backup 2" / "keep.txt"), "old");

  ASSERT_HOST_OK(tp.host().rename("C:\\Backup\\Backup 2", "C:\\Backup\\Backup 4"));
  EXPECT_EQ(slurp(tp.drive_c / "Backup" / "Backup 4" / "keep.txt"), "old");
  // A change of letter case alone is a rename, not a clash with itself.
  ASSERT_HOST_OK(tp.host().rename("C:\\Backup\\Backup 4", "C:\\Backup\\BACKUP 4"));
  // Both names resolve to the same entry, yet the rename must go through and change the spelling
  // on disk.
  EXPECT_TRUE(fs::is_directory(tp.drive_c / "Backup" / "BACKUP 4"));
  // rename also moves a file into another folder.
  ASSERT_HOST_OK(tp.host().rename("C:\\file.txt", "C:\\Backup\\moved.txt"));
  EXPECT_TRUE(fs::exists(tp.drive_c / "Backup" / "moved.txt"));
}

TEST(LinuxHostFolders, DeleteTreeTakesReadOnlyEntriesAndKeepsLinkedContent) {
  // The tree holds read-only entries and a folder at 0500 without write permission, which plain
  // removal would refuse, plus links leading outside whose targets must survive.
  TestPrefix tp;
  const fs::path outside = tp.root / "outside";
  touch(outside / "precious.txt", "keep me");
  const fs::path set = tp.drive_c / "Backup" / "Backup 3";
  touch(set / "SysFiles" / "Msdos.bak");
  touch(set / "CustomFolders" / "Docs" / "deep" / "a.txt");
  fs::create_directory_symlink(outside, set / "CustomFolders" / "link_out");
  fs::create_symlink(outside / "precious.txt", set / "file_link");
  ASSERT_HOST_OK(tp.host().set_attributes("C:\\Backup\\Backup 3\\SysFiles\\Msdos.bak", 1 | 2 | 4));
  ASSERT_HOST_OK(tp.host().set_attributes("C:\\Backup\\Backup 3\\CustomFolders\\Docs\\deep", 1 | 16));
  ASSERT_HOST_OK(tp.host().set_attributes("C:\\Backup\\Backup 3\\CustomFolders", 1 | 16));
  ::chmod((set / "CustomFolders" / "Docs").c_str(), 0500);

  // The tree is named in lower case and still found.
  ASSERT_HOST_OK(tp.host().delete_tree("c:\\backup\\backup 3"));
  // symlink_status makes even a dangling link left behind count as still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(set)));
  EXPECT_EQ(slurp(outside / "precious.txt"), "keep me");
  // Only the named folder goes; its parent stays.
  EXPECT_TRUE(fs::is_directory(tp.drive_c / "Backup"));

  // The second delete finds no folder and fails with 76.
  auto missing = tp.host().delete_tree("C:\\Backup\\Backup 3");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().number(), 76);
  // A link to a folder goes as a link.
  fs::create_directory_symlink(outside, tp.drive_c / "Backup" / "linked");
  // A link to a folder is removed as a link; the folder it names keeps its file.
  ASSERT_HOST_OK(tp.host().delete_tree("C:\\Backup\\linked"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tp.drive_c / "Backup" / "linked")));
  EXPECT_EQ(slurp(outside / "precious.txt"), "keep me");
  // Whole drives are refused.
  auto drive = tp.host().delete_tree("C:\\");
  ASSERT_FALSE(drive.ok());
  EXPECT_TRUE(fs::is_directory(tp.drive_c / "Backup"));
}

// Marks a file so that nobody, the superuser included, may unlink it; false when the file
// system or the user's rights do not allow that.
bool set_immutable(const fs::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The current flags are read first and only the immutable bit is changed, so other flags are
  // written back as they were; a file system or user that cannot set the flag makes an ioctl fail
  // and the function return false.
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

TEST(LinuxHostFolders, DeleteTreeRemovesWhatItCanAndReportsTheRest) {
  TestPrefix tp;
  // delete_tree keeps going past an entry it cannot remove: everything else goes, and the call
  // fails with 70.
  const fs::path set = tp.drive_c / "Backup 3";
  touch(set / "a.txt");
  touch(set / "Locked" / "in use.dat");
  touch(set / "Locked" / "free.dat");
  touch(set / "Other" / "b.txt");
  // Without the right to set the flag, the test is skipped rather than failed.
  if (!set_immutable(set / "Locked" / "in use.dat", true)) GTEST_SKIP() << "cannot lock a file here";
  Status deleted = tp.host().delete_tree("C:\\Backup 3");
  // The flag is cleared before any assertion, so a failing check cannot leave an undeletable file
  // behind.
  set_immutable(set / "Locked" / "in use.dat", false);
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error().number(), 70);
  // Locked still holds in use.dat and so must stay, yet its free neighbour is gone.
  EXPECT_TRUE(fs::exists(set / "Locked" / "in use.dat"));
  EXPECT_FALSE(fs::exists(set / "Locked" / "free.dat"));
  EXPECT_FALSE(fs::exists(set / "Other"));
  EXPECT_FALSE(fs::exists(set / "a.txt"));
}

// --- Files ------------------------------------------------------------------------------------

TEST(LinuxHostFiles, ReadStampAndAtomicWrite) {
  TestPrefix tp;
  // read_file and stamp both report a missing file as 53.
  auto missing = tp.host().read_file("C:\\Backup.ini");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().number(), 53);
  auto missing_stamp = tp.host().stamp("C:\\Backup.ini");
  ASSERT_FALSE(missing_stamp.ok());
  EXPECT_EQ(missing_stamp.error().number(), 53);

  ASSERT_HOST_OK(tp.host().write_file_atomic("C:\\Backup.ini", "[Startup]\r\n"));
  // The new file is found again through another case spelling.
  auto read = tp.host().read_file("c:\\BACKUP.INI");
  ASSERT_HOST_OK(read);
  EXPECT_EQ(read.value(), "[Startup]\r\n");
  auto first = tp.host().stamp("C:\\Backup.ini");
  ASSERT_HOST_OK(first);

  // The old file's mode and stored attributes carry over; no temporary file is left.
  ::chmod((tp.drive_c / "Backup.ini").c_str(), 0640);
  ASSERT_HOST_OK(tp.host().set_attributes("C:\\Backup.ini", attribute::kHidden | attribute::kArchive));
  const std::string big(1 << 20, 'k');
  ASSERT_HOST_OK(tp.host().write_file_atomic("C:\\BACKUP.INI", big));
  EXPECT_EQ(slurp(tp.drive_c / "Backup.ini"), big);
  // The new contents reach the name through a temporary file, so mode 0640 and the hidden and
  // archive text survive only because they are carried across.
  EXPECT_EQ(mode_of(tp.drive_c / "Backup.ini"), 0640u);
  auto attrs = tp.host().attributes("C:\\Backup.ini");
  ASSERT_HOST_OK(attrs);
  EXPECT_EQ(attrs.value(), attribute::kHidden | attribute::kArchive);
  auto second = tp.host().stamp("C:\\Backup.ini");
  ASSERT_HOST_OK(second);
  // The stamp changes with the contents; here the size alone differs.
  EXPECT_NE(first.value(), second.value());
  // 1 << 20 is 1048576 bytes, which the stamp's size must give exactly.
  EXPECT_EQ(second.value().size, static_cast<std::int64_t>(big.size()));
  std::vector<std::string> left;
  // Only Backup.ini and TestPrefix's Program Files folder remain, so no temporary file was left
  // behind.
  for (const auto& entry : fs::directory_iterator(tp.drive_c))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Backup.ini", "Program Files"}));

  // A read-only file is refused and left as it was.
  ASSERT_HOST_OK(tp.host().set_attributes("C:\\Backup.ini", attribute::kReadOnly));
  // A read-only file is refused with 70 and keeps its old contents, so the check comes before
  // anything is replaced.
  Status refused = tp.host().write_file_atomic("C:\\Backup.ini", "new");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().number(), 70);
  EXPECT_EQ(slurp(tp.drive_c / "Backup.ini"), big);

  // A missing folder gives 76; a folder in the file's place gives 75.
  Status no_folder = tp.host().write_file_atomic("C:\\Missing\\x.ini", "x");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().number(), 76);
  fs::create_directories(tp.drive_c / "Folder.ini");
  Status onto_folder = tp.host().write_file_atomic("C:\\Folder.ini", "x");
  ASSERT_FALSE(onto_folder.ok());
  EXPECT_EQ(onto_folder.error().number(), 75);
}

// A write in pieces is the write of their sum, with what the old file had kept, and a piece
// larger than any buffer passes whole.
TEST(LinuxHostFiles, AtomicWriteInPiecesWritesTheirSum) {
  TestPrefix tp;
  touch(tp.drive_c / "Record.txt", "old");
  ::chmod((tp.drive_c / "Record.txt").c_str(), 0640);
  ASSERT_HOST_OK(tp.host().set_attributes("C:\\Record.txt", attribute::kHidden | attribute::kArchive));
  // The middle piece is 3 << 20, that is 3145728 bytes, larger than one ordinary write; the
  // callback hands out each piece once and then an empty view, which ends the write.
  const std::vector<std::string> pieces{"head\r\n", std::string(3 << 20, 'p'), "end\r\n"};
  std::size_t taken = 0;
  ASSERT_HOST_OK(tp.host().write_file_atomic_in_pieces("C:\\Record.txt", [&]() -> std::string_view {
    return taken < pieces.size() ? std::string_view(pieces[taken++]) : std::string_view();
  }));
  // taken equals 3 only when every piece was asked for.
  EXPECT_EQ(taken, pieces.size());
  EXPECT_EQ(slurp(tp.drive_c / "Record.txt"), pieces[0] + pieces[1] + pieces[2]);
  // The replacement keeps the old file's mode and stored attributes, as the single-piece write
  // does.
  EXPECT_EQ(mode_of(tp.drive_c / "Record.txt"), 0640u);
  auto attrs = tp.host().attributes("C:\\Record.txt");
  ASSERT_HOST_OK(attrs);
  EXPECT_EQ(attrs.value(), attribute::kHidden | attribute::kArchive);
}

TEST(LinuxHostFiles, AtomicWriteKeepsTheOwner) {
  // Only the superuser can give a file to another user, so the test is skipped otherwise; the
  // replacement must then keep that owner and group.
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser writes other users' files";
  TestPrefix tp;
  touch(tp.drive_c / "User.ini", "old");
  ASSERT_EQ(::chown((tp.drive_c / "User.ini").c_str(), 65534, 65534), 0);
  ASSERT_HOST_OK(tp.host().write_file_atomic("C:\\User.ini", "new"));
  struct stat st;
  ASSERT_EQ(::stat((tp.drive_c / "User.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(slurp(tp.drive_c / "User.ini"), "new");
}

TEST(LinuxHostFiles, AtomicWriteRemovesLeftoversOfKilledWritersButNotOfLiveOnes) {
  TestPrefix tp;
  const fs::path folder = tp.drive_c / "Cfg";
  // What a write killed half-way leaves: a temporary file nobody holds any more.
  touch(folder / ".keldara-31337-1-abc.tmp", "[Files]\r\nhalf");
  // A write at work beside ours (another run, say) holds its own.
  TemporaryFile live;
  // create_in returns 0 on success and keeps the file open; this open file is the live writer
  // whose temporary must be left alone.
  ASSERT_EQ(live.create_in(folder.string(), 0644), 0);
  const std::string live_name = fs::path(live.path()).filename().string();
  // A dot-file outside the writer's naming must also be left.
  touch(folder / ".keldara.reg.Ab12Cd", "not ours to judge");

  ASSERT_HOST_OK(tp.host().write_file_atomic("C:\\Cfg\\Backup.ini", "[Startup]\r\n"));

  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.insert(entry.path().filename().string());
  // Only the leftover is gone: the live temporary, the unrelated file and the new Backup.ini
  // remain.
  EXPECT_EQ(left, (std::set<std::string>{".keldara.reg.Ab12Cd", live_name, "Backup.ini"}));
  EXPECT_EQ(slurp(folder / "Backup.ini"), "[Startup]\r\n");
  // The live writer finishes as if nothing had come.
  ASSERT_EQ(::write(live.fd(), "other", 5), 5);
  ASSERT_EQ(live.close_checked(), 0);
  ASSERT_EQ(live.rename_to((folder / "Other.ini").string()), 0);
  EXPECT_EQ(slurp(folder / "Other.ini"), "other");
}

// One look gives the bytes and the stamp of what was read, the same stamp a separate look gives.
TEST(LinuxHostFiles, AStampedReadGivesTheBytesWithTheirStamp) {
  TestPrefix tp;
  tp.write("C:\\Settings\\Backup.ini", "[Startup]\r\nMode= 2\r\n");
  // The stamped read's stamp equals a later stamp() call since nothing changed in between.
  const Result<StampedFile> read = tp.host().read_stamped_file("c:\\SETTINGS\\backup.INI");
  ASSERT_TRUE(read.ok()) << test_support::describe(read);
  EXPECT_EQ(read.value().bytes, "[Startup]\r\nMode= 2\r\n");
  const Result<FileStamp> stamp = tp.host().stamp("C:\\Settings\\Backup.ini");
  ASSERT_TRUE(stamp.ok());
  EXPECT_EQ(read.value().stamp, stamp.value());

  // Errors match read_file and stamp: 53 for a missing file, 75 for a folder, 76 for an unmapped
  // drive.
  EXPECT_EQ(tp.host().read_stamped_file("C:\\Settings\\Missing.ini").error().number(), 53);
  EXPECT_EQ(tp.host().read_stamped_file("C:\\Settings").error().number(), 75);
  EXPECT_EQ(tp.host().read_stamped_file("Q:\\Backup.ini").error().number(), 76);
}

TEST(LinuxHostFiles, WriteThroughALinkKeepsTheLink) {
  TestPrefix tp;
  touch(tp.root / "real.ini", "old");
  fs::create_symlink(tp.root / "real.ini", tp.drive_c / "Settings.ini");
  // The target gets the new contents and the link stays a link, rather than a new file being
  // renamed over it.
  ASSERT_HOST_OK(tp.host().write_file_atomic("C:\\Settings.ini", "new"));
  EXPECT_TRUE(fs::is_symlink(tp.drive_c / "Settings.ini"));
  EXPECT_EQ(slurp(tp.root / "real.ini"), "new");
}

// --- System facts and the prefix --------------------------------------------------------------

TEST(LinuxHostFacts, SystemFactsFromOptions) {
  TestPrefix tp;
  // The default test options give the standard system folder, empty arguments and a fixed date.
  EXPECT_EQ(tp.host().system_folder(), "C:\\WINDOWS\\SYSTEM");
  EXPECT_EQ(tp.host().application_folder(), "C:\\Program Files\\Keldara");
  EXPECT_EQ(tp.host().today().yyyymmdd(), 20240201);
  EXPECT_EQ(tp.host().arguments(), "");
  EXPECT_EQ(tp.host().prefix(), tp.prefix);

  // The callback edits the options before the host is made; resetting today makes the host read
  // the clock, so only plausible ranges are checked.
  TestPrefix other([](HostOptions& o) {
    o.system_folder = "D:\\WIN98\\SYSTEM";
    o.today.reset();
    o.arguments = "/s";
  });
  EXPECT_EQ(other.host().system_folder(), "D:\\WIN98\\SYSTEM");
  EXPECT_EQ(other.host().arguments(), "/s");
  const Date today = other.host().today();
  EXPECT_GE(today.year, 2024);
  EXPECT_TRUE(today.month >= 1 && today.month <= 12 && today.day >= 1 && today.day <= 31);
}

// The program's folder is named once it is found on a drive, as a running program's own path
// is; one that no drive holds yet is looked for again.
TEST(LinuxHostFacts, TheApplicationFolderKeepsTheNameItWasFoundUnder) {
  TestPrefix tp;
  // The first call finds the folder on C:; after c: is removed and the same folder is mapped as
  // D:, the C: name is still returned.
  ASSERT_EQ(tp.host().application_folder(), "C:\\Program Files\\Keldara");
  fs::remove(tp.prefix / "dosdevices" / "c:");
  tp.map_drive('d', tp.drive_c);
  EXPECT_EQ(tp.host().application_folder(), "C:\\Program Files\\Keldara");

  TestPrefix unmapped;
  for (const auto& drive : fs::directory_iterator(unmapped.prefix / "dosdevices")) fs::remove(drive.path());
  // With every drive link gone, the name starts with 'Z:\\'; since no drive held the folder, it is
  // looked up again and is E: once E: maps drive_c.
  EXPECT_EQ(unmapped.host().application_folder().substr(0, 3), "Z:\\");
  unmapped.map_drive('e', unmapped.drive_c);
  EXPECT_EQ(unmapped.host().application_folder(), "E:\\Program Files\\Keldara");
}

// Sets environment variables for one test and puts the old values back.
class EnvironmentGuard {
 public:
  // Copies each value, or records its absence, before the test changes anything, because getenv's
  // pointer may not survive a later setenv.
  EnvironmentGuard(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  // Unsets variables that were absent and restores the rest, so later tests see the environment
  // they started with.
  ~EnvironmentGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  // Each name with its old value, or nullopt when it was not set.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(LinuxHostFacts, OptionsFromTheEnvironment) {
  EnvironmentGuard guard{"KELDARA_PREFIX", "KELDARA_SYSTEMDIR", "XDG_DATA_HOME", "HOME"};
  // Arguments are argv after the program name joined by single spaces, so the space inside 'extra
  // words' stays: '/s extra words'.
  const char* argv[] = {"keldara", "/s", "extra words"};
  ::setenv("KELDARA_PREFIX", "/tmp/some-prefix", 1);
  ::setenv("KELDARA_SYSTEMDIR", "E:\\OS\\SYSTEM", 1);
  // KELDARA_PREFIX is used as given, and KELDARA_SYSTEMDIR fills system_folder.
  HostOptions options = host_options_from_environment(3, argv);
  EXPECT_EQ(options.prefix, fs::path("/tmp/some-prefix"));
  EXPECT_EQ(options.system_folder.value_or(""), "E:\\OS\\SYSTEM");
  EXPECT_EQ(options.arguments, "/s extra words");

  ::unsetenv("KELDARA_PREFIX");
  ::unsetenv("KELDARA_SYSTEMDIR");
  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  // Without KELDARA_PREFIX the prefix is XDG_DATA_HOME plus keldara; with argc 1 the argument text
  // is empty and system_folder stays unset.
  options = host_options_from_environment(1, argv);
  EXPECT_EQ(options.prefix, fs::path("/data/home/keldara"));
  EXPECT_FALSE(options.system_folder.has_value());
  EXPECT_EQ(options.arguments, "");
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  ::setenv("HOME", "/home/someone", 1);
  // A relative XDG_DATA_HOME is ignored, so HOME gives /home/someone/.local/share/keldara.
  EXPECT_EQ(host_options_from_environment(1, argv).prefix, fs::path("/home/someone/.local/share/keldara"));

  // A host made without a system folder takes the environment's, else the standard one.
  ::setenv("KELDARA_SYSTEMDIR", "D:\\WIN98\\SYSTEM", 1);
  // With system_folder reset, the host takes KELDARA_SYSTEMDIR at the time it is made.
  TestPrefix from_environment([](HostOptions& o) { o.system_folder.reset(); });
  EXPECT_EQ(from_environment.host().system_folder(), "D:\\WIN98\\SYSTEM");
  ::unsetenv("KELDARA_SYSTEMDIR");
  TestPrefix standard([](HostOptions& o) { o.system_folder.reset(); });
  EXPECT_EQ(standard.host().system_folder(), "C:\\WINDOWS\\SYSTEM");

  // The folder an install recorded in the prefix serves every start that does not name one.
  const auto recording = [](HostOptions& o) {
    // The folder is recorded inside the options callback, before the host is made, so the new host
    // finds it in the prefix.
    o.system_folder.reset();
    fs::create_directories(o.prefix);
    ASSERT_TRUE(record_system_folder(o.prefix, "C:\\windows\\system32").ok());
  };
  TestPrefix recorded(recording);
  EXPECT_EQ(recorded.host().system_folder(), "C:\\windows\\system32");
  EXPECT_EQ(recorded_system_folder(recorded.prefix).value_or(""), "C:\\windows\\system32");
  ::setenv("KELDARA_SYSTEMDIR", "D:\\WIN98\\SYSTEM", 1);
  // KELDARA_SYSTEMDIR still beats the folder recorded in the prefix.
  TestPrefix named(recording);
  EXPECT_EQ(named.host().system_folder(), "D:\\WIN98\\SYSTEM");
  ::unsetenv("KELDARA_SYSTEMDIR");
}

TEST(LinuxHostPrefix, MadeOnFirstUseAndNeverRepointed) {
  TestPrefix tp;
  const fs::path dosdevices = tp.prefix / "dosdevices";
  // A fresh prefix gets a relative c: link to drive_c beside dosdevices, and z: pointing at /.
  EXPECT_EQ(fs::read_symlink(dosdevices / "c:"), fs::path("../drive_c"));
  EXPECT_EQ(fs::read_symlink(dosdevices / "z:"), fs::path("/"));

  // The user points C: at another disk; a new host keeps it, and makes no drive_c for it.
  const fs::path disk = tp.root / "win98disk";
  fs::create_directories(disk);
  fs::remove(dosdevices / "c:");
  fs::create_directory_symlink(disk, dosdevices / "c:");
  fs::remove(dosdevices / "z:");
  // A new host over the existing prefix leaves the re-pointed C: and the missing Z: as they are.
  HostOptions options = tp.options();
  auto again = make_linux_host(options);
  ASSERT_HOST_OK(again);
  EXPECT_EQ(fs::read_symlink(dosdevices / "c:"), disk);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dosdevices / "z:")));  // a removed Z: stays removed
  // Resolution follows the re-pointed C: to the other disk.
  EXPECT_EQ(again.value()->resolve("C:\\x").value(), fs::canonical(disk) / "x");

  // A new prefix folder gets its drives; a missing C: is put back in an existing dosdevices.
  options.prefix = tp.root / "fresh" / "prefix";
  ASSERT_HOST_OK(make_linux_host(options));
  EXPECT_EQ(fs::read_symlink(options.prefix / "dosdevices" / "c:"), fs::path("../drive_c"));
  EXPECT_TRUE(fs::is_directory(options.prefix / "drive_c"));
  // Only c: is removed from an existing dosdevices; the next host puts it back.
  fs::remove(options.prefix / "dosdevices" / "c:");
  ASSERT_HOST_OK(make_linux_host(options));
  EXPECT_TRUE(fs::is_symlink(options.prefix / "dosdevices" / "c:"));
}

}  // namespace
}  // namespace keldara
