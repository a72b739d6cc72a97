// How long the Restore question takes to find what a restore would change, for a folder of
// 10,000 files (100 subfolders of 100): the details list is worked out between the click and
// the question, so it should take well under 0.2 s. A tenth of the files were edited since the
// backup and a tenth deleted; the set's record gives the saved side, each file's size and time
// the disk's, and no file's data is read.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKELDARA_BENCH=ON -DKELDARA_TESTS=OFF
//   cmake --build build-bench --target bench_restore_details && build-bench/bench/bench_restore_details
//
// The machine and its set live in a temporary prefix under $TMPDIR, removed at exit.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "backup/backup_run.h"
#include "bench/bench_support.h"
#include "platform/dialogs/scripted_dialogs.h"
#include "restore/restore_lists.h"
#include "restore/restore_plan.h"
#include "settings/ini/ini.h"
#include "ui/form/context.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

constexpr int kSubfolders = 100;
constexpr int kFilesEach = 100;
constexpr const char* kFolder = "C:\\Data\\Big";
constexpr const char* kSet = "C:\\Backup\\Backup 1";

struct Window {
  explicit Window(Host& host) : ini(host), ctx{host, form, ini, nullptr, dialogs, {}} {}
  FrmMain form;
  ScriptedDialogs dialogs;
  Ini ini;
  Context ctx;
};

// The folder, backed up once by a backup run, then edited: one prefix for the whole run.
class BenchMachine : public bench::BenchPrefix {
 public:
  BenchMachine()
      : BenchPrefix("keldara-bench", [](HostOptions& options) {
          options.today = Date{2024, 2, 1};
        }) {
    namespace fs = std::filesystem;
    const fs::path folder = host().resolve(kFolder).value();
    for (int sub = 0; sub < kSubfolders; ++sub) {
      const fs::path at = folder / ("Folder " + std::to_string(sub));
      fs::create_directories(at);
      for (int file = 0; file < kFilesEach; ++file) {
        std::ofstream(at / ("file " + std::to_string(file) + ".txt")) << "saved " << file;
      }
    }
    Window window(host());
    for (CheckBox* box : window.form.system_file_boxes()) box->set_value(0);
    window.form.lstFolders.set_selected(window.form.lstFolders.add_item(kFolder), true);
    window.form.txtDestination.set_text("C:\\Backup");
    window.form.txtKeep.set_text("3");
    RunBackup(window.ctx, false);
    for (int sub = 0; sub < kSubfolders; ++sub) {
      const fs::path at = folder / ("Folder " + std::to_string(sub));
      for (int file = 0; file < kFilesEach; file += 10) {
        std::ofstream(at / ("file " + std::to_string(file) + ".txt")) << "edited since the backup";
        fs::last_write_time(at / ("file " + std::to_string(file) + ".txt"),
                            fs::file_time_type::clock::now() + std::chrono::hours(1));
        fs::remove(at / ("file " + std::to_string(file + 1) + ".txt"));
      }
    }
  }
};

BenchMachine& machine() {
  static BenchMachine instance;
  return instance;
}

// From the click to the text of the details: the plan of the checked folder and its list.
void BM_DetailsOfATenThousandFileFolder(benchmark::State& state) {
  Window window(machine().host());
  window.form.txtRestore.set_text(kSet);
  FillRestoreLists(window.ctx);
  window.form.lstRestoreFolders.set_selected(0, true);
  window.form.chkRestoreSysFiles.set_value(0);
  std::string details;
  for (auto _ : state) {
    details = RestoreDetailsText(PlanRestore(window.ctx, kSet));
    benchmark::DoNotOptimize(details);
  }
  if (details.find(
          "1000 files replaced (1000 changed since the backup), 1000 brought back, 8000 unchanged") ==
      std::string::npos) {
    state.SkipWithError(("the details are not the folder's: " + details.substr(0, 300)).c_str());
  }
}
BENCHMARK(BM_DetailsOfATenThousandFileFolder)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace keldara

BENCHMARK_MAIN();
