// A Windows 98 disk as Linux mounts it: the kernel's own FAT driver, in a user-mode Linux guest
// (tests/support/uml_fat.h), with the disk mounted by root or for a desktop's user. These tests
// are skipped, saying why, on a host that cannot boot the guest.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/desktop_entry.h"
#include "tests/support/run_program.h"
#include "tests/support/scoped_env.h"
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
using test_support::UmlFat;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fat = test_support::fat;

std::string hex(unsigned byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x\n", byte);
  return text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) found.push_back(entry.path());
  return found;
}

// A drive C: as both mounts are asked to hold it: the attribute byte of files and folders,
// set from inside and read from outside and the other way round, on each mount by the one who
// would run the program there. Proves the harness, and keeps the facts the host layer is built
// on (the owner of a user mount sets the system bit too; read-only follows the write bits).
TEST(FatDiskTest, TheAttributeByteIsTheSameInsideTheGuestAndOnTheImage) {
  if (auto why = UmlFat::unavailable()) GTEST_SKIP() << *why;
  UmlFat uml;
  const std::string tool = shell_quoted(uml.stage(FAT_ATTRIBUTES_EXE).string());
  struct Disk {
    std::string name;
    FatMount how;
    RunAs who;
  };
  const std::vector<Disk> disks = {{"root", FatMount::kRoot, RunAs::kRoot},
                                   {"user", FatMount::kUser, RunAs::kUser}};
  const std::vector<std::pair<char, unsigned>> bits = {
      {'r', fat::kReadOnly}, {'h', fat::kHidden}, {'s', fat::kSystem}, {'a', fat::kArchive}};

  std::vector<FatImage> images;
  for (const Disk& disk : disks) {
    const FatImage image = FatImage::make(uml.folder() / (disk.name + ".img"), 16, "WIN98");
    image.put("Io.sys", "io");
    image.set_attributes("Io.sys", "+r +h +s +a");
    for (const auto& [letter, bit] : bits) {
      image.put(std::string("bit-") + letter + ".txt", "x");
      image.set_attributes(std::string("bit-") + letter + ".txt", "-a");
    }
    image.put("notes.txt", "notes");
    image.mkdir("My Documents");
    const std::string c = uml.attach(image, disk.how);
    images.push_back(image);

    uml.run(disk.name + "-outside", tool + " " + shell_quoted(c + "/Io.sys"), disk.who);
    for (const auto& [letter, bit] : bits) {
      uml.run(disk.name + "-set-" + letter,
              tool + " " + shell_quoted(c + "/bit-" + letter + ".txt") + " +" + std::string(1, letter),
              disk.who);
    }
    uml.run(disk.name + "-folder", tool + " " + shell_quoted(c + "/My Documents") + " +h +s", disk.who);
    uml.run(
        disk.name + "-no-write-bits",
        "chmod a-w " + shell_quoted(c + "/notes.txt") + " && " + tool + " " + shell_quoted(c + "/notes.txt"),
        disk.who);
    uml.run(disk.name + "-link", "ln -s notes.txt " + shell_quoted(c + "/link.txt"), disk.who);
  }
  const GuestRun run = uml.boot();
  KELDARA_REQUIRE_GUEST(run);

  for (std::size_t i = 0; i < disks.size(); ++i) {
    const std::string& name = disks[i].name;
    const FatImage& image = images[i];
    SCOPED_TRACE(name + " mount");
    EXPECT_EQ(run.step(name + "-outside").out,
              hex(fat::kReadOnly | fat::kHidden | fat::kSystem | fat::kArchive))
        << run.step(name + "-outside").err;
    for (const auto& [letter, bit] : bits) {
      const test_support::StepResult& set = run.step(name + "-set-" + letter);
      EXPECT_EQ(set.out, hex(bit)) << "+" << letter << ": " << set.err;
      EXPECT_EQ(image.attributes(std::string("bit-") + letter + ".txt"), bit) << "+" << letter;
    }
    EXPECT_EQ(run.step(name + "-folder").out, hex(fat::kDirectory | fat::kHidden | fat::kSystem));
    EXPECT_EQ(image.attributes("My Documents"), fat::kHidden | fat::kSystem);
    EXPECT_EQ(run.step(name + "-no-write-bits").out, hex(fat::kReadOnly | fat::kArchive))
        << run.step(name + "-no-write-bits").err;
    EXPECT_EQ(image.attributes("notes.txt"), fat::kReadOnly | fat::kArchive);
    EXPECT_EQ(image.read("notes.txt"), "notes");
    EXPECT_TRUE(run.step(name + "-link").ran);
    EXPECT_NE(run.step(name + "-link").status, 0) << "FAT holds no symbolic links";
    EXPECT_THAT(image.list(), Not(Contains("link.txt")));
  }
}

