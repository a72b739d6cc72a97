/*
 * Tests of UpdateAutostartValue and SaveSettingsAndAutostart against a Registry that the fixture
 * builds on its test prefix and puts into ctx. Each test sets the window's boxes on `form`, makes
 * one call, and then reads back three things. The first is the Run value, through the same
 * Registry. The second is the schedule's Mode, from the application profile. The third is the
 * login entries, from the autostart folder that XDG_CONFIG_HOME points at for the test's lifetime.
 */
#include "start/autostart_value.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/registry/registry_store.h"
#include "registry/registry.h"
#include "settings/settings_file.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/scoped_env.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Outcome = AutostartUpdate::Outcome;

// The application profile that the settings are saved to and that mode() reads the schedule from.
constexpr char kProfile[] = "C:\\Program Files\\Keldara\\Backup.ini";

// Reads the whole file in binary, so a store's bytes can be compared before and after a save; a
// file that cannot be opened gives "".
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The registry component is bound to the test prefix's host and set into ctx, so the code under
// test and run_value() see the same store.
class AutostartValueTest : public test_support::EngineFixture {
 protected:
  AutostartValueTest() {
    registry_ = std::make_unique<Registry>(tp.host());
    ctx.registry = registry_.get();
  }

  std::string run_value() {
    const Variant value =
        registry_->GetValue(reg::kLocalMachine, kRunKey, kRunValueName, 1, std::string("<none>"));
    return std::get<std::string>(value);
  }

  // The program as installed: Keldara.exe, a program the login entry can start.
  void install() {
    // The program goes at the path the expected Run value names and is made executable, so the
    // check on the login entry finds a program that exists.
    const fs::path program = tp.drive_c / "Program Files" / "Keldara" / "Keldara.exe";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\nexit 0\n";
    fs::permissions(program, fs::perms::owner_all);
  }

  // A missing autostart folder counts as no entries rather than an error.
  std::vector<fs::path> login_entries() const {
    std::vector<fs::path> found;
    if (fs::exists(autostart_)) {
      for (const auto& entry : fs::directory_iterator(autostart_)) found.push_back(entry.path());
    }
    return found;
  }

  // "0" is the Mode that the header gives for a schedule switched off.
  std::string mode() { return Ini(tp.host()).GetKeyStr(kProfile, "Startup", "Mode"); }

  // The component keeps the login session's autostart entries in line; keep them here.
  fs::path autostart_ = tp.root / "config" / "autostart";
  // Redirects the login session's config folder into the test root, so the entries that the
  // component makes land in autostart_ and not in the real session.
  test_support::ScopedEnv config_home_{"XDG_CONFIG_HOME", (tp.root / "config").c_str()};
  std::unique_ptr<Registry> registry_;
};

// One sequence: the checked box writes the value, a later write replaces "old", the cleared box
// removes the value, and a second removal finds nothing and leaves it that way.
TEST_F(AutostartValueTest, CheckedFrameWritesTheRunValueAndClearedFrameRemovesIt) {
  form.cfrAuto.set_value(1);
  UpdateAutostartValue(ctx);
  EXPECT_EQ(run_value(), "C:\\Program Files\\Keldara\\Keldara.exe /s");

  // Written again at every Exit with the box checked, replacing what was there.
  ASSERT_TRUE(registry_->SetValue(reg::kLocalMachine, kRunKey, kRunValueName, std::string("old"), 1));
  UpdateAutostartValue(ctx);
  EXPECT_EQ(run_value(), "C:\\Program Files\\Keldara\\Keldara.exe /s");

  form.cfrAuto.set_value(0);
  UpdateAutostartValue(ctx);
  EXPECT_EQ(run_value(), "<none>");
  UpdateAutostartValue(ctx);  // a missing value is left alone
  EXPECT_EQ(run_value(), "<none>");
}

// A cfrAuto value of 2 is the greyed frame, which must neither write nor remove the value.
TEST_F(AutostartValueTest, GreyedFrameLeavesTheValueAsItIs) {
  ASSERT_TRUE(registry_->SetValue(reg::kLocalMachine, kRunKey, kRunValueName, std::string("kept"), 1));
  form.cfrAuto.set_value(2);
  UpdateAutostartValue(ctx);
  EXPECT_EQ(run_value(), "kept");
}

