// Backups and restores of a Windows 98 disk as Linux mounts it: the kernel's own FAT driver in a
// user-mode Linux guest (tests/support/uml_fat.h), the attribute byte checked from outside on
// the images. Skipped, saying why, where the guest cannot boot or the programs carry the
// address sanitizer (which cannot start in the guest).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/uml_fat.h"
#include "tests/support/windows98_files.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using test_support::FatImage;
using test_support::FatMount;
using test_support::GuestRun;
using test_support::RunAs;
using test_support::shell_quoted;
using test_support::StepResult;
using test_support::UmlFat;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fat = test_support::fat;

constexpr unsigned kHiddenSystemReadOnly = fat::kHidden | fat::kSystem | fat::kReadOnly;

// A drive C: shaped as Windows 98 leaves it: the ten system files (those that start the machine
// and the registry hives read-only, hidden and system), and documents of the user's.
FatImage windows98_disk(const fs::path& path) {
  FatImage c = FatImage::make(path, 40, "WIN98", 32);
  test_support::write_windows98_files(c);
  for (const char* name : {"Msdos.sys", "Io.sys", "WINDOWS/System.dat", "WINDOWS/User.dat"}) {
    c.set_attributes(name, "+r +h +s -a");
  }
  c.put("My Documents/secret.txt", "a hidden document");
  c.set_attributes("My Documents/secret.txt", "+h +a");
  c.put("My Documents/signed.txt", "a read-only document");
  c.set_attributes("My Documents/signed.txt", "+r -a");
  c.put("My Documents/boot.txt", "a hidden system document");
  c.set_attributes("My Documents/boot.txt", "+h +s -a");
  return c;
}

// The settings and schedule in the install folder: every system file, the three documents, a
// backup at every start into `destination`.
std::string settings(const std::string& destination) {
  return "[System]\r\nMsdos=1\r\nCommand=1\r\nIo=1\r\nAutoexec=1\r\nConfig=1\r\nSystem=1\r\nUser=1\r\n"
         "Protocol=1\r\nSystemIni=1\r\nWin=1\r\n"
         "[Files]\r\nFile 0=C:\\My Documents\\secret.txt\r\nchkFile 0=True\r\n"
         "File 1=C:\\My Documents\\signed.txt\r\nchkFile 1=True\r\n"
         "File 2=C:\\My Documents\\boot.txt\r\nchkFile 2=True\r\nCount= 2\r\n"
         "[Folders]\r\nCount=-1\r\n"
         "[Startup]\r\nKeep=3\r\nDestination=" +
         destination + "\r\nMode= 1\r\nInterval=0\r\n";
}

// What every set made from windows98_disk() holds, with the attribute byte each copy must carry.
const std::vector<std::pair<std::string, unsigned>>& saved_copies() {
  static const std::vector<std::pair<std::string, unsigned>> copies = {
      {"SysFiles/Msdos.bak", kHiddenSystemReadOnly},
      {"SysFiles/io.bak", kHiddenSystemReadOnly},
      {"SysFiles/system.bak", kHiddenSystemReadOnly},
      {"SysFiles/user.bak", kHiddenSystemReadOnly},
      {"SysFiles/Command.bak", fat::kArchive},
      {"SysFiles/win.bak", fat::kArchive},
      {"CustomFiles/secret.txt", fat::kHidden | fat::kArchive},
      {"CustomFiles/signed.txt", fat::kReadOnly},
      {"CustomFiles/boot.txt", fat::kHidden | fat::kSystem},
  };
  return copies;
}

class FatBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || !defined(KELDARA_RESTORE_DRIVER_EXE)
    GTEST_SKIP() << "the programs are built with the address sanitizer, whose shadow memory lies beyond the "
                    "end of a user-mode Linux guest's address space: they cannot start in the guest";
#else
    if (auto why = UmlFat::unavailable()) GTEST_SKIP() << *why;
    program_ = uml_.stage_program(KELDARA_EXE, "bin/keldara");
    restorer_ = uml_.stage_program(KELDARA_RESTORE_DRIVER_EXE, "bin/keldara-restore-driver");
    tool_ = uml_.stage(FAT_ATTRIBUTES_EXE, "bin/fat-attributes");
