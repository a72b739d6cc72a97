// A set the rotation reuses ends up exactly as a set made afresh from the same sources: for a
// fixed list of seeds, a random tree of files, folders, empty folders and links is backed up
// with keep count 1 (every run reuses the set of the run before), then changed at random in
// every way a user changes files, round after round, and after each run the reused set is
// compared file by file with a set made afresh in another destination: names, bytes, DOS
// attributes, permission bits, times, link texts and empty folders, and no file with a second
// name. One round also changes a file while it is being copied; the next round must have
// copied it again. A last round changes nothing and must copy nothing. Every set each run
// completes verifies against its record.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup_run.h"
#include "backup/backup_sets.h"
#include "backup/set_record.h"
#include "backup/set_verify.h"
#include "platform/copy/disk_attributes.h"
#include "platform/fs/host_shell_copy.h"
#include "platform/fs/host_wrapper.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/fault_host.h"
#include "tests/support/windows98_files.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How far the runs' clock lags behind the file systems' in these tests: long enough for the
// coarse clock that stamps changes, short enough that what a round changed before its run is
// older than the run's moment after kSettle.
constexpr std::int64_t kTestMargin = 40'000'000;
constexpr auto kSettle = 60ms;

// Runs every copy with the hooks the tests set, and gives the runs a clock whose margin
// (saved_copy.h) is kTestMargin instead of seconds, so that files changed a round ago already
// count as unchanged.
class CopyHookHost : public HostWrapper {
 public:
  using HostWrapper::HostWrapper;

  std::int64_t clock_ns() const override { return HostWrapper::clock_ns() + kChangeTimeMargin - kTestMargin; }
  Status shell_copy(std::string_view s, std::string_view t, DialogPort& d, CopyObserver* o) override {
    ShellCopyOptions with = options();
    with.observer = o;
    return keldara::shell_copy(target(), s, t, d, with);
  }
  Status bring_in_line(std::string_view s, std::string_view t, DialogPort& d, const SavedCopyEvidence& e,
                       CopyObserver* o) override {
    ShellCopyOptions with = options();
    with.bring_in_line = &e;
    with.observer = o;
    return keldara::shell_copy(target(), s, t, d, with);
  }

  Result<TreeSize> size_to_bring_in_line(std::string_view s, std::string_view t, const SavedCopyEvidence& e,
                                         const SavedCopyRecord* r) const override {
    auto size = HostWrapper::size_to_bring_in_line(s, t, e, r);
    if (after_count) after_count();
    return size;
  }

  // Called with each source file about to be read for a copy.
  std::function<void(const fs::path&)> before_read;
  // Called after each count of what a copy bringing a set in line will copy.
  std::function<void()> after_count;
  int reads = 0;  // source files read for a copy

 private:
  ShellCopyOptions options() {
    ShellCopyOptions options;
    options.before_read = [this](const fs::path& path) {
      ++reads;
      if (before_read) before_read(path);
    };
    return options;
  }
};

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string dos_attributes(const fs::path& path) {
  char value[64];
  const ssize_t n = ::lgetxattr(path.c_str(), kDosAttributeName, value, sizeof value);
  return n > 0 ? std::string(value, static_cast<std::size_t>(n)) : std::string();
}

