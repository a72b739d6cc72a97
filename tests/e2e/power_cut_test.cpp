// Power cuts during backup runs, on the disks Linux mounts them on: the kernel's FAT driver (a
// FAT32 drive C: as the source and a FAT32 drive D: as the destination, both mounted as a
// desktop's disk tool mounts them) and ext4, in a user-mode Linux guest whose power is cut by
// killing it from outside (tests/support/uml_fat.h). What its kernel had not written to the
// disk images is lost, as in a power cut. No fsck runs between the cut and the next boot.
//
// Each run saves a generation file that names it ("gen 4"), so the sets found afterwards tell
// which run made them. Three complete sets are there before the cut; the cut falls at points
// spread over the fourth run, or in the minute after it ended. After it, on the next boot:
//   - every complete set that was there is still there and verifies, but the one the keep
//     count retires (the oldest), and a set the cut run finished is there if it said so;
//   - no set that claims to be complete differs from what was saved (/verify);
//   - the kernel reports no damaged file system;
//   - the next run exits 0 with a complete Backup 1, and everything then verifies.
//
// KELDARA_POWER_CUTS (default 2) sets how many points over the run are tried, and
// KELDARA_POWER_CUTS_AFTER (seconds after the run ended, comma-separated; default "2") the
// points after it: bench/power_cuts.sh tries many. Each point prints one line of what it found.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/uml_fat.h"
#include "tests/support/windows98_files.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using test_support::FatImage;
using test_support::FatMount;
using test_support::GuestRun;
using test_support::PowerCut;
using test_support::RunAs;
using test_support::shell_quoted;
using test_support::StepResult;
using test_support::UmlFat;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kKeep = 3;

// The documents of drive C:: a folder of many small files in a few subfolders and a few
// larger ones, so that a run writes for long enough to be cut anywhere.
void write_documents(const fs::path& folder, int files) {
  for (int i = 0; i < files; ++i) {
    const fs::path file = folder / ("Part " + std::to_string(i % 8)) / ("note " + std::to_string(i) + ".txt");
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    const std::string line = "note " + std::to_string(i) + " of the documents, written to be saved\n";
    for (int n = 0; n < 20 + (i * 37) % 200; ++n) out << line;
  }
  for (int i = 0; i < 3; ++i) {
    std::ofstream out(folder / ("Archive " + std::to_string(i) + ".zip"), std::ios::binary);
    std::string block(4096, static_cast<char>('a' + i));
    for (int n = 0; n < 256; ++n) out << block;  // 1 MiB each
  }
}

std::string settings() {
  return "[System]\r\nMsdos=1\r\nCommand=1\r\nIo=1\r\nAutoexec=1\r\nConfig=1\r\nSystem=1\r\nUser=1\r\n"
         "Protocol=1\r\nSystemIni=1\r\nWin=1\r\n"
         "[Files]\r\nFile 0=C:\\My Documents\\gen.txt\r\nchkFile 0=True\r\nCount= 0\r\n"
         "[Folders]\r\nFolder 0=C:\\Data\r\nchkFolder 0=True\r\nCount= 0\r\n"
         "[Startup]\r\nKeep=" +
         std::to_string(kKeep) + "\r\nDestination=D:\\Backup\r\nMode= 1\r\nInterval=0\r\n";
}