// scripts/install onto a FAT drive C:, mounted by root and for a desktop's user, then the
// schedule set with keldara-autostart and the run a login starts: each as the one who owns the
// mount. FAT holds no links, and under showexec only .exe, .com and .bat names run.
TEST(FatDiskTest, InstallOntoAFatDriveCThenScheduleAndBackUp) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP()
      << "the programs are built with the address sanitizer, whose shadow memory lies beyond the end "
         "of a user-mode Linux guest's address space: they cannot start in the guest";
#endif
  if (auto why = UmlFat::unavailable()) GTEST_SKIP() << *why;
  UmlFat uml;
  // The guest user reaches only what is staged: the source and build trees may be anyone's.
  const fs::path installer = uml.stage(fs::path(KELDARA_SOURCE_DIR) / "scripts/install-into-prefix",
                                       "src/scripts/install-into-prefix");
  uml.stage(fs::path(KELDARA_SOURCE_DIR) / "app/Keldara_Help.html", "src/app/Keldara_Help.html");
  uml.stage(fs::path(KELDARA_SOURCE_DIR) / "app/keldara.svg", "src/app/keldara.svg");
  const fs::path program = uml.stage_program(KELDARA_EXE, "bin/keldara");
  const fs::path built = program.parent_path();
  uml.stage_program(KELDARA_WINDOW_MODULE, "bin/keldara-window.so");
  uml.stage_program(KELDARA_AUTOSTART_EXE, "bin/keldara-autostart");

  struct Disk {
    std::string name;
    FatMount how;
    RunAs who;
  };
  const std::vector<Disk> disks = {{"root", FatMount::kRoot, RunAs::kRoot},
                                   {"user", FatMount::kUser, RunAs::kUser}};
  std::vector<FatImage> images;
  std::vector<std::string> drives;
  for (const Disk& disk : disks) {
    const FatImage image = FatImage::make(uml.folder() / (disk.name + ".img"), 64, "WIN98");
    test_support::write_windows98_files(image);
    images.push_back(image);
    const std::string c = uml.attach(image, disk.how);
    drives.push_back(c);

    const std::string prefix = uml.make_prefix(disk.name + "-prefix", c, disk.who);
    const fs::path home = uml.shared() / (disk.name + "-home");
    const std::string session = "export KELDARA_PREFIX=" + shell_quoted(prefix) +
                                " XDG_DATA_HOME=" + shell_quoted((home / "data").string()) +
                                " XDG_CONFIG_HOME=" + shell_quoted((home / "config").string()) + "; ";
    const std::string app = c + "/Program Files/Keldara";
    uml.run(disk.name + "-install",
            session + "bash " + shell_quoted(installer.string()) + " " + shell_quoted(built.string()),
            disk.who);
    uml.run(disk.name + "-every", session + shell_quoted(app + "/keldara-autostart.exe") + " every",
            disk.who);
    uml.run_unattended(disk.name + "-backup", prefix, app + "/Keldara.exe", disk.who);
  }
  const GuestRun run = uml.boot();
  KELDARA_REQUIRE_GUEST(run);

  for (std::size_t i = 0; i < disks.size(); ++i) {
    const std::string& name = disks[i].name;
    const FatImage& image = images[i];
    const std::string app = drives[i] + "/Program Files/Keldara";
    const fs::path home = uml.shared() / (name + "-home");
    SCOPED_TRACE(name + " mount");
    ASSERT_EQ(run.step(name + "-prefix").status, 0) << run.step(name + "-prefix").err;

    const test_support::StepResult& install = run.step(name + "-install");
    ASSERT_EQ(install.status, 0) << install.err << install.out;
    EXPECT_THAT(install.out, HasSubstr("/keldara-autostart.exe every"));
    EXPECT_THAT(image.list("Program Files/Keldara"),
                ::testing::UnorderedElementsAre("Keldara.exe", "keldara-window.so", "keldara-autostart.exe",
                                                "Keldara_Help.html", "Backup.ini"));
    EXPECT_EQ(image.read("Program Files/Keldara/Keldara.exe"), read_file(program)) << "a copy, not a link";
    EXPECT_EQ(image.read("Program Files/Keldara/keldara-window.so"), read_file(built / "keldara-window.so"));
    const std::vector<fs::path> launchers = files_in(home / "data" / "applications");
    ASSERT_EQ(launchers.size(), 1u);
    EXPECT_EQ(
        test_support::unescape_desktop_string(test_support::read_desktop_entry(launchers[0])["TryExec"]),
        app + "/Keldara.exe");

    const test_support::StepResult& every = run.step(name + "-every");
    ASSERT_EQ(every.status, 0) << every.err;
    const std::optional<std::string> settings = image.read("Program Files/Keldara/Backup.ini");
    ASSERT_TRUE(settings.has_value());
    EXPECT_THAT(*settings, ::testing::ContainsRegex("\nMode= ?1\r\n"));
    const std::vector<fs::path> entries = files_in(home / "config" / "autostart");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_THAT(
        test_support::split_exec(
            test_support::unescape_desktop_string(test_support::read_desktop_entry(entries[0])["Exec"])),
        ElementsAre("env", "-C", app, ::testing::StartsWith("KELDARA_PREFIX="), "./Keldara.exe", "/s"));

    const test_support::StepResult& backup = run.step(name + "-backup");
    EXPECT_EQ(backup.status, 0) << backup.err;
    EXPECT_EQ(image.read("Backup/Backup 1/SysFiles/Msdos.bak"), "contents of Msdos.sys");
  }
}

