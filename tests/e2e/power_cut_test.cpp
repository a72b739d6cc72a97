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
    base_ = workshop_.folder() / "base";
    make_base();
#endif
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
    const fs::path program = workshop_.stage_program(KELDARA_EXE, "bin/keldara");
    FatImage c = FatImage::make(base_ / "c.img", 64, "WIN98", 32);
    test_support::write_windows98_files(c);
    const fs::path documents = workshop_.folder() / "documents";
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
    EXPECT_EQ(errors, "") << "the kernel found a damaged file system after the cut";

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

    return point.label + ": run " +
           (said_done             ? "said done"
            : interrupted.started ? "cut"
                                  : "not begun") +
           "; after the cut " + describe(before) + "; lost " + std::to_string(lost.size()) + "; verify " +
           std::to_string(verified.status) + "; next run " + std::to_string(next.status) + "; then " +
           describe(after) + "; verify " + std::to_string(verified_after.status) +
           (errors.empty() ? "" : "; kernel: " + errors);
  }

  UmlFat workshop_;  // the base images and the staged program
  fs::path base_;
  std::chrono::milliseconds run_takes_{0};
};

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

}  // namespace
}  // namespace keldara
