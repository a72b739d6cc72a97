// The program as the start procedure runs it where there is a display: its boxes and the copy's
// windows are Qt windows, in the unattended run too; the window's own boxes are modal over
// it. (Without a display the console serves: tests/e2e.)

#include "ui/window/window_program.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "start/main.h"
#include "tests/support/modal_driver.h"
#include "tests/support/qt_application.h"
#include "tests/support/test_prefix.h"
#include "ui/window/main_window.h"

namespace keldara {
namespace {

constexpr char kProfile[] = "C:\\Program Files\\Keldara\\Backup.ini";
// Backs up every start; no system files, so only the lists' entries are copied.
constexpr char kSettings[] =
    "[System]\r\nMsdos=0\r\nCommand=0\r\nIo=0\r\nAutoexec=0\r\nConfig=0\r\nSystem=0\r\nUser=0\r\n"
    "Protocol=0\r\nSystemIni=0\r\nWin=0\r\n"
    "[Startup]\r\nDestination=C:\\Backup\r\nMode= 1\r\n"
    "[Files]\r\nFile 0=C:\\notes.txt\r\nchkFile 0=True\r\nFile 1=C:\\gone.txt\r\nchkFile 1=False\r\nCount= "
    "1\r\n";

std::string SettingsKeeping(const std::string& keep) {
  std::string settings = kSettings;
  return settings.insert(settings.find("Destination"), "Keep=" + keep + "\r\n");
}

struct SeenBox {
  std::string title;
  std::string text;
  QWidget* parent = nullptr;
};

// An action for the driver: notes the Qt message box it gets and presses its one button, OK.
test_support::ModalDriver::Action PressOk(std::vector<SeenBox>& seen) {
  return [&seen](QWidget* window) {
    auto* box = qobject_cast<QMessageBox*>(window);
    ASSERT_NE(box, nullptr) << "not a message box: " << window->metaObject()->className();
    seen.push_back({box->windowTitle().toStdString(), box->text().toStdString(), box->parentWidget()});
    ASSERT_EQ(box->buttons().size(), 1);
    box->buttons()[0]->click();
  };
}

// Stands in for the desktop's handler of files: notes what it was asked to open.
class FakeOpener final : public QObject {
  Q_OBJECT

 public:
  FakeOpener() { QDesktopServices::setUrlHandler("file", this, "open"); }
  ~FakeOpener() override { QDesktopServices::unsetUrlHandler("file"); }
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  std::vector<std::filesystem::path> opened;

 public Q_SLOTS:
  void open(const QUrl& url) { opened.emplace_back(url.toLocalFile().toStdString()); }
};

class WindowProgramTest : public ::testing::Test {
 protected:
  WindowProgramTest() { test_support::TestApplication(); }

  int Run(const std::string& arguments, const view::OnShown& on_shown = {}) {
    HostOptions options = tp.options();
    options.arguments = arguments;
    return view::RunProgram(options, true, on_shown);
  }

  test_support::TestPrefix tp;
};

TEST_F(WindowProgramTest, TheUnattendedRunShowsItsBoxesAndTheCopysErrorWindowAsWindows) {
  tp.write("C:\\notes.txt", "notes");
  struct Case {
    const char* keep;
    bool missing_entry_checked;
    int status;
    std::vector<std::string> titles;
  };
  const std::vector<Case> cases = {
      // The keep count's message waits for its OK, and no backup is made.
      {"three", false, exit_status::kRefused, {"Error"}},
      // A checked entry whose file is gone: the shell's error window names it, but the set
      // holds all there is.
      {"3", true, exit_status::kOk, {"Error Copying File or Folder"}},
      // A good run shows nothing.
      {"3", false, exit_status::kOk, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keep) + (c.missing_entry_checked ? " missing" : ""));
    std::string settings = SettingsKeeping(c.keep);
    if (c.missing_entry_checked) settings.replace(settings.find("chkFile 1=False"), 15, "chkFile 1=True");
    tp.write(kProfile, settings);

    std::vector<SeenBox> seen;
    {
      test_support::ModalDriver driver;
      for (std::size_t i = 0; i < c.titles.size(); ++i) driver.then(PressOk(seen));
      EXPECT_EQ(Run("/s"), c.status);
    }
    ASSERT_EQ(seen.size(), c.titles.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].title, c.titles[i]);
      // The window is never shown in this run: the boxes stand alone.
      EXPECT_EQ(seen[i].parent, nullptr);
    }
    if (c.missing_entry_checked) {
      EXPECT_NE(seen[0].text.find("gone.txt"), std::string::npos) << seen[0].text;
    }
    EXPECT_EQ(tp.exists("C:\\Backup\\Backup 1\\CustomFiles\\notes.txt"), c.status != exit_status::kRefused);
  }
}