// The image as the tests see it from outside: bytes of any kind under long names in folders made
// on the way, the attribute byte as mattrib shows it, nothing for what is not there.
TEST(FatImageTest, WhatIsPutIsReadBackWithItsAttributes) {
  if (test_support::run_program({"sh", "-c", "command -v mcopy && PATH=$PATH:/usr/sbin command -v mkfs.vfat"})
          .status != 0) {
    GTEST_SKIP() << "no mtools or dosfstools";
  }
  UmlFat scratch;  // only for its temporary folder
  const FatImage image = FatImage::make(scratch.folder() / "c.img", 16, "WIN98");
  const std::string bytes = std::string("line\r\n\0\xff end", 12);
  image.put("Program Files/Keldara Data/Notes of 1998.txt", bytes);
  image.set_attributes("Program Files/Keldara Data/Notes of 1998.txt", "+h +s");
  image.set_attributes("Program Files", "+r");
  image.put("Io.sys", "io");
  image.set_attributes("Io.sys", "-a");

  EXPECT_EQ(image.read("Program Files/Keldara Data/Notes of 1998.txt"), bytes);
  EXPECT_EQ(image.read("program files/keldara data/NOTES OF 1998.TXT"), bytes) << "names match without case";
  EXPECT_EQ(image.attributes("Program Files/Keldara Data/Notes of 1998.txt"),
            fat::kHidden | fat::kSystem | fat::kArchive);
  EXPECT_EQ(image.attributes("Program Files"), fat::kReadOnly);
  EXPECT_EQ(image.attributes("Io.sys"), 0u);
  EXPECT_THAT(image.list(), ::testing::UnorderedElementsAre("Program Files", "Io.sys"));
  EXPECT_THAT(image.list("Program Files/Keldara Data"), ElementsAre("Notes of 1998.txt"));
  EXPECT_TRUE(image.exists("Program Files/Keldara Data"));
  EXPECT_FALSE(image.exists("Missing.txt"));
  EXPECT_EQ(image.read("Missing.txt"), std::nullopt);
  EXPECT_EQ(image.attributes("Missing.txt"), std::nullopt);
}

