// keldara-window-pictures: pictures of the main window's four pages, for the README.
//
//   keldara-window-pictures PROGRAM OUTDIR [RESTORE-FROM]
//
// Loads the window as the installed PROGRAM in the prefix of $KELDARA_PREFIX would (its
// application folder, its settings), types RESTORE-FROM into the restore box when given, and
// writes OUTDIR/window-source.png, -destination, -options and -restore. Run it on the
// offscreen platform (scripts/screenshots does); nothing is saved and no box is shown.

#include <QApplication>
#include <QDir>
#include <QTest>
#include <iostream>
#include <memory>

#include "restore/restore_lists.h"
#include "settings/settings_file.h"
#include "start/program.h"
#include "ui/window/main_window.h"
#include "ui/window/tab_control.h"

int main(int argc, char** argv) {
  using namespace keldara;
  if (argc < 3) {
    std::cerr << "usage: keldara-window-pictures PROGRAM OUTDIR [RESTORE-FROM]\n";
    return 64;
  }
  HostOptions options = host_options_from_environment(1, argv);
  options.program_path = argv[1];
  const QString out = QString::fromLocal8Bit(argv[2]);
  const std::string restore_from = argc > 3 ? argv[3] : "";
  int qt_argc = 1;
  QApplication app(qt_argc, argv);

  const std::unique_ptr<Program> program = OpenProgram("keldara-window-pictures", options, std::cerr);
  if (!program) return 1;
  ConnectRestoreLists(program->ctx);
  Form_Load(program->ctx);
  view::FrmMainWindow window(program->ctx);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  if (!restore_from.empty()) {
    auto* box = window.findChild<QWidget*>("txtRestore");
    QTest::keyClicks(box, QString::fromStdString(restore_from));
  }

  auto* tabs = window.findChild<view::TabControl*>("SSTab1");
  const char* names[] = {"source", "destination", "options", "restore"};
  QDir().mkpath(out);
  for (int page = 0; page < tabs->Tabs(); ++page) {
    tabs->set_Tab(page);
    QApplication::processEvents();
    const QString file = out + "/window-" + names[page] + ".png";
    if (!window.grab().save(file)) {
      std::cerr << "keldara-window-pictures: cannot write " << file.toStdString() << "\n";
      return 1;
    }
    std::cout << file.toStdString() << "\n";
  }
  return 0;
}
