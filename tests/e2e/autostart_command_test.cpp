// keldara-autostart as a user runs it, installed into a prefix of its own: what each command
// says and what it leaves on disk (the schedule in Backup.ini, the Run value in keldara.reg, the
// login entry and the menu launcher), and the login entry run as a desktop session runs it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/freedesktop/run_key_sync.h"
#include "platform/registry/registry_store.h"
#include "settings/ini/ini.h"
#include "tests/support/awkward_paths.h"
#include "tests/support/desktop_entry.h"
#include "tests/support/install_program.h"
#include "tests/support/run_program.h"
#include "tests/support/test_prefix.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A prefix with the program installed in C:\Program Files\<folder>, a file to back up, settings
// that keep it, and a login session (home folder) of its own.
class Installation {
 public:
  explicit Installation(const std::string& folder = "Keldara", const std::string& prefix_name = "prefix")
      : tp([&](HostOptions& options) { options.prefix = options.prefix.parent_path() / prefix_name; }) {
    program = test_support::install_program(KELDARA_EXE, tp.host().prefix() / "drive_c", folder);
    autostart = test_support::install_beside(KELDARA_AUTOSTART_EXE, program);
    profile = program.parent_path() / "Backup.ini";
    tp.write("C:\\notes.txt", "remember");
    write_text(profile,
               "[Files]\r\nFile 0=C:\\notes.txt\r\nchkFile 0=True\r\nCount= 0\r\n"
               "[Startup]\r\nKeep=3\r\nDestination=C:\\Backup\r\nMode= 0\r\n");
    home = tp.root / "home";
    fs::create_directories(home);
  }

  // The environment of a user's terminal, or of the login session (no KELDARA_PREFIX).
  test_support::ProgramOptions options(bool with_prefix = true) const {
    test_support::ProgramOptions out;
    out.environment = {
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_DATA_HOME", (home / ".local" / "share").string()},
        {"KELDARA_PREFIX", with_prefix ? std::optional(tp.host().prefix().string()) : std::nullopt},
        {"KELDARA_SYSTEMDIR", std::nullopt},
        {"DISPLAY", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"QT_QPA_PLATFORM", std::nullopt}};
    return out;
  }

  test_support::ProgramRun run(const std::vector<std::string>& words,
                               test_support::ProgramOptions how) const {
    std::vector<std::string> argv = {autostart.string()};
    argv.insert(argv.end(), words.begin(), words.end());
    return test_support::run_program(argv, how);
  }
  test_support::ProgramRun run(const std::vector<std::string>& words) const { return run(words, options()); }

  std::string mode() const { return Ini(tp.host()).GetKeyStr(profile_path(), "Startup", "Mode"); }
  std::string profile_path() const { return tp.host().windows_path(profile).value(); }
  std::vector<RunValue> run_values() const { return keldara::run_values(RegistryStore(tp.host())); }
  fs::path store_file() const { return tp.host().prefix() / "keldara.reg"; }
  std::vector<fs::path> entries(const fs::path& folder) const {
    std::vector<fs::path> found;
    if (fs::is_directory(folder)) {
      for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
    }
    return found;
  }
  std::vector<fs::path> login_entries() const { return entries(home / ".config" / "autostart"); }

  // The prefix is looked at from const helpers; its host caches what it resolves.
  mutable test_support::TestPrefix tp;
  fs::path program;
  fs::path autostart;
  fs::path profile;
  fs::path home;
};

std::vector<std::string> exec_of(const fs::path& entry) {
  return test_support::split_exec(
      test_support::unescape_desktop_string(test_support::read_desktop_entry(entry)["Exec"]));
}