// A guest that cannot start never passes a test: no kernel, a kernel that stops at once and one
// that never gets anywhere each give a reason to skip with, naming the cause, and run no step.
TEST(UmlFatTest, AGuestThatCannotStartGivesTheReasonToSkip) {
  if (auto why = UmlFat::unavailable()) GTEST_SKIP() << *why;
  UmlFat uml;
  const auto where = [](const std::string& tool) {
    std::string found = test_support::run_program({"sh", "-c", "command -v " + tool}).out;
    return found.substr(0, found.find('\n'));
  };
  const std::string kernel = where("linux.uml");
  struct Case {
    std::string kernel;  // what the stand-in for linux.uml does; empty: there is none
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"", "no user-mode Linux kernel"},
      {"echo 'Kernel panic - not syncing: No working init found.'; exit 1", "No working init found"},
      {"exec sleep 600", "did not start the guest within 3 s"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].reason);
    // A PATH of the other tools alone, and the stand-in.
    const fs::path bin = uml.folder() / ("bin" + std::to_string(i));
    fs::create_directories(bin);
    for (const char* tool : {"insmod", "setpriv", "mkfs.vfat", "mcopy", "mattrib", "mdir", "mmd"}) {
      fs::create_symlink(where(tool), bin / tool);
    }
    if (!cases[i].kernel.empty()) {
      std::ofstream(bin / "linux.uml") << "#!/bin/sh\nPATH=/usr/bin:/bin\n[ \"$1\" = --version ] && exec "
                                       << shell_quoted(kernel) << " --version\n"
                                       << cases[i].kernel << "\n";
      fs::permissions(bin / "linux.uml", fs::perms::owner_all);
    }
    const std::string step = "step" + std::to_string(i);
    uml.run(step, "true");
    const auto started = std::chrono::steady_clock::now();
    GuestRun run;
    {
      test_support::ScopedEnv path("PATH", bin.c_str());
      run = uml.boot(std::chrono::seconds(3));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_FALSE(run.booted);
    EXPECT_THAT(run.skip_reason, HasSubstr(cases[i].reason));
    EXPECT_FALSE(run.step(step).ran);
  }
}

// Into a prefix whose drive C: is an ordinary folder the install is what it always was: the
// program, the link Keldara.exe to it, the window's module, keldara-autostart, the manual, the
// menu launcher.
TEST(InstallScriptTest, AnOrdinaryDriveCGetsTheProgramItsLinkAndTheLauncher) {
  UmlFat scratch;  // only for its temporary folder
  const fs::path home = scratch.folder() / "home";
  const fs::path prefix = scratch.folder() / "prefix";
  test_support::ProgramOptions options;
  options.environment = {{"HOME", home.string()},
                         {"KELDARA_PREFIX", prefix.string()},
                         {"XDG_DATA_HOME", (home / "data").string()},
                         {"XDG_CONFIG_HOME", (home / "config").string()}};
  const test_support::ProgramRun install =
      test_support::run_program({"bash", fs::path(KELDARA_SOURCE_DIR) / "scripts/install-into-prefix",
                                 fs::path(KELDARA_EXE).parent_path().string()},
                                options);
  ASSERT_EQ(install.status, 0) << install.err;

  const fs::path app = prefix / "drive_c" / "Program Files" / "Keldara";
  EXPECT_EQ(fs::read_symlink(prefix / "dosdevices" / "c:"), "../drive_c");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(app / "keldara")));
  EXPECT_EQ(fs::status(app / "keldara").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::read_symlink(app / "Keldara.exe"), "keldara");
  EXPECT_EQ(fs::status(app / "keldara-window.so").permissions(), fs::perms(0644));
  EXPECT_EQ(fs::status(app / "keldara-autostart").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(app / "Keldara_Help.html").permissions(), fs::perms(0644));
  EXPECT_FALSE(fs::exists(app / "keldara-autostart.exe"));
  EXPECT_THAT(install.out, HasSubstr("/Keldara/keldara-autostart every"));
  const std::vector<fs::path> launchers = files_in(home / "data" / "applications");
  ASSERT_EQ(launchers.size(), 1u);
  EXPECT_EQ(test_support::unescape_desktop_string(test_support::read_desktop_entry(launchers[0])["TryExec"]),
            (app / "keldara").string());
}

}  // namespace
}  // namespace keldara