int env_number(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

std::vector<int> env_seconds(const char* name, const std::string& fallback) {
  const char* text = std::getenv(name);
  std::stringstream list(text != nullptr ? std::string(text) : fallback);
  std::vector<int> seconds;
  for (std::string item; std::getline(list, item, ',');) {
    if (!item.empty()) seconds.push_back(std::atoi(item.c_str()));
  }
  return seconds;
}

// One set under D:\Backup as the guest saw it: "Backup 2" -> {complete, "gen 3"}.
struct SeenSet {
  bool complete = false;
  std::string generation;  // what its gen.txt holds; "unreadable" when it cannot be read
};
using SeenSets = std::map<std::string, SeenSet>;

// The lines of the look step: "name|complete|generation".
SeenSets parse_look(const std::string& out) {
  SeenSets sets;
  std::stringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto first = line.find('|');
    const auto second = line.find('|', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    sets[line.substr(0, first)] = {line.substr(first + 1, second - first - 1) == "1",
                                   line.substr(second + 1)};
  }
  return sets;
}

// The generations of the complete numbered sets.
std::set<std::string> complete_generations(const SeenSets& sets) {
  std::set<std::string> found;
  for (const auto& [name, set] : sets) {
    if (name.rfind("Backup ", 0) == 0 && set.complete) found.insert(set.generation);
  }
  return found;
}

std::string describe(const SeenSets& sets) {
  std::string text;
  for (const auto& [name, set] : sets) {
    text += (text.empty() ? "" : ", ") + name + (set.complete ? "" : " (incomplete)") + ": " + set.generation;
  }
  return text.empty() ? "no sets" : text;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// What the kernel said about a damaged file system.
std::string disk_errors(const std::string& console) {
  std::string found;
  std::stringstream lines(console);
  for (std::string line; std::getline(lines, line);) {
    if ((line.find("FAT-fs") != std::string::npos && line.find("error") != std::string::npos) ||
        line.find("EXT4-fs error") != std::string::npos || line.find("I/O error") != std::string::npos) {
      found += line + "\n";
    }
  }
  return found;
}

enum class Destination { kFat, kExt4 };

// One point of power cut and what the next boot found.
struct CutPoint {
  std::string label;
  PowerCut cut;
};

class PowerCutTest : public ::testing::TestWithParam<Destination> {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the programs are built with the address sanitizer, whose shadow memory lies beyond the "
                    "end of a user-mode Linux guest's address space: they cannot start in the guest";
#else
    if (auto why = UmlFat::unavailable()) GTEST_SKIP() << *why;
    const bool fat = GetParam() == Destination::kFat;
    base_ = workshop().folder() / (fat ? "base-fat" : "base-ext4");
    // Made once for every test of a destination: three runs and a timed one take minutes.
    static std::map<Destination, std::chrono::milliseconds> made;
    if (const auto known = made.find(GetParam()); known != made.end()) {
      run_takes_ = known->second;
      return;
    }
    make_base();
    if (!HasFailure() && !IsSkipped()) made[GetParam()] = run_takes_;
#endif
  }

  // The base images and the staged program, for the whole test program.
  static UmlFat& workshop() {
    static UmlFat shop;
    return shop;
  }

  // The drives of one boot.
  struct Disks {
    std::string c;
    std::string d;
    std::string prefix;
  };

  // Attaches copies of the base images to `uml`, so that every cut starts alike, and adds the
  // steps that make the boot's prefix (the guest's shared folder does not outlive a cut, so each
  // boot makes it anew) with C: and D: on them.
  Disks attach(UmlFat& uml, const fs::path& images) {
    Disks disks;
    disks.c = uml.attach(FatImage(images / "c.img"), FatMount::kUser);
    disks.d = GetParam() == Destination::kFat ? uml.attach(FatImage(images / "d.img"), FatMount::kUser)
                                              : uml.attach_ext4(images / "d.img");
    return disks;
  }
  void make_prefix(UmlFat& uml, Disks& disks) {
    disks.prefix = uml.make_prefix("prefix", disks.c, RunAs::kUser);
    uml.run("drive-d",
            "ln -sfn " + shell_quoted(disks.d) + " " + shell_quoted(disks.prefix + "/dosdevices/d:"),
            RunAs::kUser);
  }
  static std::string keldara(const Disks& disks) {
    return disks.c + "/Program Files/Keldara/Keldara.exe";
  }
  static void generation(UmlFat& uml, const Disks& disks, int number) {
    uml.run("gen" + std::to_string(number),
            "echo 'gen " + std::to_string(number) + "' > " + shell_quoted(disks.c + "/My Documents/gen.txt"),
            RunAs::kUser);
  }
  static void backup(UmlFat& uml, const Disks& disks, int number) {
    uml.run_unattended("run" + std::to_string(number), disks.prefix, keldara(disks), RunAs::kUser);
  }
  static void verify(UmlFat& uml, const Disks& disks, const std::string& name) {
    uml.run(name,
            "env -u DISPLAY -u WAYLAND_DISPLAY KELDARA_PREFIX=" + shell_quoted(disks.prefix) + " " +
                shell_quoted(keldara(disks)) + " /verify",
            RunAs::kUser);
  }
  // Prints "name|complete|generation" for every folder under D:\Backup.
  static void look(UmlFat& uml, const Disks& disks, const std::string& name) {
    uml.run(name,
            "cd " + shell_quoted(disks.d + "/Backup") +
                " && for set in * .keldara*; do [ -d \"$set\" ] || continue; "
                "complete=1; [ -e \"$set/.keldara_incomplete\" ] && complete=0; "
                "gen=$(cat \"$set/CustomFiles/gen.txt\" 2>/dev/null) || gen=unreadable; "
                "echo \"$set|$complete|$gen\"; done",
            RunAs::kUser);
  }

  // Three complete sets, gen 1 to 3, on new disks in base_; then, on copies, the time a fourth
  // run takes, over which the cuts are spread.
  void make_base() {
    fs::create_directories(base_);
    const fs::path program = workshop().stage_program(
        KELDARA_EXE, GetParam() == Destination::kFat ? "bin/fat/keldara" : "bin/ext4/keldara");
    FatImage c = FatImage::make(base_ / "c.img", 64, "WIN98", 32);
    test_support::write_windows98_files(c);
    const fs::path documents = base_ / "documents";
    write_documents(documents, env_number("KELDARA_POWER_CUT_FILES", 80));
    c.put_tree(documents, "Data");
    c.put("My Documents/gen.txt", "gen 0\n");
    c.put("Program Files/Keldara/Backup.ini", settings());
    std::ifstream binary(program, std::ios::binary);
    c.put("Program Files/Keldara/Keldara.exe", std::string(std::istreambuf_iterator<char>(binary), {}));
    if (GetParam() == Destination::kFat) {
      FatImage::make(base_ / "d.img", 64, "BACKUP", 32);
    } else {
      test_support::make_ext4_image(base_ / "d.img", 64);
    }

    {
      UmlFat uml;
      Disks disks = attach(uml, base_);
      make_prefix(uml, disks);
      for (int number = 1; number <= kKeep; ++number) {
        generation(uml, disks, number);
        backup(uml, disks, number);
      }
      const GuestRun run = uml.boot(std::chrono::seconds(900));
      KELDARA_REQUIRE_GUEST(run);
      for (int number = 1; number <= kKeep; ++number) {
        const StepResult& step = run.step("run" + std::to_string(number));
        ASSERT_EQ(step.status, 0) << "run " << number << ": " << step.err;
      }
    }
    UmlFat uml;
    copy_base(uml.folder());
    Disks disks = attach(uml, uml.folder());
    make_prefix(uml, disks);
    generation(uml, disks, kKeep + 1);
    backup(uml, disks, kKeep + 1);
    const GuestRun run = uml.boot(std::chrono::seconds(600));
    KELDARA_REQUIRE_GUEST(run);
    const StepResult& timed = run.step("run" + std::to_string(kKeep + 1));
    ASSERT_EQ(timed.status, 0) << timed.err;
    run_takes_ = std::chrono::duration_cast<std::chrono::milliseconds>(timed.took);
  }
  void copy_base(const fs::path& to) const {
    for (const char* image : {"c.img", "d.img"}) {
      fs::copy_file(base_ / image, to / image, fs::copy_options::overwrite_existing);
    }
  }

  // The points to try: spread over the run, and after its end.
  std::vector<CutPoint> points() const {
    std::vector<CutPoint> points;
    const int during = env_number("KELDARA_POWER_CUTS", 2);
    const std::string run = "run" + std::to_string(kKeep + 1);
    for (int i = 0; i < during; ++i) {
      const auto after = run_takes_ * (2 * i + 1) / (2 * during);
      points.push_back({std::to_string(after.count()) + " ms into the run", PowerCut{run, false, after}});
    }
    for (const int seconds : env_seconds("KELDARA_POWER_CUTS_AFTER", "2")) {
      points.push_back(
          {std::to_string(seconds) + " s after the run", PowerCut{run, true, std::chrono::seconds(seconds)}});
    }
    return points;
  }

  // Cuts the power at `point` of a fourth run, boots again and checks; returns the line the
  // sweep prints.
  std::string try_cut(const CutPoint& point) {
    SCOPED_TRACE(point.label);
    UmlFat uml;
    copy_base(uml.folder());
    Disks disks = attach(uml, uml.folder());
    make_prefix(uml, disks);
    const int cut_run = kKeep + 1;
    generation(uml, disks, cut_run);
    backup(uml, disks, cut_run);
    uml.run("idle", "sleep 120", RunAs::kUser);
    const GuestRun cut = uml.boot(std::chrono::seconds(600), point.cut);
    if (!cut.booted) return "no boot: " + cut.skip_reason;
    EXPECT_TRUE(cut.cut) << "the power was not cut: the guest ended first\n" << cut.log;
    const StepResult& interrupted = cut.step("run" + std::to_string(cut_run));
    const bool said_done = interrupted.ran && interrupted.status == 0;
    EXPECT_EQ(disk_errors(cut.console), "");

    return point.label + ": run " +
           (said_done             ? "said done"
            : interrupted.started ? "cut"
                                  : "not begun") +
           "; " + check_after(uml, disks, said_done);
  }

  // Boots `uml` again on the disks a fourth run was cut short on, and checks what the sets are
  // then and after a fifth run; `said_done`: the fourth run said it had made its set. Returns
  // what was found, for the sweep's line.
  std::string check_after(UmlFat& uml, Disks& disks, bool said_done) {
    const int cut_run = kKeep + 1;
    make_prefix(uml, disks);
    look(uml, disks, "look-before");
    verify(uml, disks, "verify-before");
    generation(uml, disks, cut_run + 1);
    backup(uml, disks, cut_run + 1);
    look(uml, disks, "look-after");
    verify(uml, disks, "verify-after");
    const GuestRun check = uml.boot(std::chrono::seconds(900));
    if (!check.booted) return "no second boot: " + check.skip_reason;
    EXPECT_EQ(check.problem, "") << check.log;
    const std::string errors = disk_errors(check.console);
    EXPECT_EQ(errors, "") << "the kernel found a damaged file system";

    const SeenSets before = parse_look(check.step("look-before").out);
    std::set<std::string> found = complete_generations(before);
    std::set<std::string> lost;
    // The keep count retires the oldest set: every other one must still be there.
    for (int number = 2; number <= kKeep; ++number) {
      const std::string generation = "gen " + std::to_string(number);
      if (!found.contains(generation)) lost.insert(generation);
    }
    if (said_done && !found.contains("gen " + std::to_string(cut_run))) lost.insert("gen 4 (said done)");
    EXPECT_EQ(lost, std::set<std::string>{}) << describe(before);
    EXPECT_FALSE(found.contains("unreadable")) << describe(before);
    const StepResult& verified = check.step("verify-before");
    EXPECT_THAT(verified.status, ::testing::AnyOf(0, 8)) << verified.out << verified.err;
    const StepResult& next = check.step("run" + std::to_string(cut_run + 1));
    EXPECT_EQ(next.status, 0) << next.err;

    found.insert("gen " + std::to_string(cut_run + 1));
    std::set<std::string> kept;
    for (auto it = found.rbegin(); it != found.rend() && kept.size() < kKeep; ++it) kept.insert(*it);
    const SeenSets after = parse_look(check.step("look-after").out);
    EXPECT_EQ(complete_generations(after), kept) << describe(after);
    const StepResult& verified_after = check.step("verify-after");
    EXPECT_EQ(verified_after.status, 0) << verified_after.out << verified_after.err;

    return "then " + describe(before) + "; lost " + std::to_string(lost.size()) + "; verify " +
           std::to_string(verified.status) + "; next run " + std::to_string(next.status) + "; then " +
           describe(after) + "; verify " + std::to_string(verified_after.status) +
           (errors.empty() ? "" : "; kernel: " + errors);
  }

  fs::path base_;
  std::chrono::milliseconds run_takes_{0};
};

// The destination's disk fails as a whole in the middle of a run, as a stick pulled out does:
// a device-mapper target under its file system starts to fail every read and write. The run
// says so and ends without a complete set; once the disk is back (the next boot), every older
// set is there and verifies, and the next run makes its set.
TEST_P(PowerCutTest, APulledDestinationCostsNoOlderSet) {
  UmlFat uml;
  copy_base(uml.folder());
  Disks disks;
  disks.c = uml.attach(FatImage(uml.folder() / "c.img"), FatMount::kUser);
  const std::string device = uml.attach_unmounted(uml.folder() / "d.img");
  disks.d = (uml.folder() / "pulled").string();
  fs::create_directories(disks.d);
  const std::string options = GetParam() == Destination::kFat
                                  ? "-t vfat -o uid=1000,gid=1000,shortname=mixed,utf8=1,showexec,flush"
                                  : "-t ext4";
  const std::string table = "\"0 $(blockdev --getsz " + device + ") ";
  uml.run("attach",
          "insmod /usr/lib/uml/modules/$(uname -r)/kernel/drivers/md/dm-mod.ko && dmsetup create "
          "--noudevsync dest "
          "--table " +
              table + "linear " + device + " 0\" && dmsetup mknodes && mount " + options +
              " /dev/mapper/dest " + shell_quoted(disks.d));
  make_prefix(uml, disks);
  generation(uml, disks, kKeep + 1);
  const auto pull_after = std::chrono::duration_cast<std::chrono::milliseconds>(run_takes_ / 2);
  uml.run("run4",
          "HOME=$GUEST_HOME setpriv --reuid=1000 --regid=1000 --clear-groups -- env -u DISPLAY -u "
          "WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u KELDARA_SYSTEMDIR KELDARA_PREFIX=" +
              shell_quoted(disks.prefix) + " " + shell_quoted(keldara(disks)) + " /s & run=$!; sleep " +
              std::to_string(pull_after.count() / 1000.0) +
              "; dmsetup suspend --noflush --nolockfs dest && dmsetup load dest --table " + table +
              "error\" && dmsetup resume dest; wait $run");
  uml.run("detach", "umount -l " + shell_quoted(disks.d) + "; dmsetup remove --force dest; true");
  const GuestRun pulled = uml.boot(std::chrono::seconds(600));
  KELDARA_REQUIRE_GUEST(pulled);
  ASSERT_EQ(pulled.step("attach").status, 0) << pulled.step("attach").err;
  const StepResult& run = pulled.step("run4");
  EXPECT_NE(run.status, 0) << "a run whose disk failed said it was done";
  // Said once, whichever way the file system took it: FAT fails each write, ext4 stops its
  // journal and makes the disk read-only, or, when the copies had all gone to the cache, the
  // first flush (of the index files) fails.
  EXPECT_EQ(count_of(run.err, "[Error]") + count_of(run.err, "[Warning]"), 1) << run.err;

  // The disk comes back, mounted as before.
  UmlFat back;
  Disks again;
  again.c = back.attach(FatImage(uml.folder() / "c.img"), FatMount::kUser);
  again.d = GetParam() == Destination::kFat ? back.attach(FatImage(uml.folder() / "d.img"), FatMount::kUser)
                                            : back.attach_ext4(uml.folder() / "d.img");
  std::cout << "pulled disk: run " << run.status << "; " << check_after(back, again, false) << std::endl;
}

// The files of a folder of the image, by their paths below it ("Part 1/note 1.txt"), read out
// with mtools; temporary files a writer left are counted apart.
struct ImageFiles {
  std::map<std::string, std::string> files;
  int temporary = 0;
};
[[maybe_unused]] ImageFiles files_of(const FatImage& image, const std::string& folder,
                                     const fs::path& scratch) {
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  test_support::ProgramOptions options;
  options.environment = {{"MTOOLS_SKIP_CHECK", "1"}};
  const auto run = test_support::run_program(
      {"mcopy", "-s", "-n", "-i", image.path().string(), "::/" + folder, scratch.string()}, options);
  EXPECT_EQ(run.status, 0) << run.err;
  ImageFiles found;
  const fs::path root = scratch / fs::path(folder).filename();
  if (!fs::exists(root)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".keldara-") && name.ends_with(".tmp")) {
      ++found.temporary;
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    found.files[fs::relative(entry.path(), root).string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return found;
}

// A restore from Backup 2 over documents changed and deleted since, through the Restore
// button (an undo set kept in D:\Backup), cut at points spread over it. Every file is then as
// it was or as restored, never a part of either; and restoring the undo set the cut restore
// left puts back every file as it was before. Then the undo of a whole restore, cut the same
// way.
// The restore writes to drive C:, a FAT disk whatever the destination: one destination will do.
class PowerCutRestoreTest : public PowerCutTest {};

TEST_P(PowerCutRestoreTest, ACutRestoreLeavesEachFileOldOrNewAndCanBeUndone) {
#ifndef KELDARA_RESTORE_DRIVER_EXE
  GTEST_SKIP() << "no restore driver in this build";
#else
  static const fs::path restorer = workshop().stage_program(KELDARA_RESTORE_DRIVER_EXE, "bin/restore");
  // Before the restore: a third of the documents changed, a fifth deleted.
  const fs::path changed = workshop().folder() / "changed";
  fs::remove_all(changed);
  fs::create_directories(changed);
  fs::copy_file(base_ / "c.img", changed / "c.img");
  fs::copy_file(base_ / "d.img", changed / "d.img");
  FatImage changed_c(changed / "c.img");
  const ImageFiles saved = files_of(changed_c, "Data", changed / "files");
  ASSERT_FALSE(saved.files.empty());
  int n = 0;
  for (const auto& [path, bytes] : saved.files) {
    if (n % 5 == 0) {
      test_support::ProgramOptions options;
      options.environment = {{"MTOOLS_SKIP_CHECK", "1"}};
      test_support::run_program({"mdel", "-i", changed_c.path().string(), "::/Data/" + path}, options);
    } else if (n % 3 == 0) {
      changed_c.put("Data/" + path, "changed since the backup " + std::to_string(n) + "\n");
    }
    ++n;
  }
  const ImageFiles before = files_of(changed_c, "Data", changed / "files");
  const std::string restore_set = "D:\\Backup\\Backup 2";
  const auto restore = [&](UmlFat& uml, const Disks& disks, const std::string& name, const std::string& set) {
    uml.run(name,
            "env -u KELDARA_SYSTEMDIR KELDARA_PREFIX=" + shell_quoted(disks.prefix) + " " +
                shell_quoted(restorer.string()) + " --command 'D:\\Backup' " + shell_quoted(set),
            RunAs::kUser);
  };
  // A boot on copies of the changed disks whose first step restores from Backup 2.
  const auto restoring = [&](UmlFat& uml) {
    fs::copy_file(changed / "c.img", uml.folder() / "c.img");
    fs::copy_file(changed / "d.img", uml.folder() / "d.img");
    Disks disks = attach(uml, uml.folder());
    make_prefix(uml, disks);
    restore(uml, disks, "restore", restore_set);
    return disks;
  };

  // Each file is as it was before the restore or as the set saved it; counts which.
  const auto old_or_new = [&](const ImageFiles& now, int& restored, int& old) {
    for (const auto& [path, bytes] : saved.files) {
      const auto found = now.files.find(path);
      const auto was = before.files.find(path);
      const bool as_saved = found != now.files.end() && found->second == bytes;
      const bool as_before = was == before.files.end()
                                 ? found == now.files.end()
                                 : found != now.files.end() && found->second == was->second;
      EXPECT_TRUE(as_saved || as_before) << path << " is neither as it was nor as restored";
      if (as_saved && !as_before) ++restored;
      if (as_before && !as_saved) ++old;
    }
  };

  // How long an uncut restore takes; the disks it leaves are where the undo starts.
  std::chrono::milliseconds takes{0};
  const fs::path restored_disks = workshop().folder() / "restored";
  {
    UmlFat uml;
    restoring(uml);
    const GuestRun run = uml.boot(std::chrono::seconds(600));
    KELDARA_REQUIRE_GUEST(run);
    ASSERT_EQ(run.step("restore").status, 0) << run.step("restore").err;
    EXPECT_THAT(run.step("restore").out, HasSubstr("Restore completed."));
    EXPECT_EQ(files_of(FatImage(uml.folder() / "c.img"), "Data", uml.folder() / "files").files, saved.files);
    takes = std::chrono::duration_cast<std::chrono::milliseconds>(run.step("restore").took);
    fs::remove_all(restored_disks);
    fs::create_directories(restored_disks);
    for (const char* image : {"c.img", "d.img"}) fs::copy_file(uml.folder() / image, restored_disks / image);
  }
  // A boot on copies of the restored disks whose first step undoes the restore.
  const auto undoing = [&](UmlFat& uml) {
    for (const char* image : {"c.img", "d.img"}) fs::copy_file(restored_disks / image, uml.folder() / image);
    Disks disks = attach(uml, uml.folder());
    make_prefix(uml, disks);
    restore(uml, disks, "undo", "D:\\Backup\\Before restore 1");
    return disks;
  };

  const int points = std::max(1, env_number("KELDARA_POWER_CUTS", 2));
  for (int i = 0; i < points; ++i) {
    const auto after = takes * (2 * i + 1) / (2 * points);
    SCOPED_TRACE(std::to_string(after.count()) + " ms into the restore");
    UmlFat uml;
    Disks disks = restoring(uml);
    const GuestRun cut = uml.boot(std::chrono::seconds(600), PowerCut{"restore", false, after});
    KELDARA_REQUIRE_GUEST(cut);
    EXPECT_TRUE(cut.cut) << "the guest ended before the cut";
    const FatImage c(uml.folder() / "c.img");
    const ImageFiles after_cut = files_of(c, "Data", uml.folder() / "files");
    int restored = 0;
    int old = 0;
    old_or_new(after_cut, restored, old);

    make_prefix(uml, disks);
    restore(uml, disks, "undo", "D:\\Backup\\Before restore 1");
    verify(uml, disks, "verify");
    const GuestRun check = uml.boot(std::chrono::seconds(600));
    KELDARA_REQUIRE_GUEST(check);
    EXPECT_EQ(disk_errors(check.console), "");
    EXPECT_EQ(check.step("verify").status, 0) << check.step("verify").out << check.step("verify").err;
    const ImageFiles undone = files_of(c, "Data", uml.folder() / "files");
    for (const auto& [path, bytes] : saved.files) {
      const auto now = undone.files.find(path);
      const auto was = before.files.find(path);
      if (was != before.files.end()) {
        EXPECT_TRUE(now != undone.files.end() && now->second == was->second) << path << " did not come back";
      } else {
        // Brought back by the cut restore: on FAT the undo leaves it (its time cannot be exact).
        EXPECT_TRUE(now == undone.files.end() || now->second == bytes) << path;
      }
    }
    std::cout << "power cut " << after.count() << " ms into the restore: " << restored << " files restored, "
              << old << " as before, " << after_cut.temporary << " temporary files left; undo "
              << check.step("undo").status << ", " << undone.temporary << " temporary files then"
              << std::endl;
  }

  // The undo of a whole restore, cut the same way: each file is again one or the other, and a
  // restore after it works as on a disk nothing happened to.
  std::chrono::milliseconds undo_takes{0};
  {
    UmlFat uml;
    undoing(uml);
    const GuestRun run = uml.boot(std::chrono::seconds(600));
    KELDARA_REQUIRE_GUEST(run);
    ASSERT_EQ(run.step("undo").status, 0) << run.step("undo").err;
    undo_takes = std::chrono::duration_cast<std::chrono::milliseconds>(run.step("undo").took);
  }
  // The undo takes the restore's own way, so it is tried at half as many points.
  const int undo_points = std::max(1, points / 2);
  for (int i = 0; i < undo_points; ++i) {
    const auto after = undo_takes * (2 * i + 1) / (2 * undo_points);
    SCOPED_TRACE(std::to_string(after.count()) + " ms into the undo");
    UmlFat uml;
    Disks disks = undoing(uml);
    const GuestRun cut = uml.boot(std::chrono::seconds(600), PowerCut{"undo", false, after});
    KELDARA_REQUIRE_GUEST(cut);
    EXPECT_TRUE(cut.cut) << "the guest ended before the cut";
    const FatImage c(uml.folder() / "c.img");
    int restored = 0;
    int old = 0;
    old_or_new(files_of(c, "Data", uml.folder() / "files"), restored, old);

    make_prefix(uml, disks);
    verify(uml, disks, "verify");
    restore(uml, disks, "again", restore_set);
    const GuestRun check = uml.boot(std::chrono::seconds(600));
    KELDARA_REQUIRE_GUEST(check);
    EXPECT_EQ(disk_errors(check.console), "");
    EXPECT_EQ(check.step("verify").status, 0) << check.step("verify").out << check.step("verify").err;
    EXPECT_THAT(check.step("again").out, HasSubstr("Restore completed.")) << check.step("again").out;
    EXPECT_EQ(files_of(c, "Data", uml.folder() / "files").files, saved.files);
    std::cout << "power cut " << after.count() << " ms into the undo: " << old << " files back as before, "
              << restored << " still as restored; a restore then " << check.step("again").status << std::endl;
  }
#endif
}

TEST_P(PowerCutTest, ACutAnywhereInARunCostsNoGoodSet) {
  std::vector<std::string> report;
  for (const CutPoint& point : points()) {
    report.push_back(try_cut(point));
    std::cout << "power cut " << report.back() << std::endl;
  }
}

std::string destination_name(const ::testing::TestParamInfo<Destination>& param) {
  return param.param == Destination::kFat ? "Fat32" : "Ext4";
}
INSTANTIATE_TEST_SUITE_P(Destinations, PowerCutTest, ::testing::Values(Destination::kFat, Destination::kExt4),
                         destination_name);
INSTANTIATE_TEST_SUITE_P(Destinations, PowerCutRestoreTest, ::testing::Values(Destination::kFat),
                         destination_name);

}  // namespace
}  // namespace keldara