void set_times(const fs::path& path, std::int64_t access_ns, std::int64_t modified_ns) {
  const timespec times[2] = {{access_ns / 1'000'000'000, access_ns % 1'000'000'000},
                             {modified_ns / 1'000'000'000, modified_ns % 1'000'000'000}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Removes a tree whose folders may be read-only.
void remove_tree(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(path, ec))) {
    ::chmod(path.c_str(), 0755);
    for (auto it = fs::recursive_directory_iterator(path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (fs::is_directory(it->symlink_status())) ::chmod(it->path().c_str(), 0755);
    }
  }
  fs::remove_all(path, ec);
}

// Every entry under `root` by relative path, described by all a copy must carry. Folder access
// times are left out (listing a folder may stamp it); the set's own folders are its run's.
std::map<std::string, std::string> describe(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const std::string relative = fs::relative(path, root).string();
    struct stat st {};
    ::lstat(path.c_str(), &st);
    std::ostringstream text;
    if (relative == std::string(kInLineRecord) || relative == std::string(kVerifiedRecord)) {
      text << "record";
    } else if (relative == std::string(kSetRecord)) {
      // The same entries with the same attributes, sizes, times and checksums; only when it was
      // made differs, and the index files, which each run writes when it runs.
      std::istringstream lines(read_bytes(path));
      std::string contents;
      for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("made ") || line.find("info.ini") != std::string::npos) continue;
        contents += line + "\n";
      }
      text << "set record " << contents;
    } else if (path.filename() == "info.ini") {
      // Written by each run when it runs.
      text << "index " << read_bytes(path);
    } else if (relative == "SysFiles" || relative == "CustomFiles" || relative == "CustomFolders") {
      text << "set folder";
    } else if (S_ISDIR(st.st_mode)) {
      text << "folder mode " << std::oct << (st.st_mode & 07777) << std::dec << " dos '"
           << dos_attributes(path) << "' modified " << nanoseconds_of(st.st_mtim);
    } else if (S_ISLNK(st.st_mode)) {
      text << "link to " << fs::read_symlink(path).string() << " modified " << nanoseconds_of(st.st_mtim);
    } else {
      text << "file mode " << std::oct << (st.st_mode & 07777) << std::dec << " dos '" << dos_attributes(path)
           << "' modified " << nanoseconds_of(st.st_mtim) << " accessed " << nanoseconds_of(st.st_atim)
           << " links " << st.st_nlink << " size " << st.st_size << " bytes "
           << std::hash<std::string>{}(read_bytes(path));
    }
    out[relative] = text.str();
  }
  return out;
}

// The sources and their random changes.
class Sources {
 public:
  Sources(fs::path root, unsigned seed) : root_(std::move(root)), random_(seed) {}