// From any install folder and prefix the file system allows, "every" registers a login entry
// that runs the installed program itself with "/s" on that prefix, and "off" removes it.
TEST(AutostartCommandTest, EveryInstallFolderAndPrefixStartsTheUnattendedRunAtLogin) {
  for (const std::string& awkward : test_support::kAwkwardNames) {
    SCOPED_TRACE("awkward: [" + awkward + "]");
    // A line break cannot stand in the settings file that records the install folder's path;
    // the prefix path goes nowhere near it.
    const bool line_break = awkward.find_first_of("\r\n") != std::string::npos;
    const Installation in(line_break ? "Keldara" : "Kel" + awkward + "dara", "pre" + awkward + "fix/s");

    const test_support::ProgramRun every = in.run({"every"});
    ASSERT_EQ(every.status, 0) << every.err;
    EXPECT_THAT(every.out,
                HasSubstr("Run value HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion"
                          "\\Run\\Keldara = "));
    EXPECT_EQ(in.mode(), "1");
    const std::vector<fs::path> entries = in.login_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_THAT(every.out, HasSubstr("Login entry: " + entries[0].string()));
    const std::vector<std::string> exec = exec_of(entries[0]);
    const std::string prefix = fs::weakly_canonical(in.tp.host().prefix()).string();
    EXPECT_THAT(exec, ElementsAre("env", "-C", in.program.parent_path().string(), "KELDARA_PREFIX=" + prefix,
                                  "./Keldara.exe", "/s"));

    // The session runs it at login, knowing nothing of the prefix.
    const test_support::ProgramRun login = test_support::run_program(exec, in.options(false));
    ASSERT_EQ(login.status, 0) << login.err;
    EXPECT_EQ(in.tp.read("C:\\Backup\\Backup 1\\CustomFiles\\notes.txt"), "remember");

    const test_support::ProgramRun off = in.run({"off"});
    ASSERT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(in.mode(), "0");
    EXPECT_TRUE(in.run_values().empty());
    EXPECT_TRUE(in.login_entries().empty());
  }
}

// A registry or settings write that does not take is said, naming the file and the reason, with
// a status other than 0; the schedule is never left on without a Run value, and a damaged store
// is never replaced.
TEST(AutostartCommandTest, WritesThatDoNotTakeAreSaidAndLeaveNoScheduleOnWithoutItsEntry) {
  const std::string valid_store =
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tool]\n\"Path\"=\"C:\\\\Tool\\\\tool.exe\"\n\n";
  struct Case {
    std::string name;
    std::function<void(Installation&, test_support::ProgramOptions&)> arrange;
    int status;
    std::function<std::string(const Installation&)> file;  // the file the message names
    std::string reason;
    std::string mode_after;  // Mode in Backup.ini after the command
  };
  auto store = [](const Installation& in) { return in.store_file().string(); };
  auto profile = [](const Installation& in) { return in.profile.string(); };
  auto profile_windows = [](const Installation& in) { return in.profile_path(); };
  auto damaged = [](std::string text) {
    return [text](Installation& in, test_support::ProgramOptions&) { write_text(in.store_file(), text); };
  };
  const Case cases[] = {
      {"store cut short", damaged(valid_store.substr(0, valid_store.size() - 10)), 3, store, "cut short",
       "0"},
      {"store of binary bytes",
       damaged(std::string("\x7f"
                           "ELF\x02\x01\x01\0\0\xff\xfe\x00\x01",
                           14)),
       3, store, "does not begin with the line REGEDIT4", "0"},
      {"store of 50 MiB of junk", damaged(std::string(50 << 20, '\x9c')), 3, store,
       "does not begin with the line REGEDIT4", "0"},
      {"store without its header", damaged(valid_store.substr(valid_store.find('\n') + 1)), 3, store,
       "does not begin with the line REGEDIT4", "0"},
      {"store is a folder",
       [](Installation& in, test_support::ProgramOptions&) { fs::create_directories(in.store_file()); }, 3,
       store, "a folder", "0"},
      {"full disk for the store",
       [&](Installation& in, test_support::ProgramOptions& how) {
         write_text(in.store_file(), valid_store + "[HKEY_CURRENT_USER\\Big]\n\"Data\"=\"" +
                                         std::string(64 << 10, 'x') + "\"\n\n");
         how.file_size_limit = 16 << 10;  // room for the settings, not for the store
       },
       3, store, "Disk full", "0"},
      // Room for the message on standard error (a file here), not for the settings.
      {"full disk for the settings",
       [](Installation&, test_support::ProgramOptions& how) { how.file_size_limit = 300; }, 2,
       profile_windows, "Disk full", "0"},
      {"read-only settings",
       [](Installation& in, test_support::ProgramOptions&) {
         fs::permissions(in.profile, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       2, profile_windows, "Permission denied", "0"},
      {"settings file is a folder",
       [](Installation& in, test_support::ProgramOptions&) {
         fs::remove(in.profile);
         fs::create_directories(in.profile);
       },
       2, profile_windows, "cannot be read", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation in;
    test_support::ProgramOptions how = in.options();
    c.arrange(in, how);
    const std::string store_before = fs::is_regular_file(in.store_file()) ? file_text(in.store_file()) : "";
    const test_support::ProgramRun run = in.run({"every"}, how);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.file(in) + ": "));
    EXPECT_THAT(run.err, HasSubstr(c.reason));
    EXPECT_EQ(run.out, "");
    if (fs::is_regular_file(in.profile)) {
      EXPECT_EQ(in.mode(), c.mode_after);
    }
    EXPECT_TRUE(in.login_entries().empty());
    if (!store_before.empty()) {
      EXPECT_EQ(file_text(in.store_file()), store_before);
    }
    fs::permissions(in.profile, fs::perms::owner_all, fs::perm_options::add);
  }
  (void)profile;
}