#endif
  }

  // Installs the program on drive C: of `prefix` (FAT holds no links: a copy, under a name that
  // runs under showexec) with its settings, as the install script puts it there.
  void install(const std::string& name, const std::string& drive_c, RunAs who) {
    uml_.run(name,
             "mkdir -p " + shell_quoted(drive_c + "/Program Files/Keldara") + " && cp " +
                 shell_quoted(program_.string()) + " " +
                 shell_quoted(drive_c + "/Program Files/Keldara/Keldara.exe"),
             who);
  }

  // Runs the restore of everything `set` holds, as the Restore command does.
  void restore(const std::string& name, const std::string& prefix, const std::string& set, RunAs who) {
    uml_.run(name,
             "env -u KELDARA_SYSTEMDIR KELDARA_PREFIX=" + shell_quoted(prefix) + " " +
                 shell_quoted(restorer_.string()) + " " + shell_quoted(set),
             who);
  }

  std::string attributes_tool() const {
    return shell_quoted(tool_.string());
  }

  UmlFat uml_;
  fs::path program_;
  fs::path restorer_;
  fs::path tool_;
};

// Two runs into C:\Backup and one into a second FAT disk, by root on disks root mounted: every
// copy in every set carries the source's attribute byte, the program's own files in a set are
// hidden, and each set is complete. Then Msdos.sys and a hidden document are deleted and
// System.dat changed, and a restore brings each back with its attributes.
TEST_F(FatBackupTest, EveryAttributeInEverySetAndBackAfterARestore) {
  FatImage c = windows98_disk(uml_.folder() / "c.img");
  c.put("Program Files/Keldara/Backup.ini", settings("C:\\Backup"));
  FatImage d = FatImage::make(uml_.folder() / "d.img", 40, "BACKUP", 32);
  const std::string drive_c = uml_.attach(c, FatMount::kRoot);
  const std::string drive_d = uml_.attach(d, FatMount::kRoot);
  const std::string prefix = uml_.make_prefix("prefix", drive_c, RunAs::kRoot);
  uml_.run("drive-d", "ln -sfn " + shell_quoted(drive_d) + " " + shell_quoted(prefix + "/dosdevices/d:"));
  install("install", drive_c, RunAs::kRoot);
  const std::string keldara = drive_c + "/Program Files/Keldara/Keldara.exe";
  uml_.run_unattended("first", prefix, keldara, RunAs::kRoot);
  uml_.run_unattended("second", prefix, keldara, RunAs::kRoot);
  // The same program with settings that name drive D:, beside its own Backup.ini.
  uml_.run("install-d", "mkdir -p " + shell_quoted(drive_c + "/Keldara D") + " && cp " +
                            shell_quoted(keldara) + " " + shell_quoted(drive_c + "/Keldara D/Keldara.exe") +
                            " && printf %s " + shell_quoted(settings("D:\\Backup")) + " > " +
                            shell_quoted(drive_c + "/Keldara D/Backup.ini"));
  uml_.run_unattended("to-d", prefix, drive_c + "/Keldara D/Keldara.exe", RunAs::kRoot);
  // What the user loses. Msdos.sys is read-only, which keeps no one from deleting it.
  uml_.run("lose", "rm " + shell_quoted(drive_c + "/Msdos.sys") + " " +
                       shell_quoted(drive_c + "/My Documents/secret.txt") + " && " + attributes_tool() + " " +
                       shell_quoted(drive_c + "/WINDOWS/System.dat") + " -r && echo damaged > " +
                       shell_quoted(drive_c + "/WINDOWS/System.dat") + " && " + attributes_tool() + " " +
                       shell_quoted(drive_c + "/WINDOWS/System.dat") + " +r");
  restore("restore", prefix, "C:\\Backup\\Backup 1", RunAs::kRoot);
  const GuestRun run = uml_.boot();
  KELDARA_REQUIRE_GUEST(run);

  for (const char* step : {"prefix", "drive-d", "install", "install-d", "lose"}) {
    ASSERT_EQ(run.step(step).status, 0) << step << ": " << run.step(step).err << run.step(step).out;
  }
  for (const char* step : {"first", "second", "to-d"}) {
    EXPECT_EQ(run.step(step).status, 0) << step << ": " << run.step(step).err;
    EXPECT_EQ(run.step(step).err, "") << step;
  }
  struct Set {
    const FatImage* disk;
    std::string folder;
  };
  for (const Set& set :
       {Set{&c, "Backup/Backup 1"}, Set{&c, "Backup/Backup 2"}, Set{&d, "Backup/Backup 1"}}) {
    SCOPED_TRACE(set.folder + " on " + set.disk->path().filename().string());
    for (const auto& [copy, byte] : saved_copies()) {
      EXPECT_EQ(set.disk->attributes(set.folder + "/" + copy), byte) << copy;
    }
    EXPECT_EQ(set.disk->read(set.folder + "/SysFiles/Msdos.bak"), "contents of Msdos.sys");
    EXPECT_FALSE(set.disk->exists(set.folder + "/.keldara_incomplete")) << "the set is complete";
    for (const char* own : {".keldara_record", ".keldara_in_line"}) {
      const auto byte = set.disk->attributes(set.folder + "/" + own);
      ASSERT_TRUE(byte.has_value()) << own;
      EXPECT_TRUE(*byte & fat::kHidden) << own << " is hidden from Windows 98 too";
    }
    for (const std::string& name : set.disk->list(set.folder)) {
      EXPECT_THAT(name, Not(HasSubstr(".tmp"))) << "no temporary file stays";
    }
  }

  const StepResult& restored = run.step("restore");
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(restored.out, "restored\n") << "no box, no error window";
  EXPECT_EQ(c.read("Msdos.sys"), "contents of Msdos.sys");
  EXPECT_EQ(c.attributes("Msdos.sys"), kHiddenSystemReadOnly);
  EXPECT_EQ(c.read("WINDOWS/System.dat"), "contents of System.dat");
  // A file that is there keeps its own attributes; the damaging write gave it archive, as it
  // would on Windows.
  EXPECT_EQ(c.attributes("WINDOWS/System.dat"), kHiddenSystemReadOnly | fat::kArchive);
  EXPECT_EQ(c.read("My Documents/secret.txt"), "a hidden document");
  EXPECT_EQ(c.attributes("My Documents/secret.txt"), fat::kHidden | fat::kArchive);
  EXPECT_EQ(c.attributes("My Documents/boot.txt"), fat::kHidden | fat::kSystem);
}