  int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }
  std::string name() { return "n" + std::to_string(counter_++) + (pick(3) == 0 ? ".txt" : ""); }
  std::string bytes(std::size_t size) {
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>('a' + pick(26));
    return text;
  }
  std::int64_t past_time() {
    return (1'500'000'000LL + pick(100'000'000)) * 1'000'000'000LL + pick(999'999'999);
  }

  // Gives `path` random attributes, permission bits and times, as users' files have.
  void dress(const fs::path& path, bool folder) {
    static const char* const kDos[] = {"", "0x2", "0x20", "0x22", "0x4"};
    const std::string dos = kDos[pick(5)];
    if (dos.empty()) {
      ::removexattr(path.c_str(), kDosAttributeName);
    } else {
      ::setxattr(path.c_str(), kDosAttributeName, dos.data(), dos.size(), 0);
    }
    static const mode_t kFileModes[] = {0644, 0600, 0755, 0444, 0640};
    static const mode_t kFolderModes[] = {0755, 0700, 0555, 0750};
    ::chmod(path.c_str(), folder ? kFolderModes[pick(4)] : kFileModes[pick(5)]);
    set_times(path, past_time(), past_time());
  }

  void add_file(const fs::path& path) {
    write_bytes(path, bytes(pick(8) == 0 ? 70'000 + pick(5000) : pick(3000)));
    dress(path, false);
  }

  void add_folder(const fs::path& path, int depth) {
    fs::create_directory(path);
    const int entries = depth > 2 ? 0 : pick(6);
    for (int i = 0; i < entries; ++i) add_entry(path / name(), depth + 1);
    dress(path, true);
  }

  void add_entry(const fs::path& path, int depth) {
    switch (pick(depth > 2 ? 3 : 5)) {
      case 0:
      case 1:
        add_file(path);
        break;
      case 2:
        fs::create_symlink(pick(2) == 0 ? "../elsewhere" : "n1", path);
        set_times(path, past_time(), past_time());
        break;
      default:
        add_folder(path, depth);
        break;
    }
  }

  // Every entry below `folder`, links not followed.
  std::vector<fs::path> entries(const fs::path& folder) const {
    std::vector<fs::path> found;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
      found.push_back(it->path());
    }
    return found;
  }

  // Re-opens folders for writing on the way to `path`, changes it, and closes them again; the
  // folders' own times are kept, as only their content is meant to change.
  template <class Change>
  void within(const fs::path& path, Change&& change) {
    const fs::path parent = path.parent_path();
    struct stat st {};
    ::lstat(parent.c_str(), &st);
    ::chmod(parent.c_str(), 0755);
    change();
    ::chmod(parent.c_str(), st.st_mode & 07777);
    if (pick(2) == 0) set_times(parent, nanoseconds_of(st.st_atim), nanoseconds_of(st.st_mtim));
  }

  // One random change of one of the kinds users make, somewhere under `folder`.
  void change(const fs::path& folder) {
    const std::vector<fs::path> all = entries(folder);
    if (all.empty()) {
      add_file(folder / name());
      return;
    }
    const fs::path path = all[static_cast<std::size_t>(pick(static_cast<int>(all.size())))];
    struct stat st {};
    ::lstat(path.c_str(), &st);
    const bool file = S_ISREG(st.st_mode);
    const bool dir = S_ISDIR(st.st_mode);
    switch (pick(11)) {
      case 0:  // an edit that changes the size
        if (file) {
          ::chmod(path.c_str(), 0644);
          std::ofstream(path, std::ios::binary | std::ios::app) << bytes(1 + pick(100));
          ::chmod(path.c_str(), st.st_mode & 07777);
        }
        break;
      case 1:  // an edit that keeps the size and the time
        if (file) {
          ::chmod(path.c_str(), 0644);
          write_bytes(path, bytes(static_cast<std::size_t>(st.st_size)));
          ::chmod(path.c_str(), st.st_mode & 07777);
          set_times(path, nanoseconds_of(st.st_atim), nanoseconds_of(st.st_mtim));
        }
        break;
      case 2:  // a file replaced by a folder, or a folder by a file
        within(path, [&] {
          remove_tree(path);
          if (dir) {
            add_file(path);
          } else {
            add_folder(path, 2);
          }
        });
        return;
      case 3:  // a rename
        within(path, [&] {
          std::error_code ec;
          fs::rename(path, path.parent_path() / name(), ec);
        });
        return;
      case 4:  // a rename in case only
        within(path, [&] {
          std::string upper = path.filename().string();
          for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          std::error_code ec;
          fs::rename(path, path.parent_path() / upper, ec);
        });
        return;
      case 5:  // attributes or permission bits only
        if (!S_ISLNK(st.st_mode)) {
          const mode_t mode = st.st_mode & 07777;
          ::chmod(path.c_str(), pick(2) == 0 ? (mode ^ 0200) : mode);
          const std::string dos = pick(2) == 0 ? "0x2" : "0x20";
          ::setxattr(path.c_str(), kDosAttributeName, dos.data(), dos.size(), 0);
        }
        break;
      case 6:  // the modification time only
        set_times(path, nanoseconds_of(st.st_atim), past_time());
        break;
      case 7:  // the access time only
        if (file) set_times(path, past_time(), nanoseconds_of(st.st_mtim));
        break;
      case 8:  // something new
        within(dir ? path / "x" : path, [&] { add_entry((dir ? path : path.parent_path()) / name(), 1); });
        break;
      case 9:  // something gone
        within(path, [&] { remove_tree(path); });
        return;
      default:  // a link that points elsewhere
        if (S_ISLNK(st.st_mode)) {
          within(path, [&] {
            fs::remove(path);
            fs::create_symlink("n" + std::to_string(pick(50)), path);
          });
          return;
        }
        break;
    }
  }

 private:
  fs::path root_;
  std::mt19937 random_;
  int counter_ = 0;
};

class SetReuseTest : public test_support::EngineFixture {
 protected:
  SetReuseTest() : hooks(tp.host()), run_ctx{hooks, form, ini, nullptr, dialogs, {}} {
    test_support::write_windows98_files(tp);
    form.txtKeep.set_text("1");
  }

  // One run into `destination`; it must make a complete set without a word, but for the note
  // that it took up what a killed run left when `after_kill` says one was killed there.
  void run_into(const std::string& destination) {
    form.txtDestination.set_text(destination);
    dialogs.boxes.clear();
    dialogs.shell_errors.clear();
    const BackupReport report = RunBackup(run_ctx, true);
    EXPECT_EQ(report.outcome, BackupOutcome::kComplete) << destination;
    int noted = 0;
    for (const MessageBox& box : dialogs.boxes) {
      if (after_kill && box.icon == Icon::kInformation &&
          box.text.starts_with("The backup run before this one did not finish in " + destination)) {
        ++noted;
        continue;
      }
      ADD_FAILURE() << box.text;
    }
    EXPECT_EQ(noted, after_kill ? 1 : 0) << "the run says once that it took up a killed run's set";
    after_kill = false;
    for (const ShellError& error : dialogs.shell_errors) ADD_FAILURE() << error.text;
    // Every set a run completes proves its content: fresh, reused, or finished after a kill.
    const std::string set = destination + "\\Backup 1";
    const SetVerification verified = VerifySet(ctx, set);
    EXPECT_EQ(verified.result, SetVerification::Result::kVerified) << VerificationText(set, verified);
  }

  // Backs up into C:\Backup (reusing its set) and afresh into C:\Fresh; returns how many source
  // files the first run read, and compares the two sets but for the entries in `differing`.
  int reuse_and_compare(const std::vector<std::string>& differing = {}) {
    std::this_thread::sleep_for(kSettle);
    hooks.reads = 0;
    run_into("C:\\Backup");
    const int reads = hooks.reads;
    hooks.before_read = nullptr;
    remove_tree(tp.host_path("C:\\Fresh"));
    run_into("C:\\Fresh");
    auto reused = describe(tp.host_path("C:\\Backup\\Backup 1"));
    auto fresh = describe(tp.host_path("C:\\Fresh\\Backup 1"));
    for (const std::string& path : differing) {
      EXPECT_NE(reused[path], fresh[path]) << path;
      reused.erase(path);
      fresh.erase(path);
      // Its line in the record differs as well.
      std::string recorded = path;
      std::replace(recorded.begin(), recorded.end(), '/', '\\');
      for (auto* described : {&reused, &fresh}) {
        std::string& record = (*described)[std::string(kSetRecord)];
        const std::size_t at = record.find(" " + recorded + "\r\n");
        EXPECT_NE(at, std::string::npos) << record;
        if (at != std::string::npos)
          record.erase(record.rfind('\n', at) + 1, record.find('\n', at) - record.rfind('\n', at));
      }
    }
    for (const auto& [path, what] : fresh) {
      const auto found = reused.find(path);
      if (found == reused.end()) {
        ADD_FAILURE() << path << " is missing from the reused set: " << what;
      } else if (found->second != what) {
        ADD_FAILURE() << path << " differs:\n  reused " << found->second << "\n  fresh  " << what;
      }
    }
    for (const auto& [path, what] : reused) {
      if (fresh.count(path) == 0) ADD_FAILURE() << path << " is in the reused set only: " << what;
    }
    EXPECT_FALSE(fs::exists(tp.host_path("C:\\Backup\\Backup 2")));
    return reads;
  }

  CopyHookHost hooks;
  Context run_ctx;
  bool after_kill = false;  // the next run_into follows a run killed in its destination
};

TEST_F(SetReuseTest, AReusedSetIsExactlyASetMadeAfresh) {
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (const char* folder : {"C:\\Backup", "C:\\Fresh", "C:\\Src", "C:\\Files"}) {
      remove_tree(tp.host_path(folder));
    }
    form.lstFiles.clear();
    form.lstFolders.clear();
    const fs::path src = tp.host_path("C:\\Src");
    const fs::path files = tp.host_path("C:\\Files");
    fs::create_directories(src);
    fs::create_directories(files);
    Sources sources(src, seed);
    for (const char* name : {"A", "B", "C"}) sources.add_folder(src / name, 0);
    for (int i = 0; i < 4; ++i) sources.add_file(files / ("f" + std::to_string(i) + ".doc"));
    for (const char* name : {"A", "B", "C"}) {
      form.lstFolders.set_selected(form.lstFolders.add_item(std::string("C:\\Src\\") + name), true);
    }
    for (int i = 0; i < 4; ++i) {
      form.lstFiles.set_selected(form.lstFiles.add_item("C:\\Files\\f" + std::to_string(i) + ".doc"), i != 3);
    }
    reuse_and_compare();

    for (int round = 1; round <= 6; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const int changes = 1 + sources.pick(8);
      for (int i = 0; i < changes; ++i) sources.change(src / (sources.pick(3) == 0 ? "B" : "C"));
      for (int i = 0; i < changes; ++i) sources.change(src / "A");
      // The lists and the system files change too: entries unchecked, checked, added.
      switch (sources.pick(4)) {
        case 0: {
          const int entry = sources.pick(form.lstFiles.list_count());
          form.lstFiles.set_selected(entry, !form.lstFiles.selected(entry));
          break;
        }
        case 1: {
          const int entry = sources.pick(form.lstFolders.list_count());
          form.lstFolders.set_selected(entry, !form.lstFolders.selected(entry));
          break;
        }
        case 2: {
          const std::string added = "C:\\Files\\added" + std::to_string(round) + ".txt";
          sources.add_file(tp.host_path(added));
          form.lstFiles.set_selected(form.lstFiles.add_item(added), true);
          break;
        }
        default: {
          CheckBox& box = *form.system_file_boxes()[static_cast<std::size_t>(sources.pick(10))];
          box.set_value(box.value() == 1 ? 0 : 1);
          break;
        }
      }
      // In one round a file is replaced while its copy is read: the set keeps what was read,
      // and the next round must copy it again although size and time are the same.
      std::vector<std::string> differing;
      if (round == 3) {
        const fs::path victim = files / "victim.bin";
        write_bytes(victim, sources.bytes(500));
        form.lstFiles.set_selected(form.lstFiles.add_item("C:\\Files\\victim.bin"), true);
        hooks.before_read = [victim, files, &sources](const fs::path& path) {
          if (path.filename() != "victim.bin") return;
          struct stat st {};
          ::stat(victim.c_str(), &st);
          const fs::path twin = files / "twin.tmp";
          write_bytes(twin, sources.bytes(500));
          set_times(twin, nanoseconds_of(st.st_atim), nanoseconds_of(st.st_mtim));
          fs::rename(twin, victim);
        };
        differing.push_back("CustomFiles/victim.bin");
      }
      reuse_and_compare(differing);
    }
    // Nothing changed: nothing is copied, and the set is still the one a fresh copy makes.
    EXPECT_EQ(reuse_and_compare(), 0);
  }
}

