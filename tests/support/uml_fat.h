#pragma once
// Tests against the kernel's own FAT driver, without root on the host: a FAT disk image made
// and inspected from outside with dosfstools and mtools (FatImage), and a user-mode Linux
// kernel (UmlFat) that mounts such images as a Linux desktop does, runs the test's commands
// on them, records what each left and powers off.
//
//   UmlFat uml;                                         // its own temporary folder
//   FatImage c = FatImage::make(uml.folder() / "c.img", 16, "WIN98");
//   c.put("WINDOWS/SYSTEM.DAT", "registry");
//   c.set_attributes("WINDOWS/SYSTEM.DAT", "+h +s +r");
//   const std::string drive_c = uml.attach(c, FatMount::kUser);
//   const std::string prefix = uml.make_prefix("prefix", drive_c, RunAs::kUser);
//   uml.run_unattended("backup", prefix, uml.stage_program(KELDARA_EXE), RunAs::kUser);
//   uml.run("look", "fat-attributes ... ", RunAs::kUser);    // any shell command
//   const GuestRun run = uml.boot();                      // all steps in one boot, in order
//   KELDARA_REQUIRE_GUEST(run);                           // skipped when the kernel cannot boot
//   EXPECT_EQ(run.step("backup").status, 0) << run.step("backup").err;
//   EXPECT_EQ(c.attributes("WINDOWS/SYSTEM.DAT"), fat::kReadOnly | fat::kHidden | fat::kSystem);
//
// A boot costs seconds (the kernel starts in about 2 s, and every process in the guest costs a
// tenth of a second or more), so a test puts all its disks and steps into one boot. A program
// the built tree holds cannot run from a FAT disk mounted kUser unless its name ends in .exe,
// .com or .bat; run it from stage_program() or install it under such a name. The address
// sanitizer cannot run in the guest: skip tests that run the built programs under it.
//
// Paths inside the guest are the host's paths: the guest's root is the host's file system.
// The guest sees the host's files with the host's owners and modes, so whatever a step run as
// the guest user must reach goes through stage() or shared().
//
// What each mount keeps (kernel 6.1, measured with this harness; the ioctl is
// FAT_IOCTL_SET_ATTRIBUTES of linux/msdos_fs.h on a file or folder opened O_RDONLY):
//   kRoot (root, -o utf8): read-only, hidden, system and archive can all be set and cleared;
//     every file has mode 755, whatever its name.
//   kUser (uid=1000,gid=1000,shortname=mixed,utf8=1,showexec,flush; commands as uid 1000 with
//     no capabilities): the owner sets and clears all four too, the system bit included: the
//     kernel asks for CAP_LINUX_IMMUTABLE only under the mount option sys_immutable (then EPERM).
//     Another user gets EPERM for every bit.
//   Both: fchmod without the write bits sets read-only and giving them back clears it;
//     FAT_IOCTL_GET_ATTRIBUTES works on a folder opened O_RDONLY|O_DIRECTORY; symbolic and hard
//     links fail with EPERM. Under showexec only names ending .exe, .com, .bat get the execute
//     bits, and chmod/install -m 755 of any other name returns 0 but changes nothing.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/process.h"  // shell_quoted, for a guest step's command line

