// Saving and loading the settings with long lists: SaveSettings and LoadSettings into a fresh
// window, with n entries in each of the two lists. The time should grow linearly with n (at
// most 4.5 times per fourfold growth) and 16,000 entries each should take under a second.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKELDARA_TESTS=OFF
//   cmake --build build-bench --target bench_settings && build-bench/bench/bench_settings

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "bench/bench_support.h"
#include "platform/dialogs/scripted_dialogs.h"
#include "platform/fs/host_wrapper.h"
#include "settings/ini/ini.h"
#include "settings/settings_file.h"
#include "ui/form/context.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;

void fill(CheckList& list, const char* stem, int entries) {
  for (int i = 0; i < entries; ++i) {
    char path[96];
    std::snprintf(path, sizeof path, "C:\\Documents\\%s %06d\\report of the year.doc", stem, i);
    list.add_item(path);
    if (i % 3 == 0) list.set_selected(list.list_count() - 1, true);
  }
}

struct Bench {
  explicit Bench(int entries) {
    fs::create_directories(prefix.options().program_path->parent_path());
    ctx.CurrentSettingsFile = ApplicationProfile(ctx);
    fill(form.lstFiles, "file", entries);
    fill(form.lstFolders, "folder", entries);
  }
  // Loads into a fresh window, as the next start does; false when the lists did not come back.
  bool load(int entries) {
    FrmMain loaded;
    Context next{prefix.host(), loaded, ini, nullptr, dialogs, ctx.CurrentSettingsFile};
    LoadSettings(next);
    benchmark::DoNotOptimize(loaded.lstFiles.entries().data());
    return loaded.lstFiles.list_count() == entries && loaded.lstFolders.list_count() == entries;
  }

  // The program in its own folder of the prefix, where the settings file lives.
  bench::BenchPrefix prefix{"keldara-bench", [](HostOptions& options) {
                              options.system_folder = "C:\\WINDOWS\\SYSTEM";
                              options.program_path =
                                  options.prefix / "drive_c" / "Program Files" / "Keldara" / "keldara";
                              options.today = Date{2024, 2, 1};
                            }};
  ScriptedDialogs dialogs;
  Ini ini{prefix.host()};
  FrmMain form;
  Context ctx{prefix.host(), form, ini, nullptr, dialogs, {}};
};

// n entries in each list for n = 1000, 4000 and 16,000, fitted to linear growth.
void list_lengths(benchmark::internal::Benchmark* registered) {
  registered->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

// The whole round trip, the load straight after the save (as "Save settings" followed by
// "Load settings from file" does it).
void BM_SaveThenLoadSettings(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  Bench bench(entries);
  for (auto _ : state) {
    SaveSettings(bench.ctx);
    if (!bench.load(entries)) {
      state.SkipWithError("the lists did not come back whole");
      break;
    }
  }
  state.SetComplexityN(entries);
}
BENCHMARK(BM_SaveThenLoadSettings)->Apply(list_lengths);

void BM_SaveSettings(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  Bench bench(entries);
  for (auto _ : state) {
    SaveSettings(bench.ctx);
    // Each save changes the file, as a real save after an edit does.
    state.PauseTiming();
    bench.form.Left += 1;
    state.ResumeTiming();
  }
  state.SetComplexityN(entries);
}
BENCHMARK(BM_SaveSettings)->Apply(list_lengths);

// The load at the next start: the file was written some time before.
void BM_LoadSettingsAtTheNextStart(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  Bench bench(entries);
  SaveSettings(bench.ctx);
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  for (auto _ : state) {
    if (!bench.load(entries)) {
      state.SkipWithError("the lists did not come back whole");
      break;
    }
  }
  state.SetComplexityN(entries);
}
BENCHMARK(BM_LoadSettingsAtTheNextStart)->Apply(list_lengths);

// The same load with the host's answers about the unchanged file remembered, which takes the
// INI component's per-call look at the disk out of the figure: what is left is the cost of
// the settings procedures themselves (keys, sorted inserts, marks) and of the parse lookups.
class RememberingHost : public HostWrapper {
 public:
  using HostWrapper::HostWrapper;
  Result<FileStamp> stamp(std::string_view path) const override {
    auto found = stamps_.find(std::string(path));
    if (found == stamps_.end()) found = stamps_.emplace(std::string(path), HostWrapper::stamp(path)).first;
    return found->second;
  }

 private:
  mutable std::map<std::string, Result<FileStamp>> stamps_;
};

void BM_LoadSettingsWithoutDiskChecks(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  Bench bench(entries);
  SaveSettings(bench.ctx);
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  RememberingHost host(bench.prefix.host());
  Ini ini(host);
  for (auto _ : state) {
    FrmMain loaded;
    Context next{host, loaded, ini, nullptr, bench.dialogs, bench.ctx.CurrentSettingsFile};
    LoadSettings(next);
    if (loaded.lstFiles.list_count() != entries) {
      state.SkipWithError("the lists did not come back whole");
      break;
    }
  }
  state.SetComplexityN(entries);
}
BENCHMARK(BM_LoadSettingsWithoutDiskChecks)->Apply(list_lengths);

// The worst a hand-edited file can ask of a load: a Count at the top of the 16-bit range with
// nothing stored, which adds one empty entry per index.
void BM_LoadCountWithNothingStored(benchmark::State& state) {
  Bench bench(0);
  bench.ini.SetKeyString(bench.ctx.CurrentSettingsFile, "Files", "Count", "32767");
  bench.ini.SetKeyString(bench.ctx.CurrentSettingsFile, "Folders", "Count", "32767");
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  for (auto _ : state) {
    if (!bench.load(32768)) {
      state.SkipWithError("the lists are not as long as the counts say");
      break;
    }
  }
}
BENCHMARK(BM_LoadCountWithNothingStored)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace keldara

BENCHMARK_MAIN();