// A desktop user's run on a disk mounted with sys_immutable, where the kernel refuses the system
// bit to everybody but root: the run says once which attribute of which items was not kept and
// why, still makes a complete set and ends with status 0, and the set's record keeps what the
// copies could not: a later restore as root gives the system bit back.
TEST_F(FatBackupTest, ARefusedSystemBitIsSaidAndRestoredFromTheRecord) {
  FatImage c = windows98_disk(uml_.folder() / "c.img");
  c.put("Program Files/Keldara/Backup.ini", settings("C:\\Backup"));
  const std::string drive_c = uml_.attach(c, FatMount::kUserSysImmutable);
  const std::string prefix = uml_.make_prefix("prefix", drive_c, RunAs::kUser);
  install("install", drive_c, RunAs::kUser);
  uml_.run_unattended("backup", prefix, drive_c + "/Program Files/Keldara/Keldara.exe", RunAs::kUser);
  // A system file is immutable on this mount: root takes the bit away before deleting it.
  const std::string boot = shell_quoted(drive_c + "/My Documents/boot.txt");
  uml_.run("lose", attributes_tool() + " " + boot + " -s && rm " + boot);
  restore("restore", prefix, "C:\\Backup\\Backup 1", RunAs::kRoot);
  const GuestRun run = uml_.boot();
  KELDARA_REQUIRE_GUEST(run);

  ASSERT_EQ(run.step("install").status, 0) << run.step("install").err;
  const StepResult& backup = run.step("backup");
  EXPECT_EQ(backup.status, 0) << backup.err;
  EXPECT_THAT(backup.err, HasSubstr("Some attributes could not be kept"));
  EXPECT_THAT(backup.err, HasSubstr("C:\\My Documents\\boot.txt: system"));
  EXPECT_THAT(backup.err, HasSubstr("c:\\Msdos.sys: system"));
  EXPECT_THAT(backup.err, HasSubstr("only the administrator (root) may set the system attribute"));
  EXPECT_FALSE(c.exists("Backup/Backup 1/.keldara_incomplete")) << "the set is complete";
  for (const auto& [copy, byte] : saved_copies()) {
    EXPECT_EQ(c.attributes("Backup/Backup 1/" + copy), byte & ~fat::kSystem) << copy;
  }
  const auto record = c.read("Backup/Backup 1/.keldara_record");
  ASSERT_TRUE(record.has_value());
  EXPECT_THAT(*record, HasSubstr("F 6 ")) << "boot.txt is recorded hidden and system";

  ASSERT_EQ(run.step("lose").status, 0) << run.step("lose").out;
  const StepResult& restored = run.step("restore");
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(c.read("My Documents/boot.txt"), "a hidden system document");
  EXPECT_EQ(c.attributes("My Documents/boot.txt"), fat::kHidden | fat::kSystem);
}

}  // namespace
}  // namespace keldara