// A full save with the box checked gives Mode "2", the profile path recorded, the value and
// exactly one login entry; clearing the box and saving again gives Mode "0", no value and no
// entry.
TEST_F(AutostartValueTest, TheScheduleTheRunValueAndTheLoginEntryChangeTogether) {
  install();
  ctx.CurrentSettingsFile = kProfile;
  form.txtSettingsFile.set_text(kProfile);
  form.cfrAuto.set_value(1);
  form.optStartup.set_value(true);
  form.txtIntStart.set_text("7");
  AutostartUpdate update = SaveSettingsAndAutostart(ctx);
  ASSERT_EQ(update.outcome, Outcome::kDone) << update.message();
  EXPECT_EQ(update.message(), "");
  EXPECT_EQ(mode(), "2");
  EXPECT_EQ(Ini(tp.host()).GetKeyStr(kProfile, "Startup", "SettingsFile"), kProfile);
  EXPECT_EQ(run_value(), "C:\\Program Files\\Keldara\\Keldara.exe /s");
  EXPECT_EQ(login_entries().size(), 1u);

  form.cfrAuto.set_value(0);
  update = SaveSettingsAndAutostart(ctx);
  ASSERT_EQ(update.outcome, Outcome::kDone) << update.message();
  EXPECT_EQ(mode(), "0");
  EXPECT_EQ(run_value(), "<none>");
  EXPECT_TRUE(login_entries().empty());
}

// Each way the Run value can fail to take switches the schedule off, says why, naming the file,
// and leaves no value behind that starts nothing.
TEST_F(AutostartValueTest, ARunValueThatDoesNotTakeSwitchesTheScheduleOff) {
  // `arrange` sets up one failure; `source` and `reason` are what the first problem must name and
  // contain.
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string source;
    std::string reason;
  };
  // The registry store's file in the prefix; the cases damage it, turn it into a folder or leave
  // it alone.
  const fs::path store_file = tp.prefix / "keldara.reg";
  const Case cases[] = {
      {"no program", [] {}, std::string("HKEY_LOCAL_MACHINE\\") + kRunKey + "\\" + kRunValueName,
       "names no program that exists: C:\\Program Files\\Keldara\\Keldara.exe"},
      {"damaged store",
       [&] { install(), std::ofstream(store_file) << "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\nbad\n"; },
       store_file.string(), "the file is damaged: line 3 is not a value"},
      {"store is a folder", [&] { install(), fs::create_directories(store_file); }, store_file.string(),
       "a folder"},
      {"entry folder is a file",
       [&] { install(), fs::create_directories(autostart_.parent_path()), std::ofstream(autostart_) << "x"; },
       autostart_.string(), "no login entry"},
  };
  // Every case runs the same save with the box checked and optEvery chosen, and expects it
  // switched off with Mode "0" and cfrAuto cleared.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // A snapshot of the store before the save; it stays "" when there is no regular file, and then
    // the comparison below is skipped.
    const std::string store_before = fs::is_regular_file(store_file) ? file_text(store_file) : "";
    ctx.CurrentSettingsFile = kProfile;
    form.cfrAuto.set_value(1);
    form.optEvery.set_value(true);
    const AutostartUpdate update = SaveSettingsAndAutostart(ctx);
    EXPECT_EQ(update.outcome, Outcome::kSwitchedOff);
    ASSERT_FALSE(update.problems.empty());
    EXPECT_EQ(update.problems[0].source(), c.source);
    EXPECT_THAT(update.problems[0].description(), HasSubstr(c.reason));
    EXPECT_THAT(update.message(), HasSubstr("switched off"));
    EXPECT_EQ(mode(), "0");
    EXPECT_EQ(form.cfrAuto.value(), 0);
    if (fs::is_regular_file(store_file) && !store_before.empty()) {
      EXPECT_EQ(file_text(store_file), store_before);  // a damaged store is never replaced
    }
    // The store and the entries are removed so that the next case starts from an empty prefix.
    fs::remove_all(store_file);
    fs::remove_all(autostart_);
    EXPECT_EQ(run_value(), "<none>");
  }
}

