// What one keystroke in the restore box costs in the real window, for a set of 10,000 saved
// files and 1,000 saved folders: the key goes into txtRestore, its change lists the set
// (FillRestoreLists) and the window shows the lists, painted. Run on the offscreen platform:
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKELDARA_TESTS=OFF
//   cmake --build build-bench --target bench_window_keystroke
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_window_keystroke
//
// The set lives in a temporary prefix under $TMPDIR, removed at exit.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/bench_support.h"
#include "platform/dialogs/scripted_dialogs.h"
#include "restore/restore_lists.h"
#include "settings/ini/ini.h"
#include "ui/form/context.h"
#include "ui/form/frm_main.h"
#include "ui/window/main_window.h"
#include "ui/window/tab_control.h"

namespace keldara {
namespace {

constexpr int kFiles = 10'000;
constexpr int kFolders = 1'000;
constexpr char kSet[] = "C:\\Backup\\Backup 1";

class BenchSet : public bench::BenchPrefix {
 public:
  BenchSet() { bench::write_large_set(host(), kSet, kFiles, kFolders); }
};

// The window on its Restore page, the box holding the set's path but its last character.
struct Window {
  Window() : ini(set.host()), ctx{set.host(), form, ini, nullptr, dialogs, {}} {
    ConnectRestoreLists(ctx);
    window = std::make_unique<view::FrmMainWindow>(ctx);
    window->findChild<view::TabControl*>("SSTab1")->set_Tab(3);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) throw std::runtime_error("the window did not show");
    box = window->findChild<QLineEdit*>("txtRestore");
    box->setFocus();
  }
  // Back to the path without its last character and empty lists, painted.
  void Reset(const std::string& text) {
    form.txtRestore.set_text(text);
    form.lstRestoreFiles.clear();
    form.lstRestoreFolders.clear();
    box->setCursorPosition(static_cast<int>(text.size()));
    QApplication::processEvents();
  }
  void Type(char key) {
    QTest::keyClick(box, key);
    QApplication::processEvents();  // the lists repainted
  }

  BenchSet set;
  FrmMain form;
  ScriptedDialogs dialogs;
  Ini ini;
  Context ctx;
  std::unique_ptr<view::FrmMainWindow> window;
  QLineEdit* box = nullptr;
};

Window& window() {
  static Window instance;
  return instance;
}

// The last character of the set's path: the lists fill with the whole set.
void BM_KeystrokeThatNamesTheSet(benchmark::State& state) {
  Window& w = window();
  const std::string partial = std::string(kSet).substr(0, sizeof kSet - 2);
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset(partial);
    state.ResumeTiming();
    w.Type(kSet[sizeof kSet - 2]);
  }
  if (w.window->findChild<QListView*>("lstRestoreFiles")->model()->rowCount() != kFiles) {
    state.SkipWithError("the list does not show the set");
  }
}
BENCHMARK(BM_KeystrokeThatNamesTheSet)->Unit(benchmark::kMillisecond)->UseRealTime();

// A character on the way to the set: nothing to list.
void BM_KeystrokeOnTheWay(benchmark::State& state) {
  Window& w = window();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset("C:\\Backup\\Backu");
    state.ResumeTiming();
    w.Type('p');
  }
}
BENCHMARK(BM_KeystrokeOnTheWay)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace keldara

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
