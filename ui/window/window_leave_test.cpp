// Leaving the window (Exit, Cancel, Esc, the close box) and where it stands on the screen.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/form/frm_main.h"
#include "ui/window/chk_frame_widget.h"
#include "ui/window/window_test_fixture.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;

constexpr char kSettings[] =
    "[Startup]\r\nKeep=3\r\nDestination=C:\\Backup\r\nSettingsFile=C:\\Program Files\\Keldara\\Backup.ini\r\n"
    "PositionX= 1500\r\nPositionY= 900\r\n"
    "[Files]\r\nFile 0=C:\\a.txt\r\nchkFile 0=True\r\nFile 1=C:\\b.txt\r\nchkFile 1=False\r\nCount= 1\r\n";

class WindowLeaveTest : public test_support::WindowTest {
 protected:
  WindowLeaveTest() {
    tp.write(kProfile, kSettings);
    // The program the Run value names, so the login session gets an entry for it.
    tp.write("C:\\Program Files\\Keldara\\Keldara.exe", "#!/bin/sh\n");
    fs::permissions(tp.host_path("C:\\Program Files\\Keldara\\Keldara.exe"), fs::perms::owner_exec,
                    fs::perm_options::add);
  }

  std::vector<fs::path> AutostartEntries() {
    std::vector<fs::path> found;
    const fs::path folder = tp.root / "config" / "autostart";
    if (!fs::exists(folder)) return found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
    return found;
  }

  // Changes a little of everything, as a user does before leaving.
  void ChangeSettings() {
    Type("txtKeep", "5");
    Click("chkMsdos");
    Click("Check1");
    Type("txtSettingsFile", "C:\\Other.ini");
  }
};

TEST_F(WindowLeaveTest, ExitSavesThenWritesTheRunValueWithTheFrameCheckedAndRemovesItUnchecked) {
  for (const bool automatic : {true, false}) {
    SCOPED_TRACE(automatic);
    Open();
    auto& frame = Find<view::ChkFrameWidget>("cfrAuto");
    if ((frame.Value() == 1) != automatic) Click("Check1");
    Type("txtKeep", automatic ? "5" : "6");
    Click("Command9");

    EXPECT_TRUE(window->IsUnloaded());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ini.GetKeyStr(kProfile, "Startup", "Keep"), automatic ? "5" : "6");
    EXPECT_EQ(ini.GetKeyInt(kProfile, "Startup", "Mode"), automatic ? 2 : 0);
    if (automatic) {
      EXPECT_EQ(RunValue(), "C:\\Program Files\\Keldara\\Keldara.exe /s");
      EXPECT_EQ(AutostartEntries().size(), 1u);
    } else {
      EXPECT_EQ(RunValue(), "<none>");
      EXPECT_TRUE(AutostartEntries().empty());
    }
    // Saving walked the lists: the last entry is the current one.
    EXPECT_EQ(form.lstFiles.list_index(), form.lstFiles.list_count() - 1);
  }
}

TEST_F(WindowLeaveTest, ExitSaysWhatDidNotTakeAndStaysOpenWhenNothingCouldBeSaved) {
  // The settings file lies in a "folder" that is a file: nothing can be saved.
  tp.write("C:\\blocker", "a file");
  tp.write(kProfile, "[Startup]\r\nSettingsFile=C:\\blocker\\Backup.ini\r\n");
  Open();
  Click("Check1");
  Click("Command9");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].icon, Icon::kError);
  EXPECT_NE(dialogs.boxes[0].text.find("Nothing was changed"), std::string::npos) << dialogs.boxes[0].text;
  EXPECT_FALSE(window->IsUnloaded());
  EXPECT_EQ(RunValue(), "<none>");

  // Cancel still leaves.
  Click("Command10");
  EXPECT_TRUE(window->IsUnloaded());
}

TEST_F(WindowLeaveTest, CancelEscAndTheCloseBoxWriteOnlyTheSettingsFilesPath) {
  const std::string expected = [] {
    std::string text = kSettings;
    const std::string old_path = "SettingsFile=C:\\Program Files\\Keldara\\Backup.ini";
    return text.replace(text.find(old_path), old_path.size(), "SettingsFile=C:\\Other.ini");
  }();
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"Cancel", [&] { Click("Command10"); }},
      {"Esc", [&] { QTest::keyClick(&Find("txtKeep"), Qt::Key_Escape); }},
      {"close box", [&] { window->close(); }},
  };
  for (const auto& [way, leave] : ways) {
    SCOPED_TRACE(way);
    tp.write(kProfile, kSettings);
    Open();
    ChangeSettings();
    bool unloaded = false;
    QObject::connect(window.get(), &view::FrmMainWindow::Unloaded, [&] { unloaded = true; });
    leave();
    EXPECT_TRUE(unloaded);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(tp.read(kProfile), expected);
    EXPECT_EQ(RunValue(), "<none>");
    EXPECT_TRUE(dialogs.boxes.empty());
  }
}

TEST_F(WindowLeaveTest, TheWindowStandsWhereTheSettingsPutItAndFollowsTheUser) {
  Open();
  // 1500 and 900 twips are 100 and 60 pixels at 96 dpi.
  const double scale = window->logicalDpiX() / 1440.0;
  EXPECT_EQ(window->pos(), QPoint(qRound(1500 * scale), qRound(900 * scale)));

  // Moved by the user: the working state holds the new place in twips, and Exit saves it.
  window->move(200, 120);
  EXPECT_EQ(form.Left, qRound(200 / scale));
  EXPECT_EQ(form.Top, qRound(120 / scale));

  // Load settings brings the position of the file loaded.
  tp.write("C:\\Other.ini", "[Startup]\r\nPositionX= 3000\r\nPositionY= 1500\r\n");
  Type("txtSettingsFile", "C:\\Other.ini");
  Click("cmdLoadSettings");
  EXPECT_EQ(window->pos(), QPoint(qRound(3000 * scale), qRound(1500 * scale)));
}

TEST_F(WindowLeaveTest, APositionOffEveryScreenPutsTheWindowOnThePrimaryScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-60000, 900}, {90000, 90000}, {1500, -30000}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    tp.write(kProfile,
             "[Startup]\r\nPositionX=" + std::to_string(x) + "\r\nPositionY=" + std::to_string(y) + "\r\n");
    Open();
    EXPECT_TRUE(screen.contains(window->frameGeometry().topLeft()))
        << window->frameGeometry().x() << "," << window->frameGeometry().y();
    window.reset();
  }
}

}  // namespace
}  // namespace keldara