// With KELDARA_TEST_FOLDER set to "elsewhere", a program folder named
// "Kel%KELDARA_TEST_FOLDER%dara" would start from "Kelelsewheredara" once expanded, so the save
// must switch off, name the expanded path, and leave no value behind.
TEST_F(AutostartValueTest, AFolderNamedAfterAnEnvironmentVariableIsRefusedAsTheRunListWouldExpandIt) {
  test_support::ScopedEnv variable("KELDARA_TEST_FOLDER", "elsewhere");
  test_support::TestPrefix odd([](HostOptions& options) {
    options.program_path =
        options.prefix / "drive_c" / "Program Files" / "Kel%KELDARA_TEST_FOLDER%dara" / "keldara";
  });
  fs::create_directories(odd.options().program_path->parent_path());
  Ini odd_ini(odd.host());
  Registry registry(odd.host());
  // A separate context on the odd prefix's host and registry; it shares the fixture's form and
  // dialogs, so the boxes set below apply to it.
  Context odd_ctx{odd.host(), form, odd_ini, &registry, dialogs, {}};
  odd_ctx.CurrentSettingsFile = ApplicationProfile(odd_ctx);
  form.cfrAuto.set_value(1);
  form.optEvery.set_value(true);
  const AutostartUpdate update = SaveSettingsAndAutostart(odd_ctx);
  EXPECT_EQ(update.outcome, Outcome::kSwitchedOff);
  ASSERT_FALSE(update.problems.empty());
  EXPECT_THAT(update.problems[0].description(), HasSubstr("Kelelsewheredara"));
  EXPECT_EQ(registry.GetValue(reg::kLocalMachine, kRunKey, kRunValueName, 1, std::string("<none>")),
            Variant(std::string("<none>")));
}

// The value "kept" survives even though a cleared box would otherwise remove it, because a failed
// settings save stops everything after it.
TEST_F(AutostartValueTest, SettingsThatCannotBeSavedChangeNothing) {
  install();
  ASSERT_TRUE(registry_->SetValue(reg::kLocalMachine, kRunKey, kRunValueName, std::string("kept"), 1));
  // The application profile is a folder: it cannot be read, and so is never written.
  fs::create_directories(tp.host_path(kProfile));
  ctx.CurrentSettingsFile = kProfile;
  form.cfrAuto.set_value(0);
  const AutostartUpdate update = SaveSettingsAndAutostart(ctx);
  EXPECT_EQ(update.outcome, Outcome::kNothingChanged);
  ASSERT_FALSE(update.problems.empty());
  EXPECT_EQ(update.problems[0].source(), kProfile);
  EXPECT_THAT(update.problems[0].description(), HasSubstr("the settings could not be saved"));
  EXPECT_THAT(update.message(), HasSubstr("Nothing was changed"));
  EXPECT_EQ(run_value(), "kept");
}

// The store holds the Run value's line without its end, so it cannot be read. Removing the value
// then fails with the store file as source, and the schedule is still saved with Mode "0".
TEST_F(AutostartValueTest, SwitchingOffSaysWhenTheRunValueCannotBeRemoved) {
  install();
  const fs::path store_file = tp.prefix / "keldara.reg";
  std::ofstream(store_file)
      << "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
         "\"Keldara\"=\"C:\\\\Program Files\\\\Keldara\\\\Keldara.exe /s\"";  // cut short
  ctx.CurrentSettingsFile = kProfile;
  form.cfrAuto.set_value(0);
  const AutostartUpdate update = SaveSettingsAndAutostart(ctx);
  EXPECT_EQ(update.outcome, Outcome::kSwitchedOff);
  ASSERT_FALSE(update.problems.empty());
  EXPECT_EQ(update.problems[0].source(), store_file.string());
  EXPECT_THAT(update.problems[0].description(), HasSubstr("could not be read"));
  EXPECT_THAT(update.problems[0].description(), HasSubstr("cut short"));
  EXPECT_EQ(mode(), "0");
}

}  // namespace
}  // namespace keldara