TEST_F(WindowProgramTest, TheWindowsBoxesAreModalOverItAndTheProgramEndsWhenItIsUnloaded) {
  tp.write(kProfile, SettingsKeeping("3"));
  std::vector<SeenBox> seen;
  view::FrmMainWindow* shown = nullptr;
  test_support::ModalDriver driver;
  driver.then(PressOk(seen));
  const int status = Run("", [&](view::FrmMainWindow& window) {
    shown = &window;
    // Once the program waits for the user: About, then Cancel.
    QTimer::singleShot(0, &window, [&window] {
      window.findChild<QPushButton*>("Command19")->click();
      window.findChild<QPushButton*>("Command10")->click();
    });
  });
  EXPECT_EQ(status, exit_status::kOk);
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, "About");
  EXPECT_EQ(seen[0].parent, shown);
  // Cancel unloaded it: the settings file's path was recorded, and nothing else.
  EXPECT_NE(tp.read(kProfile).find("SettingsFile=C:\\Program Files\\Keldara\\Backup.ini"), std::string::npos);
  EXPECT_FALSE(tp.exists("C:\\Backup"));
}

TEST_F(WindowProgramTest, HelpOpensTheHelpFileOrTheManualWithTheDesktopsHandlerAndSaysWhenNothingOpens) {
  tp.write(kProfile, SettingsKeeping("3"));
  const std::string folder = "C:\\Program Files\\Keldara\\";
  struct Case {
    bool compiled_help;
    bool manual;
    bool handler;  // a program is there to open them
    std::string opened;
  };
  const std::vector<Case> cases = {
      {true, true, true, "Keldara_Help.chm"},
      // No compiled help installed: the manual beside the program.
      {false, true, true, "Keldara_Help.html"},
      // Nothing to open, or nothing that opens it.
      {false, false, true, ""},
      {true, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.compiled_help) + std::to_string(c.manual) + std::to_string(c.handler));
    std::filesystem::remove_all(tp.host_path(folder + "Keldara_Help.chm"));
    std::filesystem::remove_all(tp.host_path(folder + "Keldara_Help.html"));
    if (c.compiled_help) tp.write(folder + "Keldara_Help.chm", "compiled");
    if (c.manual) tp.write(folder + "Keldara_Help.html", "<html></html>");
    // The offscreen platform opens nothing by itself: without the fake, nothing opens.
    std::unique_ptr<FakeOpener> opener = c.handler ? std::make_unique<FakeOpener>() : nullptr;
    std::vector<SeenBox> seen;
    test_support::ModalDriver driver;
    if (c.opened.empty()) driver.then(PressOk(seen));
    Run("", [&](view::FrmMainWindow& window) {
      QTimer::singleShot(0, &window, [&window] {
        window.findChild<QPushButton*>("Command20")->click();
        window.findChild<QPushButton*>("Command10")->click();
      });
    });
    if (c.opened.empty()) {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].title, "Error");
      EXPECT_EQ(seen[0].text, "Error opening the helpfile.");
      if (opener) {
        EXPECT_TRUE(opener->opened.empty());
      }
    } else {
      EXPECT_TRUE(seen.empty());
      // The file itself, by its place on the host.
      EXPECT_EQ(opener->opened, std::vector<std::filesystem::path>{tp.host_path(folder + c.opened)});
    }
  }
}

}  // namespace
}  // namespace keldara

#include "window_program_test.moc"