namespace keldara::test_support {

// The attribute byte of a FAT directory entry.
namespace fat {
inline constexpr unsigned kReadOnly = 0x01;
inline constexpr unsigned kHidden = 0x02;
inline constexpr unsigned kSystem = 0x04;
inline constexpr unsigned kDirectory = 0x10;
inline constexpr unsigned kArchive = 0x20;
}  // namespace fat

// How the guest mounts a disk.
enum class FatMount {
  kRoot,  // mount -t vfat -o utf8, as root does by hand
  kUser,  // for the guest user, as a desktop's disk tool mounts a stick: showexec, flush
  // As kUser, plus sys_immutable: the one mount on which the kernel refuses the system bit to
  // a process without CAP_LINUX_IMMUTABLE (and makes system files immutable).
  kUserSysImmutable,
};

// Who runs a step inside the guest.
enum class RunAs {
  kRoot,
  kUser,  // uid and gid 1000, no capabilities, HOME on a tmpfs of its own
};

inline constexpr int kGuestUserId = 1000;

// A FAT disk image on the host. Paths inside it are relative, with '/' separators
// ("WINDOWS/SYSTEM.DAT"); names keep their case as long names. Every call that changes the
// image throws std::runtime_error with the tool's own message when the tool fails.
class FatImage {
 public:
  // A new empty image of `size_mb` megabytes (sparse), formatted by mkfs.vfat; `fat_bits` 12,
  // 16 or 32 chooses the FAT type, 0 lets mkfs.vfat choose by size (FAT32 needs 33 MB or more).
  static FatImage make(const std::filesystem::path& path, int size_mb, const std::string& label = "",
                       int fat_bits = 0);
  // An image that is there already.
  explicit FatImage(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }

  // Makes the folder and those above it that are missing.
  void mkdir(const std::string& path_in_image) const;
  // Writes a file with these bytes, replacing one that is there; missing folders are made.
  void put(const std::string& path_in_image, const std::string& bytes) const;
  // Copies the host folder `host_folder` with everything in it to `path_in_image` (made, with
  // the folders above it, when missing).
  void put_tree(const std::filesystem::path& host_folder, const std::string& path_in_image) const;
  // Changes attributes as mattrib takes them: "+r +h +s +a", "-a", ...
  void set_attributes(const std::string& path_in_image, const std::string& changes) const;

  // The attribute byte's read-only, hidden, system and archive bits (mattrib shows no others),
  // nullopt when there is no such file or folder.
  std::optional<unsigned> attributes(const std::string& path_in_image) const;
  // The file's bytes, nullopt when there is no such file.
  std::optional<std::string> read(const std::string& path_in_image) const;
  bool exists(const std::string& path_in_image) const;
  // The names in a folder, hidden ones too, without "." and "..".
  std::vector<std::string> list(const std::string& folder_in_image = "") const;

 private:
  std::filesystem::path path_;
};

// A new empty ext4 image of `size_mb` megabytes (sparse) whose root folder the guest user owns.
void make_ext4_image(const std::filesystem::path& path, int size_mb);

// What one step left.
struct StepResult {
  bool started = false;  // the guest began it
  bool ran = false;      // it ended; false: the guest never reached its end (a hang, a cut, no boot)
  int status = -1;
  std::string out;
  std::string err;
  // From its start to its end, by the host's clock.
  std::chrono::nanoseconds took{0};
};

// Where a boot loses its power: the whole guest is killed from outside (SIGKILL), so whatever
// its kernel had not yet written to the disk images is lost, as in a power cut or a pulled
// plug. Timed from the start of the step `step`, or from its end.
struct PowerCut {
  std::string step;
  bool from_end = false;
  std::chrono::milliseconds after{0};
};

// What a boot left.
struct GuestRun {
  bool booted = false;      // the kernel started the guest's init
  std::string skip_reason;  // when it did not: why (no kernel, no modules, a failed boot)
  std::string problem;      // booted, but the steps could not all run: why
  bool cut = false;         // the power was cut as asked (the steps after it never ran)
  std::map<std::string, StepResult> steps;
  std::string log;      // the guest's own log and the kernel's console, for failure messages
  std::string console;  // all the kernel printed: its errors about the disks among it

  // A step by name; one that never ran gives ran == false.
  const StepResult& step(const std::string& name) const;
};

// Skips the test when the kernel could not boot, fails it when the guest could not run its
// steps.
#define KELDARA_REQUIRE_GUEST(run)                               \
  do {                                                           \
    if (!(run).booted) GTEST_SKIP() << (run).skip_reason;        \
    ASSERT_EQ((run).problem, "") << "guest log:\n" << (run).log; \
  } while (false)

// One boot of the user-mode Linux kernel with FAT images as its disks. Collect the disks and
// the steps, then boot() once: a boot takes a few seconds, so a test batches its commands.
class UmlFat {
 public:
  // Why no guest can be booted on this host (no kernel, no FAT modules for it, no insmod, no
  // mkfs.vfat or mtools), or nullopt when one can.
  static std::optional<std::string> unavailable();

