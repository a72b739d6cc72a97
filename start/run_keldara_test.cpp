// The program with a stand-in for the window's toolkit: which runs load the toolkit (only those
// that show the window or a box, and only where there is a display), where the boxes go, and
// what becomes of a toolkit that cannot be loaded.

#include "start/run_keldara.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/dialogs/scripted_dialogs.h"
#include "start/deferred_dialogs.h"
#include "start/main.h"
#include "tests/support/test_prefix.h"

namespace keldara {
namespace {

constexpr char kProfile[] = "C:\\Program Files\\Keldara\\Backup.ini";

// Settings that back up C:\notes.txt into C:\Backup on the schedule `mode`, keeping `keep`.
std::string Settings(const std::string& mode, const std::string& keep) {
  return "[System]\r\nMsdos=0\r\nCommand=0\r\nIo=0\r\nAutoexec=0\r\nConfig=0\r\nSystem=0\r\nUser=0\r\n"
         "Protocol=0\r\nSystemIni=0\r\nWin=0\r\n[Startup]\r\nDestination=C:\\Backup\r\nKeep=" +
         keep + "\r\nMode= " + mode + "\r\n[Files]\r\nFile 0=C:\\notes.txt\r\nchkFile 0=True\r\nCount= 1\r\n";
}

// Counts its loads; its port records the titles of the boxes it shows.
class FakeToolkit final : public WindowToolkit {
 public:
  std::unique_ptr<DialogPort> make_dialogs(Host&) override {
    auto port = std::make_unique<ScriptedDialogs>();
    port->on_message_box = [this](const MessageBox& box) { titles.push_back(box.title); };
    return port;
  }
  void show_window(Context&) override { ++windows_shown; }
  int run_window(int session_end_fd) override {
    session_end = session_end_fd;
    return 0;
  }

  int loads = 0;
  int windows_shown = 0;
  int session_end = -1;
  std::vector<std::string> titles;
};

// Standard error, kept while the test runs.
class CapturedErrors {
 public:
  CapturedErrors() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~CapturedErrors() { std::cerr.rdbuf(old_); }
  CapturedErrors(const CapturedErrors&) = delete;
  CapturedErrors& operator=(const CapturedErrors&) = delete;
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

class RunKeldaraTest : public ::testing::Test {
 protected:
  RunKeldaraTest() { tp.write("C:\\notes.txt", "notes"); }

  int Run(const std::string& arguments, bool display, bool loads = true) {
    HostOptions options = tp.options();
    options.arguments = arguments;
    // Counts the loads as a loader does them: once, at the first call.
    bool loaded = false;
    const WindowSource window{[display] { return display; },
                              [this, loads, &loaded]() -> WindowToolkit& {
                                if (!loaded) ++toolkit.loads;
                                loaded = true;
                                if (!loads)
                                  throw Error(53, "the window's module /x/keldara-window.so is not there",
                                              "Keldara");
                                return toolkit;
                              }};
    return RunProgram(options, window);
  }

