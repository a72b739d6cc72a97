// A real Wine prefix, made by wineboot as a new user's would be, with the program installed as
// scripts/install installs it. Runs only where Wine is installed (Debian: wine64 and wine, as
// .ci/run installs them); elsewhere it says that it is skipped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs/scripted_dialogs.h"
#include "platform/fs/linux_host.h"
#include "restore/custom_restore.h"
#include "settings/ini/ini.h"
#include "tests/support/install_program.h"
#include "tests/support/run_program.h"
#include "tests/support/scoped_env.h"
#include "ui/form/context.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using test_support::ProgramOptions;
using test_support::run_program;

std::optional<std::string> on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RealWinePrefix : public ::testing::Test {
 protected:
  void SetUp() override {
    wine = on_path("wine");
    if (!wine) wine = on_path("wine64");
    wineboot = on_path("wineboot");
    wineserver = on_path("wineserver");
    if (!wine || !wineboot || !wineserver) {
      GTEST_SKIP() << "Wine is not installed (wine, wineboot and wineserver are not on PATH); on Debian "
                      "install wine64 and wine, as .ci/run does, to run this test";
    }
    std::string pattern = (fs::temp_directory_path() / "keldara-wine-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    home = root / "home";
    prefix = home / ".wine";
    fs::create_directories(home / "Documents");
    environment = {{"HOME", home.string()},
                   {"USER", "keldara"},
                   {"WINEPREFIX", prefix.string()},
                   {"KELDARA_PREFIX", prefix.string()},
                   {"XDG_DATA_HOME", (root / "data").string()},
                   {"XDG_CONFIG_HOME", (root / "config").string()},
                   {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                   {"WINEDEBUG", "-all"},
                   {"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   // No desktop: the unattended run's boxes go to standard error, as at a login
                   // without one, and never wait.
                   {"QT_QPA_PLATFORM", std::nullopt},
                   {"KELDARA_SYSTEMDIR", std::nullopt}};
    ProgramOptions boot{environment, {}, std::chrono::seconds(300)};
    const auto made = run_program({*wineboot, "-i"}, boot);
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(run_program({*wineserver, "-w"}, boot).status, 0);
  }

  void TearDown() override {
    if (!root.empty()) {
      run_program({*wineserver, "-k"}, ProgramOptions{environment, {}, std::chrono::seconds(60)});
      std::error_code ec;
      fs::remove_all(root, ec);
    }
  }

  test_support::ProgramRun run(const std::vector<std::string>& argv,
                               std::vector<std::pair<std::string, std::optional<std::string>>> more = {}) {
    ProgramOptions options{environment, {}, std::chrono::seconds(120)};
    options.environment.insert(options.environment.end(), more.begin(), more.end());
    return run_program(argv, options);
  }

  std::optional<std::string> wine, wineboot, wineserver;
  fs::path root, home, prefix;
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
};

TEST_F(RealWinePrefix, BackupsKeepCompleteSetsAndDocumentsComeBackThroughWinesLink) {
  const fs::path drive_c = prefix / "drive_c";
  const fs::path user = drive_c / "users" / "keldara";
  ASSERT_TRUE(fs::is_symlink(user / "Documents")) << "Wine made no link for Documents";
  const fs::path documents = fs::canonical(user / "Documents");
  const std::string registry_before = read(prefix / "system.reg") + read(prefix / "user.reg");

  // Installed as scripts/install does, with the system folder the README names for Wine.
  const fs::path program = test_support::install_program(KELDARA_EXE, drive_c);
  const fs::path autostart = test_support::install_beside(KELDARA_AUTOSTART_EXE, program);
  const auto installed =
      run({autostart.string(), "install"}, {{"KELDARA_SYSTEMDIR", "C:\\windows\\system32"}});
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(read(prefix / "keldara-system-folder"), "C:\\windows\\system32\n");
  const fs::path profile = program.parent_path() / "Backup.ini";
  const std::string first = read(profile);
  EXPECT_NE(first.find("Win=1\r\n"), std::string::npos) << first;
  EXPECT_NE(first.find("Msdos=0\r\n"), std::string::npos) << first;

  // All ten boxes checked, as a user who kept the window's defaults would have them, and two
  // folders: Wine's Documents and one that a link will take the place of.
  std::string settings = first;
  for (std::size_t at = 0;
       (at = settings.find("=0\r\n", at)) != std::string::npos && at < settings.find("[Startup]");)
    settings.replace(at, 4, "=1\r\n");
  const std::size_t folders = settings.find("[Folders]\r\n");
  ASSERT_NE(folders, std::string::npos) << settings;
  settings.replace(folders, settings.find('[', folders + 1) - folders,
                   "[Folders]\r\nFolder 0=C:\\users\\keldara\\Documents\r\nchkFolder 0=True\r\n"
                   "Folder 1=C:\\users\\keldara\\Saved\r\nchkFolder 1=True\r\nCount= 1\r\n");
  std::ofstream(profile, std::ios::binary | std::ios::trunc) << settings;
  std::ofstream(documents / "letter.txt") << "dear";
  fs::create_directories(user / "Saved");
  std::ofstream(user / "Saved" / "game.sav") << "level 3";
  ASSERT_EQ(run({autostart.string(), "every"}).status, 0);

  for (int start = 1; start <= 3; ++start) {
    const auto backup = run({(program.parent_path() / "Keldara.exe").string(), "/s"});
    EXPECT_EQ(backup.status, 0) << "run " << start << ":\n" << backup.err;
    EXPECT_NE(backup.err.find("Cannot copy c:\\Msdos.sys: File not found."), std::string::npos) << backup.err;
    EXPECT_NE(backup.err.find("(no terminal: answered OK)"), std::string::npos) << backup.err;
  }
  for (const char* set : {"Backup 1", "Backup 2", "Backup 3"}) {
    const fs::path folder = drive_c / "Backup" / set;
    EXPECT_TRUE(fs::is_directory(folder)) << set;
    EXPECT_FALSE(fs::exists(folder / ".keldara_incomplete")) << set;
    EXPECT_EQ(read(folder / "CustomFolders" / "Documents" / "letter.txt"), "dear") << set;
  }

  // The document is deleted, and a link to a folder outside the home folder is planted where
  // a saved folder belongs; the restore (as the Restore command runs it) brings the document
  // back through Wine's link and refuses the planted one.
  fs::remove(documents / "letter.txt");
  const fs::path outside = root / "outside";
  fs::create_directories(outside);
  fs::remove_all(user / "Saved");
  fs::create_symlink(outside, user / "Saved");
  {
    // As the user who made the prefix: Wine took the links from these.
    const test_support::ScopedEnv own_home("HOME", home.c_str());
    const test_support::ScopedEnv own_name("USER", "keldara");
    HostOptions options;
    options.prefix = prefix;
    options.program_path = program;
    auto host = make_linux_host(options);
    ASSERT_TRUE(host.ok());
    FrmMain form;
    ScriptedDialogs dialogs;
    Ini ini(*host.value());
    std::vector<std::string> not_restored;
    Context ctx{*host.value(), form, ini, nullptr, dialogs, {}};
    ctx.not_restored = &not_restored;
    form.txtRestore.set_text("C:\\Backup\\Backup 1");
    for (const char* origin : {"C:\\users\\keldara\\Documents", "C:\\users\\keldara\\Saved"}) {
      form.lstRestoreFolders.set_selected(form.lstRestoreFolders.add_item(origin), true);
    }
    RestoreCustomFolders(ctx);
    EXPECT_EQ(not_restored, std::vector<std::string>{"C:\\users\\keldara\\Saved"});
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_NE(dialogs.boxes[0].text.find("leads out of drive C:"), std::string::npos)
        << dialogs.boxes[0].text;
  }
  EXPECT_EQ(read(documents / "letter.txt"), "dear");
  EXPECT_TRUE(fs::is_empty(outside));

  // Its registry files are as Wine left them, and Wine still runs on the prefix.
  EXPECT_EQ(read(prefix / "system.reg") + read(prefix / "user.reg"), registry_before);
  const auto echoed = run({*wine, "cmd.exe", "/c", "echo", "still-here"});
  EXPECT_EQ(echoed.status, 0) << echoed.err;
  EXPECT_NE(echoed.out.find("still-here"), std::string::npos) << echoed.out;
}

}  // namespace
}  // namespace keldara