  // A fresh temporary folder for the images, the guest's files and its results, removed at the
  // end unless KELDARA_KEEP_UML is set (then its path is printed).
  UmlFat();
  UmlFat(const UmlFat&) = delete;
  UmlFat& operator=(const UmlFat&) = delete;
  ~UmlFat();

  const std::filesystem::path& folder() const { return folder_; }
  // A folder that root and the guest user can both write in the guest, to leave files the test
  // reads after the boot (a prefix, XDG_CONFIG_HOME). In the guest it is a tmpfs at this same
  // path, which keeps owners as hostfs cannot; its contents are copied here when the steps are
  // done (symbolic links as links), and lent to the next boot, then owned by the guest user.
  std::filesystem::path shared() const { return folder_ / "shared"; }

  // Adds the image as the next disk (ubda, ubdb, ...) mounted so; returns its mount point in
  // the guest.
  std::string attach(const FatImage& image, FatMount how);
  // Adds an ext4 image (make_ext4_image) as the next disk; returns its mount point in the guest.
  std::string attach_ext4(const std::filesystem::path& image);
  // Adds an image as the next disk without mounting it: for a step that puts something between
  // the disk and its mount (a device-mapper target). Returns its device ("/dev/ubdc").
  std::string attach_unmounted(const std::filesystem::path& image);

  // Copies a host file (a built program, a script) into this folder where the guest user can
  // read and run it, and returns its path: under its own name, or as `name_in_stage`
  // ("src/scripts/x") to lay out a small tree. A folder is copied with everything in it.
  std::filesystem::path stage(const std::filesystem::path& host_path, const std::string& name_in_stage = "");
  // The same for a built program, without its debugging information: the guest reads every
  // byte it copies at a fraction of the host's speed, and that information is most of them.
  std::filesystem::path stage_program(const std::filesystem::path& built,
                                      const std::string& name_in_stage = "");

  // Adds a step: `command` runs through sh in the guest with standard input from /dev/null,
  // as root or as the guest user. GUEST_TMP (a tmpfs everyone may write) and HOME are set.
  // `name` is letters, digits, '-' and '_', unique within the boot.
  void run(const std::string& name, const std::string& command, RunAs who = RunAs::kRoot);

  // Adds a step that makes a prefix at `prefix_path` (under shared() when empty) with C: on
  // `drive_c` and Z: on /, owned by `who`; returns the prefix's path.
  std::string make_prefix(const std::string& name, const std::string& drive_c, RunAs who,
                          const std::string& prefix_path = "");
  // Adds a step that runs `program` /s on `prefix` as a login runs it: no display, nothing
  // on standard input. Its status and standard error are the step's.
  void run_unattended(const std::string& name, const std::string& prefix,
                      const std::filesystem::path& program, RunAs who = RunAs::kUser);

  // Boots, runs every step in order, unmounts and powers off; the guest is killed after
  // `timeout`, or at `cut`. Steps added afterwards go to the next boot; the disks stay attached.
  GuestRun boot(std::chrono::seconds timeout = std::chrono::seconds(120),
                const std::optional<PowerCut>& cut = std::nullopt);

 private:
  struct Disk {
    std::filesystem::path image;
    std::string type;     // "vfat", "ext4", or "" for a disk left unmounted
    std::string options;  // mount options
  };
  std::string add_disk(const std::filesystem::path& image, std::string type, std::string options);

  std::filesystem::path folder_;
  std::vector<Disk> disks_;
  std::vector<std::tuple<std::string, std::string, RunAs>> steps_;  // name, command, who
  std::vector<std::string> step_names_;
  int boots_ = 0;
};

}  // namespace keldara::test_support
