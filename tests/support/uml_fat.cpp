#include "tests/support/uml_fat.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "tests/support/process.h"
#include "tests/support/run_program.h"

namespace keldara::test_support {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives the empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Checked after writing, so a failed open or write throws instead of leaving a short file.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::optional<fs::path> on_path(const std::string& name) {
  const char* path = ::getenv("PATH");
  // /usr/sbin and /sbin are searched after PATH, so a PATH entry wins; empty entries are skipped
  // rather than meaning the current folder, and the first executable match is returned.
  std::stringstream folders(std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const fs::path candidate = fs::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// mtools without a configuration: the image is named on the command line, and its geometry
// is whatever mkfs.vfat chose, which mtools' own sanity check would otherwise refuse.
ProgramRun mtools(std::vector<std::string> argv) {
  ProgramOptions options;
  // MTOOLS_NO_VFAT is removed from the child's environment, so a value set for the test does not
  // reach mtools.
  options.environment = {{"MTOOLS_SKIP_CHECK", "1"}, {"MTOOLS_NO_VFAT", std::nullopt}};
  options.timeout = std::chrono::seconds(30);
  return run_program(argv, options);
}

// Leading slashes are dropped before the drive prefix: "/a/b" and "a/b" both give "::/a/b", and ""
// gives "::/", the image's root.
std::string image_path(const std::string& path_in_image) {
  std::string path = path_in_image;
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  return "::/" + path;
}

// Any nonzero status throws, with that status and the program's standard error in the message.
void must(const ProgramRun& run, const std::string& what) {
  if (run.status != 0)
    throw std::runtime_error(what + " failed (" + std::to_string(run.status) + "): " + run.err);
}

// The kernel's release, which names its module tree ("6.1.176").
std::optional<std::string> kernel_release(const fs::path& kernel) {
  ProgramOptions options;
  options.timeout = std::chrono::seconds(10);
  const ProgramRun run = run_program({kernel.string(), "--version"}, options);
  // The first word of the output: "6.1.176 #1 ..." gives "6.1.176"; empty output gives an empty
  // release, which is refused just below.
  std::string release = run.out.substr(0, run.out.find_first_of(" \n"));
  if (run.status != 0 || release.empty()) return std::nullopt;
  return release;
}

// The last `lines` lines of `text`.
std::string tail(const std::string& text, std::size_t lines) {
  // A closing line break is skipped so that it does not count as an empty last line; the result
  // still keeps it.
  std::size_t at = text.size();
  if (at > 0 && text[at - 1] == '\n') --at;
  // Each pass steps back to the previous line break: "a\nb\nc\n" with 2 lines stops at the break
  // after "a" and returns "b\nc\n"; with fewer lines than asked, npos returns the whole text.
  while (lines-- > 0 && at > 0) {
    const std::size_t line_break = text.rfind('\n', at - 1);
    if (line_break == std::string::npos) return text;
    at = line_break;
  }
  return text.substr(at == 0 ? 0 : at + 1);
}

// A step's name becomes the file names steps/<name>.sh and results/<name>.* and a word of the runs
// file, so only letters, digits, - and _ pass.
bool valid_step_name(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

// The kernel's command line is split at blanks and its disk options at commas.
void check_kernel_word(const fs::path& path) {
  if (path.string().find_first_of(" \t\n,") != std::string::npos) {
    throw std::runtime_error("the guest cannot be given a path with blanks or commas: " + path.string());
  }
}

// The file's modification time, by the host's clock.
std::chrono::nanoseconds modified_ns(const fs::path& path) {
  struct stat st {};
  // A missing file counts as time zero.
  if (::stat(path.c_str(), &st) != 0) return std::chrono::nanoseconds(0);
  return std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
}

// Waits for `mark` to appear (the guest's step began or ended), then `after`, then kills the
// whole guest. False when the guest ended first or `timeout` passed without the mark.
bool cut_power(Process& guest, const fs::path& mark, std::chrono::milliseconds after,
               std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Looks without reaping, so that the wait below still gets the status.
  const auto alive = [&] {
    siginfo_t info{};
    // With WNOHANG, si_pid stays 0 while the guest still runs and is its pid once it has exited;
    // WNOWAIT leaves that exit to be collected later.
    return ::waitid(P_PID, static_cast<id_t>(guest.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  };
  while (!fs::exists(mark)) {
    if (!alive() || std::chrono::steady_clock::now() > deadline) {
      guest.wait(std::chrono::milliseconds(1));
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The delay counts from the moment the mark was seen: with `after` of 50 ms, the kill comes
  // about 50 ms later.
  const auto at = std::chrono::steady_clock::now() + after;
  while (std::chrono::steady_clock::now() < at) {
    if (!alive()) {
      guest.wait(std::chrono::milliseconds(1));
      return false;
    }
    // Sleeps the shorter of the time left and 1 ms, so the kill lands close to `at` and the
    // guest's own end is still noticed within a millisecond.
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(at - std::chrono::steady_clock::now(),
                                                                   std::chrono::milliseconds(1)));
  }
  // SIGKILL cannot be caught, so nothing in the guest gets to flush or unmount before it stops.
  guest.signal(SIGKILL);
  guest.wait();
  return true;
}

}  // namespace

FatImage FatImage::make(const fs::path& path, int size_mb, const std::string& label, int fat_bits) {
  std::error_code ec;
  // Any old file is removed first, since -C makes the image file itself.
  fs::remove(path, ec);
  std::vector<std::string> argv = {"mkfs.vfat", "-C"};
  // fat_bits 0 leaves the FAT size to mkfs.vfat's choice, and an empty label passes no -n.
  if (fat_bits != 0) argv.insert(argv.end(), {"-F", std::to_string(fat_bits)});
  if (!label.empty()) argv.insert(argv.end(), {"-n", label});
  // The size is given as a count of 1 KiB blocks: 32 MB gives 32768.
  argv.insert(argv.end(), {path.string(), std::to_string(size_mb * 1024)});
  ProgramOptions options;
  options.environment = {
      {"PATH", std::string(::getenv("PATH") != nullptr ? ::getenv("PATH") : "") + ":/usr/sbin:/sbin"}};
  must(run_program(argv, options), "mkfs.vfat " + path.string());
  return FatImage(path);
}

void FatImage::mkdir(const std::string& path_in_image) const {
  std::string made;
  std::stringstream parts(path_in_image);
  std::string part;
  // Makes each level in turn, like mkdir -p: "a/b/c" checks "a", "a/b", then "a/b/c". Empty parts
  // from doubled or leading slashes are skipped, and levels that exist are not made again.
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    made += (made.empty() ? "" : "/") + part;
    if (!exists(made)) must(mtools({"mmd", "-i", path_.string(), image_path(made)}), "mmd " + made);
  }
}

void FatImage::put(const std::string& path_in_image, const std::string& bytes) const {
  const std::size_t slash = path_in_image.rfind('/');
  // Parent folders are made first; a name with no slash goes into the image's root.
  if (slash != std::string::npos) mkdir(path_in_image.substr(0, slash));
  char name[] = "/tmp/keldara-fat-put-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) throw std::runtime_error("no temporary file for FatImage::put");
  ::close(fd);
  // The bytes pass through a host temporary file, since mcopy copies from files; -o lets it
  // replace a file already in the image.
  write_text(name, bytes);
  const ProgramRun run = mtools({"mcopy", "-o", "-i", path_.string(), name, image_path(path_in_image)});
  ::unlink(name);
  must(run, "mcopy to " + path_in_image);
}

void FatImage::put_tree(const fs::path& host_folder, const std::string& path_in_image) const {
  mkdir(path_in_image);
  // Into the folder, one call for the whole tree: mcopy -s copies the folder's contents when
  // the source names it with a closing "/.".
  must(mtools({"mcopy", "-s", "-o", "-i", path_.string(), (host_folder / ".").string(),
               image_path(path_in_image)}),
       "mcopy -s to " + path_in_image);
}

void FatImage::set_attributes(const std::string& path_in_image, const std::string& changes) const {
  std::vector<std::string> argv = {"mattrib", "-i", path_.string()};
  std::stringstream words(changes);
  std::string word;
  while (words >> word) argv.push_back(word);
  argv.push_back(image_path(path_in_image));
  must(mtools(argv), "mattrib " + changes + " " + path_in_image);
}

std::optional<unsigned> FatImage::attributes(const std::string& path_in_image) const {
  const ProgramRun run = mtools({"mattrib", "-i", path_.string(), image_path(path_in_image)});
  // mattrib prints "  A  SHR     ::/name": one column for each bit it shows.
  if (run.status != 0 || run.out.size() < 8) return std::nullopt;
  unsigned bits = 0;
  // Fixed columns of the sample line: index 2 is A, 5 is S, 6 is H and 7 is R; any other character
  // there leaves that bit clear.
  if (run.out[2] == 'A') bits |= fat::kArchive;
  if (run.out[5] == 'S') bits |= fat::kSystem;
  if (run.out[6] == 'H') bits |= fat::kHidden;
  if (run.out[7] == 'R') bits |= fat::kReadOnly;
  return bits;
}

std::optional<std::string> FatImage::read(const std::string& path_in_image) const {
  // The destination "-" sends the file's bytes to standard output, which run_program keeps as
  // run.out.
  const ProgramRun run = mtools({"mcopy", "-n", "-i", path_.string(), image_path(path_in_image), "-"});
  if (run.status != 0) return std::nullopt;
  return run.out;
}

bool FatImage::exists(const std::string& path_in_image) const {
  // mattrib's exit status serves as the test, for files and folders alike.
  return mtools({"mattrib", "-i", path_.string(), image_path(path_in_image)}).status == 0;
}

std::vector<std::string> FatImage::list(const std::string& folder_in_image) const {
  std::string folder = image_path(folder_in_image);
  // With -b each line is a full image path, a subfolder's ending in "/"; a failed listing gives an
  // empty list, the same as an empty folder.
  const ProgramRun run = mtools({"mdir", "-a", "-b", "-i", path_.string(), folder});
  std::vector<std::string> names;
  if (run.status != 0) return names;
  if (folder.back() != '/') folder += '/';
  std::stringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    // Only lines under the folder count: for "DIR" the prefix is "::/DIR/", and "::/DIR/SUB/"
    // gives "SUB"; "." and ".." are dropped.
    if (line.rfind(folder, 0) != 0) continue;
    std::string name = line.substr(folder.size());
    if (!name.empty() && name.back() == '/') name.pop_back();
    if (!name.empty() && name != "." && name != "..") names.push_back(name);
  }
  return names;
}

const StepResult& GuestRun::step(const std::string& name) const {
  // A step with no result gets this one shared default, so the returned reference stays valid.
  static const StepResult never_ran;
  const auto found = steps.find(name);
  return found == steps.end() ? never_ran : found->second;
}

// The checks run in order and the first thing missing is described; nullopt means the guest can be
// booted, and boot asks this first.
std::optional<std::string> UmlFat::unavailable() {
  const std::optional<fs::path> kernel = on_path("linux.uml");
  if (!kernel) return "no user-mode Linux kernel (linux.uml of the package user-mode-linux) on PATH";
  const std::optional<std::string> release = kernel_release(*kernel);
  if (!release) return kernel->string() + " --version did not name its release";
  // The FAT modules must match the kernel's own release, found by running it.
  const fs::path modules = fs::path("/usr/lib/uml/modules") / *release / "kernel/fs/fat";
  if (!fs::exists(modules / "vfat.ko") || !fs::exists(modules / "fat.ko")) {
    return "the kernel " + *release + " has no FAT modules in " + modules.string();
  }
  for (const char* tool : {"insmod", "setpriv", "mkfs.vfat", "mcopy", "mattrib", "mdir", "mmd"}) {
    if (!on_path(tool))
      return std::string("no ") + tool + " on PATH (packages kmod, util-linux, dosfstools, mtools)";
  }
  return std::nullopt;
}

UmlFat::UmlFat() {
  std::string name = (fs::temp_directory_path() / "keldara-uml-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("no temporary folder for the guest");
  folder_ = name;
  // The guest checks the host's modes: its user must be able to pass through this folder.
  fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(shared());
  // The shared folder is open to everyone, so steps of both the host user and the guest user can
  // write there.
  fs::permissions(shared(), fs::perms::all);
}

UmlFat::~UmlFat() {
  // Any value keeps the folder, its job folders and logs included, for a look after the test.
  if (::getenv("KELDARA_KEEP_UML") != nullptr) {
    std::cerr << "keldara: the guest's folder is kept: " << folder_ << "\n";
    return;
  }
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

std::string UmlFat::add_disk(const fs::path& image, std::string type, std::string options) {
  // The image path goes into the kernel's ubdN= word, so blanks and commas are refused here.
  check_kernel_word(fs::absolute(image));
  disks_.push_back({fs::absolute(image), std::move(type), std::move(options)});
  // The disk's letter is its position: the first is "a", the third "c"; the mount point is only
  // made at boot.
  return (folder_ / "mnt" / std::string(1, static_cast<char>('a' + disks_.size() - 1))).string();
}

std::string UmlFat::attach(const FatImage& image, FatMount how) {
  // A user mount makes every file belong to the guest user; kRoot passes only utf8, and
  // kUserSysImmutable adds sys_immutable to the user options.
  const std::string user = "uid=" + std::to_string(kGuestUserId) + ",gid=" + std::to_string(kGuestUserId) +
                           ",shortname=mixed,utf8=1,showexec,flush";
  return add_disk(image.path(), "vfat",
                  how == FatMount::kRoot               ? "utf8"
                  : how == FatMount::kUserSysImmutable ? user + ",sys_immutable"
                                                       : user);
}

void make_ext4_image(const fs::path& path, int size_mb) {
  std::error_code ec;
  fs::remove(path, ec);
  ProgramOptions options;
  options.environment = {
      {"PATH", std::string(::getenv("PATH") != nullptr ? ::getenv("PATH") : "") + ":/usr/sbin:/sbin"}};
  const std::string owner = std::to_string(kGuestUserId) + ":" + std::to_string(kGuestUserId);
  // root_owner gives the image's root folder to the guest user, so user steps can write there; the
  // size is given as megabytes with an M suffix.
  must(run_program({"mkfs.ext4", "-q", "-F", "-E", "root_owner=" + owner, path.string(),
                    std::to_string(size_mb) + "M"},
                   options),
       "mkfs.ext4 " + path.string());
}

std::string UmlFat::attach_ext4(const fs::path& image) {
  return add_disk(image, "ext4", "defaults");
}

std::string UmlFat::attach_unmounted(const fs::path& image) {
  // An empty type means boot writes no mount line for it, and the device is named by position: the
  // second disk is /dev/ubdb.
  add_disk(image, "", "");
  return std::string("/dev/ubd") + static_cast<char>('a' + disks_.size() - 1);
}

fs::path UmlFat::stage(const fs::path& host_path, const std::string& name_in_stage) {
  const fs::path staged = folder_ / "stage";
  const fs::path target = staged / (name_in_stage.empty() ? host_path.filename() : fs::path(name_in_stage));
  // A target that already exists, even as a dangling link, throws instead of being copied over.
  if (fs::exists(fs::symlink_status(target))) throw std::invalid_argument("staged twice: " + target.string());
  fs::create_directories(target.parent_path());
  fs::copy(host_path, target, fs::copy_options::recursive);
  // Readable for the guest user too, and executable where the owner may execute.
  for (auto it = fs::recursive_directory_iterator(staged); it != fs::recursive_directory_iterator(); ++it) {
    const fs::perms mode = fs::status(it->path()).permissions();
    fs::perms add = fs::perms::group_read | fs::perms::others_read;
    if ((mode & fs::perms::owner_exec) != fs::perms::none)
      add |= fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(it->path(), add, fs::perm_options::add);
  }
  fs::permissions(staged, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  return target;
}

fs::path UmlFat::stage_program(const fs::path& built, const std::string& name_in_stage) {
  const fs::path target = stage(built, name_in_stage);
  ProgramOptions options;
  options.timeout = std::chrono::seconds(60);
  // Without strip the copy stays as it is: slower in the guest, the same program.
  (void)run_program({"strip", "--strip-debug", target.string()}, options);
  return target;
}

void UmlFat::run(const std::string& name, const std::string& command, RunAs who) {
  // Steps keep their order of calls; names must be unique only among the pending steps, since boot
  // clears them and the same name can be used again after a boot.
  if (!valid_step_name(name))
    throw std::invalid_argument("a step's name is letters, digits, - and _: " + name);
  for (const std::string& known : step_names_) {
    if (known == name) throw std::invalid_argument("two steps named " + name);
  }
  step_names_.push_back(name);
  steps_.emplace_back(name, command, who);
}

std::string UmlFat::make_prefix(const std::string& name, const std::string& drive_c, RunAs who,
                                const std::string& prefix_path) {
  // With no path given, the prefix goes under the shared folder, named after the step.
  const std::string prefix = prefix_path.empty() ? (shared() / name).string() : prefix_path;
  // ln -n replaces an existing link instead of following it into the folder it points at, so
  // making a prefix twice gives the same two links.
  run(name,
      "mkdir -p " + shell_quoted(prefix + "/dosdevices") + " && ln -sfn " + shell_quoted(drive_c) + " " +
          shell_quoted(prefix + "/dosdevices/c:") + " && ln -sfn / " +
          shell_quoted(prefix + "/dosdevices/z:"),
      who);
  return prefix;
}

void UmlFat::run_unattended(const std::string& name, const std::string& prefix, const fs::path& program,
                            RunAs who) {
  run(name,
      "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u KELDARA_SYSTEMDIR KELDARA_PREFIX=" +
          shell_quoted(prefix) + " " + shell_quoted(program.string()) + " /s",
      who);
}

GuestRun UmlFat::boot(std::chrono::seconds timeout, const std::optional<PowerCut>& cut) {
  GuestRun result;
  // A missing tool is a skip, not a failure: only skip_reason is set and nothing is started.
  if (auto why = unavailable()) {
    result.skip_reason = *why;
    return result;
  }
  const fs::path kernel = *on_path("linux.uml");
  // Each boot gets its own numbered folder, so the results of earlier boots stay readable.
  const fs::path job = folder_ / ("boot-" + std::to_string(++boots_));
  fs::create_directories(job / "results");
  fs::create_directories(job / "guest-tmp");
  fs::create_directories(job / "shared-host");
  if (!fs::is_empty(shared())) write_text(job / "shared-in", "");
  fs::permissions(job, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  // The guest user's steps write their own results.
  fs::permissions(job / "results", fs::perms::all);
  fs::copy_file(KELDARA_UML_GUEST_INIT, job / "init.sh", fs::copy_options::overwrite_existing);
  fs::permissions(job / "init.sh", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  // The job path appears in init= and uml_dir=, words of the kernel's command line.
  check_kernel_word(job);

  std::string mounts;
  // The root filesystem is the host's own through hostfs, so the guest sees host paths such as
  // this job folder unchanged.
  std::vector<std::string> argv = {kernel.string(),
                                   "root=/dev/root",
                                   "rootfstype=hostfs",
                                   "rootflags=/",
                                   "rw",
                                   "mem=256M",
                                   "init=" + (job / "init.sh").string()};
  // Every disk gets ubdN= in order, so position i is device letter 'a'+i; only disks with a type
  // get a mounts line such as "ubda vfat <folder>/mnt/a <options>".
  for (std::size_t i = 0; i < disks_.size(); ++i) {
    const Disk& disk = disks_[i];
    const char letter = static_cast<char>('a' + i);
    if (!disk.type.empty()) {
      const fs::path point = folder_ / "mnt" / std::string(1, letter);
      fs::create_directories(point);
      mounts += std::string("ubd") + letter + " " + disk.type + " " + point.string() + " " + disk.options + "\n";
    }
    argv.push_back("ubd" + std::to_string(i) + "=" + disk.image.string());
  }
  // Quiet and fast: without the 256 legacy ptys, swap compression and serial lines the kernel
  // starts in about two seconds instead of seven. Its console goes to a file for the log.
  argv.insert(argv.end(), {"con=null", "con0=fd:0,fd:1", "quiet", "pty.legacy_count=0", "zswap.enabled=0",
                           "ssl=null", "uml_dir=" + job.string()});
  write_text(job / "mounts", mounts);
  // Steps in a row for the same user run in one shell of theirs.
  std::string runs;
  fs::create_directories(job / "steps");
  // Consecutive steps of one user share a line of runs: steps a and b as the user and then c as
  // root give "user a b" and "root c".
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    const auto& [name, command, who] = steps_[i];
    write_text(job / "steps" / (name + ".sh"), command + "\n");
    if (i == 0 || who != std::get<2>(steps_[i - 1]))
      runs += std::string(i == 0 ? "" : "\n") + (who == RunAs::kUser ? "user" : "root");
    runs += " " + name;
  }
  write_text(job / "runs", runs + "\n");
  // The pending steps are taken out here, so a later boot starts with none; the disks stay.
  const std::vector<std::string> names = std::move(step_names_);
  steps_.clear();
  step_names_.clear();

  // The guest's memory is a file in /dev/shm, unless that is smaller than the memory (as in
  // many containers) and the guest would die when it touches the rest.
  std::error_code space_ec;
  // 300 MiB is above the guest's 256M of memory; when space fails, available is the largest value,
  // so /dev/shm is still used.
  const bool small_shm = fs::space("/dev/shm", space_ec).available < (300u << 20);
  const fs::path console = job / "console.log";
  // A group of its own: the kernel runs the guest's processes as host processes, and a guest
  // that outlives its time is killed with all of them.
  ProcessSetup setup{.out = console, .err = console, .own_group = true};
  if (small_shm) setup.environment = {{"TMPDIR", job.string()}};
  Process guest(argv, setup);
  bool timed_out = false;
  // The mark is results/<step>.status for from_end and results/<step>.started otherwise; a cut
  // that did not happen may still mean a timeout.
  if (cut) {
    result.cut = cut_power(guest, job / "results" / (cut->step + (cut->from_end ? ".status" : ".started")),
                           cut->after, timeout);
    timed_out = !result.cut && guest.timed_out();
  } else {
    guest.wait(timeout);
    timed_out = guest.timed_out();
  }

  result.console = read_text(console);
  result.log = "--- guest (" + (job / "init.log").string() + ")\n" + read_text(job / "init.log") +
               "--- kernel console (" + console.string() + ")\n" + tail(result.console, 40);
  // Without the booted file nothing can be judged, so the result is a skip with the console's
  // tail, not a failure.
  result.booted = fs::exists(job / "booted");
  if (!result.booted) {
    result.skip_reason = "the user-mode Linux kernel did not start the guest" +
                         std::string(timed_out ? " within " + std::to_string(timeout.count()) + " s" : "") +
                         "; its console:\n" + tail(read_text(console), 15);
    return result;
  }
  for (const std::string& name : names) {
    const fs::path base = job / "results" / name;
    StepResult step;
    const fs::path started = base.string() + ".started";
    const fs::path ended = base.string() + ".status";
    step.started = fs::exists(started);
    if (fs::exists(ended)) {
      step.ran = true;
      // A "0" goes in front so that an empty status file reads as 0 instead of throwing: "3\n"
      // becomes "03\n", giving 3. The time taken is the status file's change time minus the
      // started file's.
      step.status = std::stoi("0" + read_text(ended));
      step.took = modified_ns(ended) - modified_ns(started);
    }
    // Output and errors are read even for a step that never ended; missing files give empty
    // strings.
    step.out = read_text(base.string() + ".out");
    step.err = read_text(base.string() + ".err");
    result.steps[name] = std::move(step);
  }
  result.problem = read_text(job / "problem");
  // A problem the guest wrote comes first; otherwise a guest with no finished file has a problem,
  // unless it was cut on purpose.
  if (result.problem.empty() && !result.cut && !fs::exists(job / "finished")) {
    result.problem = timed_out ? "the guest did not finish within " + std::to_string(timeout.count()) +
                                     " s (a step hung; see which have no status)"
                               : "the guest stopped before it finished";
  }
  return result;
}

}  // namespace keldara::test_support