  test_support::TestPrefix tp;
  FakeToolkit toolkit;
};

TEST_F(RunKeldaraTest, OnlyARunThatShowsABoxOrTheWindowOnADisplayLoadsTheToolkit) {
  struct Case {
    std::string name;
    std::string arguments;
    std::string mode;
    std::string keep;
    bool display;
    int status;
    int loads;
    std::vector<std::string> titles;  // the boxes the toolkit showed
  };
  const std::vector<Case> cases = {
      {"nothing due", "/s", "0", "3", true, exit_status::kOk, 0, {}},
      {"a backup that needs no box", "/s", "1", "3", true, exit_status::kOk, 0, {}},
      {"the keep count's box", "/s", "1", "three", true, exit_status::kRefused, 1, {"Error"}},
      // Without a display the console shows it.
      {"the keep count's box on the console", "/s", "1", "three", false, exit_status::kRefused, 0, {}},
      // The set the backup above made reads back whole, and nothing is shown.
      {"a check that shows nothing", "/verify", "0", "3", true, exit_status::kOk, 0, {}},
      {"the window", "", "0", "3", true, exit_status::kOk, 1, {}},
      {"the window without a display", "", "0", "3", false, exit_status::kNoWindow, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    toolkit = FakeToolkit();
    tp.write(kProfile, Settings(c.mode, c.keep));
    const CapturedErrors errors;
    EXPECT_EQ(Run(c.arguments, c.display), c.status) << errors.text();
    EXPECT_EQ(toolkit.loads, c.loads);
    EXPECT_EQ(toolkit.titles, c.titles);
    EXPECT_EQ(toolkit.windows_shown, c.name == "the window" ? 1 : 0);
    if (c.name == "the window") {
      // The window takes the end of the session.
      EXPECT_GE(toolkit.session_end, 0);
    }
    if (c.name.find("console") != std::string::npos) {
      EXPECT_NE(errors.text().find("does not contain a number"), std::string::npos) << errors.text();
    }
  }
}

TEST_F(RunKeldaraTest, AToolkitThatCannotBeLoadedLeavesTheBoxesToTheConsole) {
  {
    // The unattended run's box: on the console after a note that says why.
    tp.write(kProfile, Settings("1", "three"));
    const CapturedErrors errors;
    EXPECT_EQ(Run("/s", true, false), exit_status::kRefused);
    EXPECT_NE(
        errors.text().find("keldara: the window's module /x/keldara-window.so is not there; the boxes are "
                           "shown on the console instead.\n"),
        std::string::npos)
        << errors.text();
    EXPECT_NE(errors.text().find("does not contain a number"), std::string::npos) << errors.text();
  }
  {
    // The window: the start error names the module, and the settings file is recorded.
    tp.write(kProfile, Settings("0", "3"));
    const CapturedErrors errors;
    EXPECT_EQ(Run("", true, false), exit_status::kFailed);
    EXPECT_NE(errors.text().find("Error loading Keldara. Errornumber is  53Error description is the window's "
                                 "module /x/keldara-window.so is not there"),
              std::string::npos)
        << errors.text();
    EXPECT_NE(tp.read(kProfile).find("SettingsFile="), std::string::npos);
  }
}

TEST(DeferredDialogsTest, TheBusyCursorWaitsForTheToolkitAndNothingIsAskedBeforeTheFirstBox) {
  test_support::TestPrefix tp;
  ScriptedDialogs console;
  ScriptedDialogs* shown = nullptr;
  int display_asked = 0;
  struct Toolkit final : WindowToolkit {
    ScriptedDialogs** made;
    explicit Toolkit(ScriptedDialogs** m) : made(m) {}
    std::unique_ptr<DialogPort> make_dialogs(Host&) override {
      auto port = std::make_unique<ScriptedDialogs>();
      *made = port.get();
      return port;
    }
    void show_window(Context&) override {}
    int run_window(int) override { return 0; }
  } toolkit(&shown);
  std::ostringstream errors;
  DeferredDialogs dialogs(
      tp.host(), console,
      [&] {
        ++display_asked;
        return true;
      },
      [&]() -> WindowToolkit& { return toolkit; }, errors);

  dialogs.set_busy_cursor(true);
  dialogs.process_events();
  EXPECT_TRUE(dialogs.progress_update(CopyProgress{}));
  dialogs.progress_end();
  EXPECT_EQ(display_asked, 0);
  EXPECT_FALSE(dialogs.toolkit_loaded());

  dialogs.progress_begin("Copying...");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(display_asked, 1);
  // The hourglass asked for before is set once there is a window to show it over.
  EXPECT_EQ(shown->busy_changes, std::vector<bool>{true});
  EXPECT_EQ(shown->progress_titles, std::vector<std::string>{"Copying..."});
  dialogs.process_events();
  dialogs.set_busy_cursor(false);
  dialogs.message_box(MessageBox{"text", "Title", Icon::kError, Buttons::kOk, 0, {}});
  EXPECT_EQ(display_asked, 1);
  EXPECT_EQ(shown->events_processed, 1);
  EXPECT_EQ(shown->busy_changes, (std::vector<bool>{true, false}));
  EXPECT_EQ(shown->boxes.size(), 1u);
  EXPECT_TRUE(console.boxes.empty());
  EXPECT_TRUE(console.busy_changes.empty());
  EXPECT_EQ(errors.str(), "");
}

}  // namespace
}  // namespace keldara
