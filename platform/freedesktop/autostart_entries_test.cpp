/*
 * Tests how Run values become login entries: a Windows command line is split into arguments and
 * resolved to a host program, desktop_exec quotes the result, and sync_autostart_entries writes,
 * keeps and removes entries while leaving files it does not own alone. A RegistryStore built with
 * autostart must keep the entries in line with its Run key. The AutostartTest fixture builds a
 * drive C: holding the real program plus decoy executables whose names are the part of a path with
 * blanks before the blank, so a wrong split would run a script that exits 3.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/copy/temp_file.h"
#include "platform/freedesktop/autostart.h"
#include "platform/freedesktop/run_key_sync.h"
#include "platform/registry/registry_store.h"
#include "tests/support/awkward_paths.h"
#include "tests/support/desktop_entry.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_prefix.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using keldara::test_support::ScopedEnv;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Parent folders are made first so fixtures can place files deep in a fresh drive. Permissions are
// set after writing, so kExecutable leaves a file that passes program_at's X_OK check.
void write_file(const fs::path& path, const std::string& text, fs::perms perms) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

// kExecutable gives the owner execute, which access(X_OK) needs; kPlain has no execute bit, so a
// file with it is refused as a program.
const fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
const fs::perms kPlain = fs::perms::owner_read | fs::perms::owner_write;

// A drive C: with the installed program and the traps an unquoted path with blanks sets.
class AutostartTest : public ::testing::Test {
 protected:
  // C:\Program and C:\My are decoys that would be picked if a blank were wrongly taken as the
  // program's end. C:\My Tools is a folder, so the blank after C:\My lies inside a folder name.
  AutostartTest() {
    const fs::path c = tp.host_path("C:\\");
    program = c / "Program Files" / "Keldara" / "keldara";
    write_file(program, "#!/bin/sh\nexit 0\n", kExecutable);
    // The link target is relative, so it resolves inside the Keldara folder wherever the prefix
    // lies; lines use the .exe name, the file on disk has none.
    fs::create_symlink("keldara", program.parent_path() / "Keldara.exe");
    write_file(c / "Program", "#!/bin/sh\nexit 3\n", kExecutable);
    write_file(c / "My", "#!/bin/sh\nexit 3\n", kExecutable);
    fs::create_directories(c / "My Tools");
    // plain has no extension, so it is found only as the whole line or before a switch; data.txt
    // exists but cannot be run.
    write_file(c / "Tools" / "plain", "#!/bin/sh\nexit 0\n", kExecutable);
    write_file(c / "Tools" / "data.txt", "text", kPlain);
    folder = tp.root / "autostart";
  }

  // Made absolute to match program_at, which returns absolute paths.
  fs::path host(const std::string& windows_path) { return fs::absolute(tp.host_path(windows_path)); }

  // The entries in the autostart folder, by file name.
  std::vector<std::string> entries() const {
    // Entries by file name, sorted.
    std::vector<std::string> names;
    // A missing folder counts as no entries, since a sync with nothing wanted never creates it.
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    // Sorting lets tests index by name, e.g. "...-keldara.desktop" before
    // "...-tool%2Fhelper.desktop".
    std::sort(names.begin(), names.end());
    return names;
  }

  // The arguments a desktop session would run for an entry.
  std::vector<std::string> exec_of(const fs::path& entry) {
    // Reads the Exec key, undoes the entry's string escapes, then splits it into words as a
    // session would.
    return test_support::split_exec(
        test_support::unescape_desktop_string(test_support::read_desktop_entry(entry)["Exec"]));
  }

  // tp supplies the prefix, its host and the mapping from Windows paths to host paths used
  // throughout.
  test_support::TestPrefix tp;
  fs::path program;
  fs::path folder;
};

// Checks split_windows_arguments against the Windows C run-time rules for blanks, quotes and
// backslashes.
TEST(SplitWindowsArgumentsTest, FollowsThePlatformsRunTime) {
  // Two backslashes before a quote give one backslash and the quote still opens a group, so a\\"b
  // c" is one argument, a\b c. Inside quotes a doubled quote is a literal quote. An unclosed quote
  // runs to the end. Empty text gives no arguments.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"/s", {"/s"}},
      {"  a \t  b ", {"a", "b"}},
      {"\"two words\" x", {"two words", "x"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"C:\\path\\x", {"C:\\path\\x"}},
      {"\"\"", {""}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"open", {"open"}},
      {"", {}},
  };
  // Streaming the text names the failing case.
  for (const auto& [text, expected] : cases) EXPECT_EQ(split_windows_arguments(text), expected) << text;
}

// Checks that login_command finds the program in a line without splitting a path that has blanks
// in it.
TEST_F(AutostartTest, CommandLinesNameTheProgramWithoutSplittingAPathWithBlanks) {
  // keldara is the .exe link's own path, not its target.
  const fs::path keldara = host("C:\\Program Files\\Keldara\\Keldara.exe");
  const fs::path plain = host("C:\\Tools\\plain");
  // A line and the command it must name, or nullopt when login_command must fail.
  struct Case {
    std::string line;
    std::optional<HostCommand> expected;
  };
  // Trace of "C:\Program Files\Missing\app.exe /s": the whole line and then "...app.exe" name no
  // file, and the end after "C:\Program" is passed over because "C:\Program Files" is an existing
  // folder. So the decoy never runs and the line fails.
  const Case cases[] = {
      {"C:\\Program Files\\Keldara\\Keldara.exe /s", HostCommand{keldara, {"/s"}}},
      {"c:\\PROGRAM FILES\\keldara\\KELDARA.EXE /s",
       HostCommand{host("c:\\PROGRAM FILES\\keldara\\KELDARA.EXE"), {"/s"}}},
      {"  C:\\Program Files\\Keldara\\Keldara.exe   /s  \"a b\" ", HostCommand{keldara, {"/s", "a b"}}},
      {"\"C:\\Program Files\\Keldara\\Keldara.exe\" /s", HostCommand{keldara, {"/s"}}},
      {"\\Program Files\\Keldara\\Keldara.exe /s", HostCommand{keldara, {"/s"}}},
      {"C:\\Tools\\plain /x", HostCommand{plain, {"/x"}}},
      {"C:\\Tools\\plain", HostCommand{plain, {}}},
      // The program named is missing: "C:\Program" and "C:\My" are other programs.
      {"C:\\Program Files\\Missing\\app.exe /s", std::nullopt},
      {"C:\\My Tools\\app.exe", std::nullopt},
      {"C:\\My Prog.exe /s", std::nullopt},
      {"\"C:\\Program Files\\Missing\\app.exe\" /s", std::nullopt},
      {"C:\\Tools\\plain argument", std::nullopt},
      {"C:\\Tools\\data.txt", std::nullopt},         // not a program
      {"C:\\Program Files\\Keldara", std::nullopt},  // a folder
      {"\"C:\\Program Files\\Keldara\\Keldara.exe /s", std::nullopt},
      {"Keldara.exe /s", std::nullopt},  // relative to nothing at login
      {"\\\\server\\share\\Keldara.exe", std::nullopt},
      {"Q:\\Keldara.exe", std::nullopt},  // an unmapped drive
      {"C:\\Program Files\\Keldara\\Keldara.exe\x01/s", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  // For "C:\My Prog.exe /s", the end after "C:\My" is passed over because "C:\My" has no extension
  // and "Prog.exe" is not a switch. For "C:\My Tools\app.exe", that blank lies inside the existing
  // folder C:\My Tools.
  for (const Case& c : cases) {
    const Result<HostCommand> command = login_command(tp.host(), c.line);
    // A failure maps to nullopt, so both outcomes compare in one expectation.
    EXPECT_EQ(command.ok() ? std::optional(command.value()) : std::nullopt, c.expected) << c.line;
  }
  // Why a line names no program is said, with the path that was looked for.
  const Result<HostCommand> missing = login_command(tp.host(), "C:\\Program Files\\Missing\\app.exe /s");
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().description(),
              HasSubstr("no program that exists: C:\\Program Files\\Missing\\app.exe"));
  // Control characters are refused before any path is looked up.
  EXPECT_THAT(login_command(tp.host(), "C:\\x\x01").error().description(), HasSubstr("control character"));
}

// Checks that desktop_exec quotes and escapes the program and its arguments so the session runs
// them exactly as given.
TEST(DesktopExecTest, QuotesAndEscapesEveryArgumentSoTheSessionRunsItAsGiven) {
  // Without a prefix, Exec is the program and its arguments. With one, env -C runs the program
  // from its own folder with KELDARA_PREFIX set, and the assignment containing a blank is quoted
  // as one word.
  const HostCommand plain{"/opt/keldara/keldara", {"/s"}};
  EXPECT_EQ(desktop_exec(plain, std::nullopt).value(), "/opt/keldara/keldara /s");
  EXPECT_EQ(desktop_exec(plain, fs::path("/tmp/my prefix")).value(),
            "env -C /opt/keldara \"KELDARA_PREFIX=/tmp/my prefix\" ./keldara /s");

  // Program paths with a blank or "=", and arguments full of shell, percent-code, quote, tab,
  // empty and line-break cases, each of which must come back unchanged.
  const std::vector<HostCommand> commands = {
      {"/p q/Keldara.exe", {"/s"}},
      {"/p=q/x",
       {"a$b", "`cmd`", "100%", "%f", "C:\\x\\", "say \"hi\"", "", "tab\there", "~user", "a;b|c&d", "l\nf"}},
  };
  for (const HostCommand& command : commands) {
    // Each command is tried without a prefix and with one holding quotes, $, a backslash, % and a
    // line break.
    for (const auto& prefix :
         {std::optional<fs::path>{}, std::optional<fs::path>{"/tmp/a \"b\" $c\\d%\n=e"}}) {
      std::vector<std::string> expected;
      // With a prefix, the program runs as ./name from its folder, so the expected words are built
      // the same way.
      if (prefix) {
        expected = {"env", "-C", command.program.parent_path().string(), "KELDARA_PREFIX=" + prefix->string(),
                    "./" + command.program.filename().string()};
      } else {
        expected = {command.program.string()};
      }
      // Arguments are always appended after the program, with nothing added between them.
      expected.insert(expected.end(), command.arguments.begin(), command.arguments.end());
      const std::string exec = desktop_exec(command, prefix).value();
      // A raw line break would end the Exec key early, so one must never appear unescaped.
      EXPECT_EQ(exec.find('\n'), std::string::npos) << exec;
      EXPECT_EQ(test_support::split_exec(test_support::unescape_desktop_string(exec)), expected) << exec;
    }
  }

  // What the entry's escapes cannot carry, and a name env would take for a variable.
  EXPECT_FALSE(desktop_exec({"/p/x", {"a\x01"}}, std::nullopt).ok());
  // An escape character in the prefix is refused, just as the control character in the argument
  // above is.
  EXPECT_FALSE(desktop_exec({"/p/x", {}}, fs::path("/tmp/a\x1b")).ok());
  // With a prefix, env would read ./a=b as a variable assignment, so the program name is refused.
  EXPECT_FALSE(desktop_exec({"/p/a=b", {}}, fs::path("/tmp/p")).ok());
  // Without a prefix the name is run directly, so the same program is accepted.
  EXPECT_TRUE(desktop_exec({"/p/a=b", {}}, std::nullopt).ok());
}

// Checks that a sync writes one entry for each value that names a program, leaves correct entries
// alone and removes entries for values that are gone.
TEST_F(AutostartTest, SyncWritesAnEntryForEachValueThatNamesAProgram) {
  // Gone names a missing program and so gets no entry.
  const std::vector<RunValue> values = {
      {"Keldara", "C:\\Program Files\\Keldara\\Keldara.exe /s"},
      {"Gone", "C:\\Program Files\\Missing\\app.exe"},
      {"Tool/Helper", "C:\\Tools\\plain /x"},
  };
  ASSERT_HOST_OK(sync_autostart_entries(tp.host(), folder, values));
  const std::vector<std::string> names = entries();
  // Two entries: the Gone value is dropped without failing the sync.
  ASSERT_EQ(names.size(), 2u);
  const fs::path keldara_entry = folder / names[0];
  // The file name is a 16-hex-digit prefix hash followed by the value name folded to lower case;
  // the "/" of Tool/Helper is written as %2F.
  EXPECT_THAT(names[0], ::testing::MatchesRegex("keldara-[0-9a-f]{16}-keldara\\.desktop"));
  EXPECT_THAT(names[1], ::testing::MatchesRegex("keldara-[0-9a-f]{16}-tool%2Fhelper\\.desktop"));

  auto keys = test_support::read_desktop_entry(keldara_entry);
  EXPECT_EQ(keys["Type"], "Application");
  EXPECT_EQ(keys["Name"], "Keldara");
  // TryExec holds the resolved path, which is the .exe link, not its target.
  EXPECT_EQ(test_support::unescape_desktop_string(keys["TryExec"]),
            host("C:\\Program Files\\Keldara\\Keldara.exe").string());
  // The marker holds the canonical prefix; a sync removes or rewrites only files that carry it.
  EXPECT_EQ(test_support::unescape_desktop_string(keys["X-Keldara-Prefix"]),
            fs::weakly_canonical(tp.prefix).string());
  // A prefix of a test is not the one a login session finds, so the entry names it.
  EXPECT_THAT(
      exec_of(keldara_entry),
      ElementsAre("env", "-C", host("C:\\Program Files\\Keldara").string(),
                  "KELDARA_PREFIX=" + fs::weakly_canonical(tp.prefix).string(), "./Keldara.exe", "/s"));

  // The same values again leave the entries as they are.
  struct stat before {};
  ::stat(keldara_entry.c_str(), &before);
  ASSERT_HOST_OK(sync_autostart_entries(tp.host(), folder, values));
  struct stat after {};
  ::stat(keldara_entry.c_str(), &after);
  // Text that already matches is skipped; the test observes this as an unchanged inode.
  EXPECT_EQ(before.st_ino, after.st_ino);

  // Values that are gone lose their entries.
  ASSERT_HOST_OK(sync_autostart_entries(tp.host(), folder, {values[2]}));
  // Syncing only Tool/Helper removes the Keldara entry, which carries this prefix's marker.
  EXPECT_EQ(entries(), std::vector<std::string>{names[1]});
  // An empty list removes the last entry, but the folder itself stays.
  ASSERT_HOST_OK(sync_autostart_entries(tp.host(), folder, {}));
  EXPECT_THAT(entries(), IsEmpty());
}

// Checks that a sync leaves alone every file it does not own.
TEST_F(AutostartTest, SyncNeverTouchesEntriesItDoesNotOwn) {
  const std::vector<RunValue> values = {{"Keldara", "C:\\Program Files\\Keldara\\Keldara.exe /s"}};
  ASSERT_HOST_OK(sync_autostart_entries(tp.host(), folder, values));
  const std::string ours = entries().at(0);
  // hash_part is "keldara-<hash>-", the start every entry of this prefix shares, found by cutting
  // the value part off our file name.
  const std::string hash_part = ours.substr(0, ours.size() - std::string("keldara.desktop").size());

  // Another program's entry, a hand-made file in our naming, and another prefix's entry.
  const std::string foreign = "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n";
  // Without our naming, the removal pass skips it by name alone.
  write_file(folder / "other-app.desktop", foreign, kPlain);
  // Named like ours but without the marker, so it is read and kept.
  write_file(folder / (hash_part + "handmade.desktop"), foreign, kPlain);
  const std::string other_prefix = foreign + "X-Keldara-Prefix=/somewhere/else\n";
  // Marked for another prefix, so marked_for fails and it stays.
  write_file(folder / (hash_part + "other.desktop"), other_prefix, kPlain);
  // A file where our entry for another value would go, that is not ours.
  write_file(folder / (hash_part + "taken.desktop"), foreign, kPlain);

  // Taken's entry would go where a foreign file already is; the file is skipped, which is not an
  // error, so the sync still succeeds.
  ASSERT_HOST_OK(
      sync_autostart_entries(tp.host(), folder, {{"Taken", "C:\\Program Files\\Keldara\\Keldara.exe /s"}}));
  // None of the four foreign files is removed, while our Keldara entry, no longer wanted, is.
  EXPECT_THAT(entries(), ElementsAre(hash_part + "handmade.desktop", hash_part + "other.desktop",
                                     hash_part + "taken.desktop", "other-app.desktop"));
  std::ifstream taken(folder / (hash_part + "taken.desktop"));
  // The foreign text is kept byte for byte.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(taken), {}), foreign);
}

// With the prefix at data/keldara and XDG_DATA_HOME set to data, the test expects Exec to be just
// the program and /s, with no env wrapper.
TEST(AutostartPrefixTest, TheDefaultPrefixNeedsNoEnvironmentInTheEntry) {
  fs::path data;
  // The hook moves the prefix under a data folder before the host is built.
  test_support::TestPrefix tp([&](HostOptions& options) {
    data = options.prefix.parent_path() / "data";
    options.prefix = data / "keldara";
  });
  // Set once the hook has run, since only then is data known.
  ScopedEnv xdg("XDG_DATA_HOME", data.c_str());
  const fs::path program = tp.host_path("C:\\Tools\\run.exe");
  write_file(program, "#!/bin/sh\n", kExecutable);
  const fs::path folder = tp.root / "autostart";
  ASSERT_HOST_OK(sync_autostart_entries(tp.host(), folder, {{"Run", "C:\\Tools\\run.exe /s"}}));
  // The folder holds this one entry, so the first is it.
  const auto entry = *fs::directory_iterator(folder);
  EXPECT_EQ(test_support::split_exec(test_support::unescape_desktop_string(
                test_support::read_desktop_entry(entry.path())["Exec"])),
            (std::vector<std::string>{fs::absolute(program).string(), "/s"}));
}

// Checks that autostart_folder_from_environment follows the XDG base-folder rules.
TEST(AutostartFolderTest, FollowsTheBaseFolderRules) {
  struct Case {
    const char* config;
    const char* home;
    std::optional<fs::path> expected;
  };
  // A relative or empty XDG_CONFIG_HOME is ignored like an unset one, since only values starting
  // with "/" are taken.
  const Case cases[] = {
      {"/cfg", "/home/u", fs::path("/cfg/autostart")},
      {"relative/cfg", "/home/u", fs::path("/home/u/.config/autostart")},
      {"", "/home/u", fs::path("/home/u/.config/autostart")},
      {nullptr, "/home/u", fs::path("/home/u/.config/autostart")},
  };
  for (const Case& c : cases) {
    ScopedEnv config("XDG_CONFIG_HOME", c.config);
    ScopedEnv home("HOME", c.home);
    // The config value, or "(unset)", names the failing case.
    EXPECT_EQ(autostart_folder_from_environment(), c.expected) << (c.config ? c.config : "(unset)");
  }
}

// --- The store keeps the entries in line with its Run key ---------------------------------------

TEST_F(AutostartTest, StoreWritesOfTheRunKeyChangeWhatRunsAtLogin) {
  // Checks that writes to the Run key through the store add and remove login entries.
  RegistryStore store(tp.host(), with_autostart(folder));
  const std::string run = std::string(reg::kRunKey);
  // Creates the Run key and writes the text with a terminating zero.
  auto put = [&](std::uint32_t root, const std::string& name, std::uint32_t type, const std::string& text) {
    RegKey key;
    ASSERT_EQ(store.create_key(root, run, 0x3F, key), reg::kSuccess);
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    ASSERT_EQ(store.set_value(key, name, type, data), reg::kSuccess);
  };
  // Expanded's %KELDARA_TEST_TOOLS% becomes C:\Tools, so it names C:\Tools\plain /x.
  ScopedEnv tools("KELDARA_TEST_TOOLS", "C:\\Tools");

  put(reg::kLocalMachine, "Keldara", reg::kSz, "C:\\Program Files\\Keldara\\Keldara.exe /s");
  put(reg::kLocalMachine, "Expanded", reg::kExpandSz, "%KELDARA_TEST_TOOLS%\\plain /x");
  put(reg::kLocalMachine, "Number", reg::kBinary, "C:\\Tools\\plain");
  put(reg::kCurrentUser, "User", reg::kSz, "C:\\Tools\\plain");
  // The test expects only the local-machine string values to get entries: Number is binary and
  // User is under current user.
  std::vector<std::string> names = entries();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_THAT(names[0], HasSubstr("-expanded.desktop"));
  EXPECT_EQ(exec_of(folder / names[0]).back(), "/x");
  EXPECT_THAT(names[1], HasSubstr("-keldara.desktop"));

  RegKey key;
  ASSERT_EQ(store.open_key(reg::kLocalMachine, run, 0x3F, key), reg::kSuccess);
  // Deleted by its lower-case name; its entry goes, so the value is matched without case.
  ASSERT_EQ(store.delete_value(key, "keldara"), reg::kSuccess);
  names = entries();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_THAT(names[0], HasSubstr("-expanded.desktop"));

  // Entries lost outside the store come back at the next sync.
  fs::remove_all(folder);
  // After the folder was removed by hand, sync_autostart writes the remaining entry again.
  EXPECT_HOST_OK(sync_autostart(store));
  EXPECT_EQ(entries().size(), 1u);

  ASSERT_EQ(store.delete_value(key, "Expanded"), reg::kSuccess);
  ASSERT_EQ(store.delete_value(key, "Number"), reg::kSuccess);
  // Deleting the last values and then the key leaves no entries.
  ASSERT_EQ(store.delete_key(reg::kLocalMachine, run), reg::kSuccess);
  EXPECT_THAT(entries(), IsEmpty());
}

// A writer of the store or of a login entry killed half-way leaves its temporary file; the
// next write into that folder removes it.
TEST_F(AutostartTest, WritesRemoveTheTemporaryFilesOfKilledWriters) {
  // Checks that each write removes the temporary files left by writers that were killed.
  fs::create_directories(folder);
  // Temporary files are told apart by their ".keldara" start.
  const auto leftovers = [](const fs::path& where) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(where)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".keldara")) names.push_back(name);
    }
    return names;
  };
  // A child process makes the temporary files and is killed with SIGKILL, so nothing in it can
  // clean them up.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Killed while it writes the store and an entry: the files stay, nobody holds them.
    TemporaryFile store_half;
    TemporaryFile entry_half;
    // Exiting with 1 on failure makes the WIFSIGNALED check in the parent fail.
    if (store_half.create_in(tp.prefix.string(), 0600) != 0 ||
        entry_half.create_in(folder.string(), 0644) != 0)
      ::_exit(1);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  // Exactly one leftover sits in the prefix and one in the autostart folder.
  ASSERT_EQ(leftovers(tp.prefix).size(), 1u);
  ASSERT_EQ(leftovers(folder).size(), 1u);

  // One Run value write both saves the store and writes an entry, touching both folders.
  RegistryStore store(tp.host(), with_autostart(folder));
  RegKey key;
  ASSERT_EQ(store.create_key(reg::kLocalMachine, std::string(reg::kRunKey), 0x3F, key), reg::kSuccess);
  const std::string command = "C:\\Program Files\\Keldara\\Keldara.exe /s";
  std::vector<std::uint8_t> data(command.begin(), command.end());
  data.push_back(0);
  ASSERT_EQ(store.set_value(key, "Keldara", reg::kSz, data), reg::kSuccess);
  // Each folder's leftover is gone after that single write.
  EXPECT_THAT(leftovers(tp.prefix), IsEmpty());
  EXPECT_THAT(leftovers(folder), IsEmpty());
  EXPECT_EQ(entries().size(), 1u);
}

// --- Awkward install folders and prefix paths ------------------------------------------------------

// The entry of every awkward install folder and prefix path runs the program itself with
// exactly "/s" and the prefix, and nothing in either path reaches its command line.
TEST(AutostartAwkwardPathsTest, EveryFolderAndPrefixTheFileSystemAllowsStartsTheProgramAsIs) {
  // Checks that awkward install folders and prefix paths still start the program with exactly "/s"
  // and the prefix.
  for (const std::string& awkward : test_support::kAwkwardNames) {
    SCOPED_TRACE("awkward: [" + awkward + "]");
    test_support::TestPrefix tp([&](HostOptions& options) {
      // The awkward name is embedded in both the prefix folder and the install folder.
      options.prefix = options.prefix.parent_path() / ("pre" + awkward + "fix/s");
    });
    const fs::path folder = tp.host().prefix() / "drive_c" / "Program Files" / ("Kel" + awkward + "dara");
    test_support::write_recorder(folder / "Keldara.exe");
    // The install folder under drive_c must map back to a C: path.
    const std::string windows_folder = tp.host().windows_path(folder).value();
    EXPECT_EQ(windows_folder.substr(0, 3), "C:\\");
    const fs::path out = tp.root / "out";
    ScopedEnv record("KELDARA_TEST_OUT", out.c_str());
    // KELDARA_PREFIX is unset, so the program can only learn the prefix from the entry's env word.
    ScopedEnv prefix_env("KELDARA_PREFIX", nullptr);

    const fs::path autostart = tp.root / "autostart";
    ASSERT_HOST_OK(
        sync_autostart_entries(tp.host(), autostart, {{"Keldara", windows_folder + "\\Keldara.exe /s"}}));
    const auto entry = *fs::directory_iterator(autostart);
    const std::string exec = test_support::read_desktop_entry(entry.path())["Exec"];
    const std::vector<std::string> argv =
        test_support::split_exec(test_support::unescape_desktop_string(exec));
    // Six words: env, -C, the folder, the prefix assignment, ./Keldara.exe and /s.
    ASSERT_EQ(argv.size(), 6u) << exec;
    EXPECT_EQ(argv[0], "env");
    // The entry's words are run for real, and the run must exit with 0.
    ASSERT_EQ(test_support::run_and_wait(argv), 0) << exec;
    // What was recorded must be exactly the canonical prefix and "/s".
    EXPECT_THAT(test_support::recorded(out),
                ElementsAre(fs::weakly_canonical(tp.host().prefix()).string(), "/s"))
        << exec;
  }
}

// A backslash in a folder name cannot stand in a Windows path, which reads it as a separator:
// the Run value then names another program, and no entry is made, for a reason that says so.
TEST_F(AutostartTest, ABackslashInTheInstallFolderNamesNoProgram) {
  // Kel\dara is one folder name on the host, but a Windows path reads its backslash as a
  // separator.
  const fs::path install = tp.drive_c / "Program Files" / "Kel\\dara";
  test_support::write_recorder(install / "Keldara.exe");
  const std::string line = tp.host().windows_path(install).value() + "\\Keldara.exe /s";
  const Result<HostCommand> command = login_command(tp.host(), line);
  ASSERT_FALSE(command.ok());
  EXPECT_THAT(command.error().description(), HasSubstr("names no program that exists"));
  // The sync still succeeds while writing nothing for this value.
  ASSERT_HOST_OK(sync_autostart_entries(tp.host(), folder, {{"Keldara", line}}));
  EXPECT_THAT(entries(), IsEmpty());
}

// Checks that login_entry reports what a value's login entry runs, or why there is none.
TEST_F(AutostartTest, TheStoreSaysWhatTheLoginEntryOfAValueRunsOrWhyThereIsNone) {
  RegistryStore store(tp.host(), with_autostart(folder));
  auto put = [&](const std::string& name, const std::string& text) {
    RegKey key;
    ASSERT_EQ(store.create_key(reg::kLocalMachine, reg::kRunKey, 0x3F, key), reg::kSuccess);
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    ASSERT_EQ(store.set_value(key, name, reg::kSz, data), reg::kSuccess);
  };
  put("Keldara", "C:\\Program Files\\Keldara\\Keldara.exe /s");
  // Lookup by value name ignores case, so KELDARA finds Keldara.
  const Result<LoginEntry> entry = login_entry(store, "KELDARA");
  ASSERT_HOST_OK(entry);
  EXPECT_EQ(entry.value().file.parent_path(), folder);
  EXPECT_EQ(entry.value().program, host("C:\\Program Files\\Keldara\\Keldara.exe"));
  EXPECT_THAT(entry.value().arguments, ElementsAre("/s"));

  // An entry lost outside the store is written again.
  fs::remove(entry.value().file);
  // login_entry writes a missing entry again.
  ASSERT_HOST_OK(login_entry(store, "Keldara"));
  EXPECT_TRUE(fs::exists(entry.value().file));

  put("Gone", "C:\\Program Files\\Missing\\app.exe /s");
  // A missing program fails with the path that was looked for.
  EXPECT_THAT(login_entry(store, "Gone").error().description(),
              HasSubstr("C:\\Program Files\\Missing\\app.exe"));
  EXPECT_THAT(login_entry(store, "Nothing").error().description(), HasSubstr("no such Run value"));

  // A file in the entry's place that is not ours is left alone, and said to be in the way.
  fs::remove(entry.value().file);
  // A foreign file in the entry's place is kept and reported as in the way.
  write_file(entry.value().file, "[Desktop Entry]\nExec=/usr/bin/true\n", kPlain);
  EXPECT_THAT(login_entry(store, "Keldara").error().description(), HasSubstr("not this program's entry"));

  // An entry that cannot be written is said so, naming what stood in the way: here a file
  // where the autostart folder should be.
  fs::remove_all(folder);
  // A plain file where the folder should be makes folder creation fail, and the error's source is
  // the folder path.
  write_file(folder, "not a folder", kPlain);
  const Result<LoginEntry> refused = login_entry(store, "Keldara");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().source(), folder.string());
}

}  // namespace
}  // namespace keldara
