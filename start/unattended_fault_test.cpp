// Faults walked over a whole unattended backup run: for every file-system call the run makes,
// one run in which that call fails with a full disk, an I/O error or a denied access, or the
// process is killed right there, followed by one normal run. Three complete sets are there
// before; the run copies the system files, two files and a folder tree, and writes its index
// files and the schedule's Date. After each faulty run and after the normal run that follows:
//   - no byte of the sources has changed;
//   - the profile and every index file is the old text or the new one, whole (an index file of
//     an incomplete set may hold fewer of its lines);
//   - every complete set is one of the old sets or a whole new one, and the old sets are all
//     there but the one the keep count retires, which the run reuses as its new set and may
//     have left marked incomplete; after the normal run, "Backup 1" is a whole new set followed
//     by the two newest old sets (or by the faulty run's set, when that run got through all
//     the same), and nothing else is left in the destination.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "backup/backup_run.h"
#include "backup/backup_sets.h"
#include "backup/set_record.h"
#include "backup/set_verify.h"
#include "platform/dialogs/scripted_dialogs.h"
#include "settings/ini/ini.h"
#include "start/main.h"
#include "tests/support/fault_host.h"
#include "tests/support/test_prefix.h"
#include "tests/support/windows98_files.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using test_support::Fault;
using test_support::FaultHost;
using test_support::TestPrefix;

constexpr char kProfile[] = "C:\\Program Files\\Keldara\\Backup.ini";

// Every file and folder under `root`, by relative path: a file's contents, or "<folder>".
using Tree = std::map<std::string, std::string>;

Tree snapshot(const fs::path& root, const std::vector<std::string>& skip = {}) {
  Tree tree;
  if (!fs::exists(root)) return tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = fs::relative(it->path(), root).string();
    if (std::find(skip.begin(), skip.end(), relative) != skip.end()) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) {
      tree[relative] = "<folder>";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      tree[relative] = text.str();
    }
  }
  return tree;
}

// A set's files, but for the records of when its run looked at the sources and made the set,
// which differ from run to run.
Tree set_snapshot(const fs::path& set) {
  return snapshot(set, {std::string(kInLineRecord), std::string(kSetRecord), std::string(kVerifiedRecord)});
}

// True when `part` is whole lines, each of them a line of `whole`, in the same order.
bool lines_in_order(const std::string& part, const std::string& whole) {
  if (!part.empty() && !part.ends_with("\r\n")) return false;
  std::size_t at = 0;
  for (std::size_t begin = 0; begin < part.size();) {
    const std::size_t end = part.find("\r\n", begin) + 2;
    const std::string line = part.substr(begin, end - begin);
    while (at < whole.size() && whole.compare(at, line.size(), line) != 0) at = whole.find("\r\n", at) + 2;
    if (at >= whole.size()) return false;
    at += line.size();
    begin = end;
  }
  return true;
}

std::string profile_text(const std::string& date) {
  // Three of the system files, from both of their folders, keep the walk short.
  return "[System]\r\nMsdos=1\r\nCommand=0\r\nIo=1\r\nAutoexec=0\r\nConfig=0\r\nSystem=0\r\nUser=0\r\n"
         "Protocol=0\r\nSystemIni=0\r\nWin=1\r\n"
         "[Files]\r\nFile 0=C:\\Docs\\Report.doc\r\nchkFile 0=True\r\nFile 1=C:\\Docs\\plan.txt\r\n"
         "chkFile 1=True\r\nCount= 1\r\n"
         "[Folders]\r\nFolder 0=C:\\Data\\Mail\r\nchkFolder 0=True\r\nCount= 0\r\n"
         "[Startup]\r\nKeep=3\r\nDestination=C:\\Backup\r\nMode= 3\r\nInterval=0\r\nDate=" +
         date + "\r\nSettingsFile=" + kProfile + "\r\n";
}