TEST(AutostartCommandTest, AnInstallFolderThatNoWindowsPathOrSettingsFileCanNameIsRefused) {
  struct Case {
    std::string folder;
    std::string reason;
  };
  const Case cases[] = {{"Kel\\dara", "backslash"}, {"Kel\ndara", "line break"}, {"Kel\rdara", "line break"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const Installation in(c.folder);
    const std::string settings_before = file_text(in.profile);
    const test_support::ProgramRun run = in.run({"every"});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("install folder"));
    EXPECT_THAT(run.err, HasSubstr(c.reason));
    EXPECT_THAT(run.err, HasSubstr("nothing was changed"));
    EXPECT_EQ(file_text(in.profile), settings_before);
    EXPECT_TRUE(in.run_values().empty());
  }
}

// every and off run at the same moment end in one of their two states: the schedule, the Run
// value and the login entry agree.
TEST(AutostartCommandTest, ConcurrentCommandsEndInOneConsistentState) {
  const Installation in;
  const std::vector<std::vector<std::string>> commands = {{"every"}, {"off"}, {"starts", "7"}, {"off"}};
  constexpr int kRounds = 60;
  int switched_on = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::unique_ptr<test_support::ProgramProcess>> running;
    for (std::size_t i = 0; i < (round % 3 == 0 ? 4u : 2u); ++i) {
      std::vector<std::string> argv = {in.autostart.string()};
      const auto& words = commands[(i + static_cast<std::size_t>(round)) % commands.size()];
      argv.insert(argv.end(), words.begin(), words.end());
      running.push_back(std::make_unique<test_support::ProgramProcess>(argv, in.options()));
    }
    for (auto& process : running) {
      const test_support::ProgramRun run = process->finish();
      ASSERT_EQ(run.status, 0) << run.err;
    }
    const std::string mode = in.mode();
    const bool on = mode != "0";
    switched_on += on ? 1 : 0;
    EXPECT_EQ(in.run_values().size(), on ? 1u : 0u) << "Mode " << mode;
    EXPECT_EQ(in.login_entries().size(), on ? 1u : 0u) << "Mode " << mode;
  }
  RecordProperty("rounds_switched_on", switched_on);
}

// The menu launcher opens the window program on the prefix, with nothing on its command line,
// so that even a prefix path holding "/s" never starts the unattended run.
TEST(AutostartCommandTest, TheLauncherOpensTheWindowProgramOnItsPrefix) {
  const Installation in("Kel=da ra", "pre$fix/s");
  const test_support::ProgramRun launcher = in.run({"launcher"});
  ASSERT_EQ(launcher.status, 0) << launcher.err;
  const fs::path applications = in.home / ".local" / "share" / "applications";
  const std::vector<fs::path> entries = in.entries(applications);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(launcher.out, "Launcher: " + entries[0].string() + "\n");
  auto keys = test_support::read_desktop_entry(entries[0]);
  EXPECT_EQ(test_support::unescape_desktop_string(keys["TryExec"]), in.program.string());
  EXPECT_EQ(keys["Icon"], "keldara");
  const std::string prefix = fs::weakly_canonical(in.tp.host().prefix()).string();
  const std::vector<std::string> exec = exec_of(entries[0]);
  EXPECT_THAT(exec, ElementsAre("env", "-C", in.program.parent_path().string(), "KELDARA_PREFIX=" + prefix,
                                "./keldara"));

  // With the schedule on and no display, the program opens no window and makes no backup.
  ASSERT_EQ(in.run({"every"}).status, 0);
  test_support::ProgramOptions session = in.options(false);
  session.timeout = std::chrono::seconds(30);
  const test_support::ProgramRun window = test_support::run_program(exec, session);
  EXPECT_NE(window.status, 0) << window.err;
  EXPECT_NE(window.status, -1) << "the program did not end by itself";
  EXPECT_FALSE(in.tp.exists("C:\\Backup\\Backup 1"));
}

}  // namespace
}  // namespace keldara
