// How long one fill of the restore lists takes for a large set: 10,000 saved files and 1,000
// saved folders, each with its origin in the index files. The fill runs on every character
// typed into the restore box, so one call should stay well under 100 ms.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKELDARA_BENCH=ON -DKELDARA_TESTS=OFF
//   cmake --build build-bench --target bench_restore_lists && build-bench/bench/bench_restore_lists
//
// The set lives in a temporary prefix under $TMPDIR, removed at exit.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "platform/dialogs/scripted_dialogs.h"
#include "restore/restore_lists.h"
#include "settings/ini/ini.h"
#include "ui/form/context.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

constexpr int kFiles = 10'000;
constexpr int kFolders = 1'000;
constexpr const char* kSet = "C:\\Backup\\Backup 1";

// One prefix and one set for the whole run, removed at exit.
class BenchSet : public bench::BenchPrefix {
 public:
  BenchSet() : BenchPrefix("keldara-bench", [](HostOptions& options) { options.today = Date{2024, 2, 1}; }) {
    bench::write_large_set(host(), kSet, kFiles, kFolders);
  }
};

BenchSet& bench_set() {
  static BenchSet instance;
  return instance;
}

struct Window {
  Window() : ini(bench_set().host()), ctx{bench_set().host(), form, ini, nullptr, dialogs, {}} {}
  FrmMain form;
  ScriptedDialogs dialogs;
  Ini ini;
  Context ctx;
};

// The set chosen once, with the lists empty before: what the user sees when the last
// character of the set's path is typed.
void BM_FillOnce(benchmark::State& state) {
  Window window;
  window.form.txtRestore.set_text(kSet);
  FillRestoreLists(window.ctx);  // the index files' first parse, as the box's earlier characters do
  for (auto _ : state) {
    state.PauseTiming();
    window.form.lstRestoreFiles.clear();
    window.form.lstRestoreFolders.clear();
    state.ResumeTiming();
    FillRestoreLists(window.ctx);
  }
  if (window.form.lstRestoreFiles.list_count() != kFiles ||
      window.form.lstRestoreFolders.list_count() != kFolders) {
    state.SkipWithError("the lists do not hold the set");
  }
}
BENCHMARK(BM_FillOnce)->Unit(benchmark::kMillisecond);

// The same set chosen again: its entries go in among the ones already listed.
void BM_FillOverTheSameSet(benchmark::State& state) {
  Window window;
  window.form.txtRestore.set_text(kSet);
  for (auto _ : state) {
    state.PauseTiming();
    window.form.lstRestoreFiles.clear();
    window.form.lstRestoreFolders.clear();
    FillRestoreLists(window.ctx);
    state.ResumeTiming();
    FillRestoreLists(window.ctx);
  }
  if (window.form.lstRestoreFiles.list_count() != 2 * kFiles)
    state.SkipWithError("the lists do not hold the set twice");
}
BENCHMARK(BM_FillOverTheSameSet)->Unit(benchmark::kMillisecond);

// A partial path on the way to the set: nothing to list.
void BM_FillPartialPath(benchmark::State& state) {
  Window window;
  window.form.txtRestore.set_text("C:\\Backup\\Backup ");
  for (auto _ : state) FillRestoreLists(window.ctx);
}
BENCHMARK(BM_FillPartialPath)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace keldara

BENCHMARK_MAIN();