// One run as a start of the program makes it: a fresh window state and components over
// `host`. `arm` is called when the backup run begins, so faults strike the backup and what
// follows it, not the loading of the settings.
UnattendedOutcome run_once(Host& host, const std::function<void()>& arm = {}) {
  FrmMain form;
  ScriptedDialogs dialogs;
  Ini ini(host);
  Context ctx{host, form, ini, nullptr, dialogs, {}};
  return RunUnattended(ctx, [&](Context& c, bool policy) {
    if (arm) arm();
    return RunBackup(c, policy);
  });
}

class UnattendedFaultTest : public ::testing::TestWithParam<Fault> {
 protected:
  // The machine and three complete sets, made once and copied for each faulty run.
  static void SetUpTestSuite() {
    base_ = new TestPrefix;
    TestPrefix& tp = *base_;
    test_support::write_windows98_files(tp);
    tp.write("C:\\Docs\\plan.txt", "plan");
    tp.write("C:\\Data\\Mail\\inbox.txt", "inbox");
    tp.write("C:\\Data\\Mail\\Old\\2023.txt", std::string(5000, 'o'));
    tp.write("C:\\Data\\Mail\\Old\\2022.txt", "2022");
    for (const char* run : {"1", "2", "3"}) {
      tp.write("C:\\Docs\\Report.doc", std::string("report of run ") + run);
      tp.write(kProfile, profile_text("20240101"));
      ASSERT_EQ(run_once(tp.host()), UnattendedOutcome::kBackupMade);
    }
    tp.write("C:\\Docs\\Report.doc", "report of the new run");
    tp.write(kProfile, profile_text("20240101"));
    for (const char* set : {"Backup 1", "Backup 2", "Backup 3"}) {
      old_sets_->push_back(set_snapshot(tp.host_path(std::string("C:\\Backup\\") + set)));
    }
    // What a whole new set holds: made once in a copy of the machine.
    TestPrefix reference;
    copy_machine(reference);
    ASSERT_EQ(run_once(reference.host()), UnattendedOutcome::kBackupMade);
    *new_set_ = set_snapshot(reference.host_path("C:\\Backup\\Backup 1"));
  }
  static void TearDownTestSuite() {
    delete base_;
    base_ = nullptr;
  }