TEST_F(SetReuseTest, AnInterruptedReuseIsFinishedAtTheCostOfWhatIsStillMissing) {
  form.lstFiles.clear();
  for (CheckBox* box : form.system_file_boxes()) box->set_value(0);
  for (int i = 0; i < 40; ++i)
    tp.write("C:\\Data\\file" + std::to_string(i) + ".txt", "first " + std::to_string(i));
  form.lstFolders.set_selected(form.lstFolders.add_item("C:\\Data"), true);
  reuse_and_compare();
  for (int i = 0; i < 20; ++i) tp.write("C:\\Data\\file" + std::to_string(i) + ".txt", "second");

  // Killed while it copies the eleventh changed file.
  std::this_thread::sleep_for(kSettle);
  hooks.reads = 0;
  hooks.before_read = [&](const fs::path&) {
    if (hooks.reads == 11) throw test_support::SimulatedCrash{};
  };
  form.txtDestination.set_text("C:\\Backup");
  EXPECT_THROW(RunBackup(run_ctx, true), test_support::SimulatedCrash);
  hooks.before_read = nullptr;
  EXPECT_FALSE(IsSetComplete(ctx, "C:\\Backup\\Backup 1"));
  after_kill = true;

  // The next run copies the ten it had not copied yet, and nothing else.
  EXPECT_EQ(reuse_and_compare(), 10);
  EXPECT_TRUE(IsSetComplete(ctx, "C:\\Backup\\Backup 1"));
}

// A source changed after the run counted the room and before the copy: the run may keep the old
// copy on what the count saw, and the next run must then copy it again, even when the change
// put the file's size and modification time back.
TEST_F(SetReuseTest, ASourceChangedAfterTheRoomWasCountedIsCopiedByTheNextRun) {
  for (CheckBox* box : form.system_file_boxes()) box->set_value(0);
  form.lstFiles.clear();
  for (int i = 0; i < 3; ++i)
    tp.write("C:\\Data\\file" + std::to_string(i) + ".txt", "first " + std::to_string(i));
  form.lstFolders.set_selected(form.lstFolders.add_item("C:\\Data"), true);
  reuse_and_compare();

  const fs::path changed = tp.host_path("C:\\Data\\file1.txt");
  std::this_thread::sleep_for(kSettle);
  hooks.after_count = [&] {
    hooks.after_count = nullptr;
    struct stat st {};
    ::stat(changed.c_str(), &st);
    write_bytes(changed, "FIRST 1");
    set_times(changed, nanoseconds_of(st.st_atim), nanoseconds_of(st.st_mtim));
    // Longer than the runs' margin: a claim fixed only when the set is marked would cover it.
    std::this_thread::sleep_for(kSettle);
  };
  run_into("C:\\Backup");
  ASSERT_FALSE(hooks.after_count) << "the run did not count the room of the set it reuses";

  EXPECT_EQ(reuse_and_compare(), 1);
  EXPECT_EQ(tp.read("C:\\Backup\\Backup 1\\CustomFolders\\Data\\file1.txt"), "FIRST 1");
}