  static void copy_machine(TestPrefix& into) {
    fs::copy(base_->drive_c, into.drive_c,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  // What identifies a set among the old ones and the new one.
  static std::string identify(const Tree& set) {
    for (std::size_t i = 0; i < old_sets_->size(); ++i) {
      if (set == (*old_sets_)[i]) return "old " + std::to_string(i + 1);
    }
    if (set == *new_set_) return "new";
    return "<broken>";
  }

  // The sets in the destination in number order, each as identify() names it or "incomplete".
  // Checks the index files of incomplete sets on the way.
  static std::vector<std::string> sets_in(TestPrefix& tp) {
    std::vector<std::pair<std::uint64_t, std::string>> found;
    for (const auto& entry : fs::directory_iterator(tp.host_path("C:\\Backup"))) {
      const std::string name = entry.path().filename().string();
      const auto number = ParseBackupSetName(name);
      if (!number) {
        found.emplace_back(0, "stray " + name);
        continue;
      }
      Tree set = set_snapshot(entry.path());
      if (set.count(std::string(kIncompleteMarker)) == 0) {
        found.emplace_back(*number, identify(set));
        continue;
      }
      // An index file of an unfinished set is whole and holds some of the lines of a finished
      // one, in their order: those written before the run stopped, less any whose write failed.
      for (const char* index : {"CustomFiles/info.ini", "CustomFolders/info.ini"}) {
        if (set.count(index) == 0) continue;
        EXPECT_TRUE(lines_in_order(set[index], new_set_->at(index)))
            << name << "\\" << index << ": " << set[index];
      }
      found.emplace_back(*number, "incomplete");
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (const auto& [number, what] : found) names.push_back(std::to_string(number) + " " + what);
    return names;
  }

  static TestPrefix* base_;
  static std::vector<Tree>* old_sets_;
  static Tree* new_set_;
};

TestPrefix* UnattendedFaultTest::base_ = nullptr;
std::vector<Tree>* UnattendedFaultTest::old_sets_ = new std::vector<Tree>;
Tree* UnattendedFaultTest::new_set_ = new Tree;

TEST_P(UnattendedFaultTest, NoFaultCostsACompleteSetOrASourceByte) {
  const Fault fault = GetParam();
  const std::vector<std::string> not_sources = {"Backup", "Program Files"};
  const Tree sources = snapshot(base_->drive_c, not_sources);
  const std::string old_profile = profile_text("20240101");
  const std::string new_profile = profile_text("20240201");

  int struck_runs = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n));
    TestPrefix tp;
    copy_machine(tp);
    FaultHost faulty(tp.host());
    run_once(faulty, [&] { faulty.arm(n, fault); });
    if (!faulty.struck()) break;  // the run made fewer calls: every one has had its turn
    ++struck_runs;

    EXPECT_EQ(snapshot(tp.drive_c, not_sources), sources);
    const std::string profile = tp.read(kProfile);
    EXPECT_TRUE(profile == old_profile || profile == new_profile) << profile;
    const std::vector<std::string> after_fault = sets_in(tp);
    // Old sets 1 and 2 are there, complete; old set 3 and a new set (complete or marked) may be.
    const auto has = [&](const std::string& what) {
      return std::any_of(after_fault.begin(), after_fault.end(),
                         [&](const std::string& s) { return s.ends_with(" " + what); });
    };
    EXPECT_TRUE(has("old 1") && has("old 2")) << ::testing::PrintToString(after_fault);
    for (const std::string& set : after_fault) {
      // A set deleted as the keep count asks may stay behind as a working folder when the
      // deletion fails; the next run deletes it.
      EXPECT_TRUE(set.ends_with(" old 1") || set.ends_with(" old 2") || set.ends_with(" old 3") ||
                  set.ends_with(" new") || set == "1 incomplete" || set == "3 incomplete" ||
                  set == "0 stray " + std::string(kRetiredSetFolder) ||
                  set == "0 stray " + std::string(kNewSetFolder))
          << set;
    }
    const bool made_a_whole_set =
        std::find(after_fault.begin(), after_fault.end(), "1 new") != after_fault.end();
    // Whatever the fault cut short, every set that counts as complete proves its content.
    {
      FrmMain form;
      ScriptedDialogs dialogs;
      Ini ini(tp.host());
      Context ctx{tp.host(), form, ini, nullptr, dialogs, {}};
      for (const char* name : {"Backup 1", "Backup 2", "Backup 3"}) {
        const std::string set = std::string("C:\\Backup\\") + name;
        if (!tp.host().folder_exists(set) || !IsSetComplete(ctx, set)) continue;
        const SetVerification verified = VerifySet(ctx, set);
        EXPECT_EQ(verified.result, SetVerification::Result::kVerified) << VerificationText(set, verified);
      }
    }

    EXPECT_EQ(run_once(tp.host()), UnattendedOutcome::kBackupMade);

    EXPECT_EQ(snapshot(tp.drive_c, not_sources), sources);
    EXPECT_EQ(tp.read(kProfile), new_profile);
    const std::vector<std::string> expected = made_a_whole_set
                                                  ? std::vector<std::string>{"1 new", "2 new", "3 old 1"}
                                                  : std::vector<std::string>{"1 new", "2 old 1", "3 old 2"};
    EXPECT_EQ(sets_in(tp), expected) << "after the fault: " << ::testing::PrintToString(after_fault);
  }
  // The walk reached the calls of every step: rotation, copies, index files, the schedule.
  EXPECT_GT(struck_runs, 30);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, UnattendedFaultTest,
                         ::testing::Values(Fault::kDiskFull, Fault::kDeviceIo, Fault::kDenied, Fault::kCrash),
                         [](const ::testing::TestParamInfo<Fault>& param) {
                           switch (param.param) {
                             case Fault::kDiskFull:
                               return "DiskFull";
                             case Fault::kDeviceIo:
                               return "DeviceIo";
                             case Fault::kDenied:
                               return "Denied";
                             case Fault::kCrash:
                               return "Crash";
                           }
                           return "Other";
                         });

}  // namespace
}  // namespace keldara