// A run that did not finish may have copied a file again for its attributes alone: the next run
// keeps that copy on the unfinished run's word, and must then take the attributes from the
// source, not from a record of the run before, which gives the same size and time.
TEST_F(SetReuseTest, AttributesChangedBeforeAnUnfinishedRunComeFromTheSource) {
  for (CheckBox* box : form.system_file_boxes()) box->set_value(0);
  form.lstFiles.clear();
  tp.write("C:\\Files\\doc.txt", "a document");
  form.lstFiles.set_selected(form.lstFiles.add_item("C:\\Files\\doc.txt"), true);
  for (int i = 0; i < 3; ++i) tp.write("C:\\Data\\file" + std::to_string(i) + ".txt", "first");
  form.lstFolders.set_selected(form.lstFolders.add_item("C:\\Data"), true);
  reuse_and_compare();
  const std::string record_path = "C:\\Backup\\Backup 1\\" + std::string(kSetRecord);
  const std::string earlier_record = tp.read(record_path);

  const fs::path doc = tp.host_path("C:\\Files\\doc.txt");
  ASSERT_EQ(::setxattr(doc.c_str(), kDosAttributeName, "0x2", 3, 0), 0);
  tp.write("C:\\Data\\file0.txt", "second");
  // The list's files are copied before the folders: the run is killed once it has copied the
  // document again, at the first file of the folder.
  std::this_thread::sleep_for(kSettle);
  bool doc_read = false;
  hooks.before_read = [&](const fs::path& path) {
    if (path == doc) doc_read = true;
    if (path.parent_path().filename() == "Data") throw test_support::SimulatedCrash{};
  };
  form.txtDestination.set_text("C:\\Backup");
  EXPECT_THROW(RunBackup(run_ctx, true), test_support::SimulatedCrash);
  hooks.before_read = nullptr;
  ASSERT_TRUE(doc_read);
  after_kill = true;
  // A run that reuses a set takes its record away before it copies; had this one been killed
  // before that, the record beside its copies would still be the earlier run's.
  tp.write(record_path, earlier_record);

  // Only the changed file of the folder is copied; the document stays, hidden in the record.
  EXPECT_EQ(reuse_and_compare(), 1);
  const auto record = SetRecord::Parse(tp.read(record_path));
  ASSERT_TRUE(record.has_value());
  const auto attributes = record->attributes_of("CustomFiles\\doc.txt");
  ASSERT_TRUE(attributes.has_value());
  EXPECT_NE(*attributes & attribute::kHidden, 0u);
}

}  // namespace
}  // namespace keldara
