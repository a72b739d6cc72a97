// The INI component's speed: reads from a large file that has not changed (the parse must be
// reused), a cold read (read and parse), and many writes with and without a batch.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKELDARA_BENCH=ON -DKELDARA_TESTS=OFF
//   cmake --build build-bench --target bench_ini && build-bench/bench/bench_ini
//
// Files live in a temporary prefix under $TMPDIR; write figures depend on how fast that disk
// flushes, since every file write is flushed before it returns.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/bench_support.h"
#include "settings/ini/ini.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;

constexpr int kKeys = 10'000;

// One prefix for the whole run, removed at exit, with the folder the files go in.
class IniPrefix : public bench::BenchPrefix {
 public:
  IniPrefix() : BenchPrefix("keldara-bench", [](HostOptions& options) { options.today = Date{2024, 2, 1}; }) {
    if (!host().make_folder("C:\\Bench").ok()) throw std::runtime_error("cannot make C:\\Bench");
  }
};

IniPrefix& prefix() {
  static IniPrefix instance;
  return instance;
}

std::string key_name(int i) {
  return "File " + std::to_string(i);
}

// A settings file with kKeys keys: a list section as the program writes it, plus a few others.
void write_large_file(std::string_view path) {
  // Made anew, so that the file is really written again (a write that changes nothing is
  // skipped) and its times are those of now.
  std::error_code ec;
  fs::remove(prefix().host().resolve(path).value(), ec);
  Ini ini(prefix().host());
  Ini::Batch batch(ini);
  ini.SetKeyString(path, "System", "Msdos", "1");
  for (int i = 0; i < kKeys; ++i) {
    ini.SetKeyString(path, "Files", key_name(i),
                     "C:\\Documents\\Project " + std::to_string(i) + "\\report.doc");
  }
  ini.SetKeyString(path, "Startup", "Destination", "C:\\Backup");
}

// Fails the benchmark when the large file is not there to read.
bool large_file_ready(benchmark::State& state, std::string_view path) {
  if (Ini(prefix().host()).GetKeyStr(path, "Files", key_name(kKeys - 1)).empty()) {
    state.SkipWithError("the large file was not written");
    return false;
  }
  return true;
}

// Reads keys from all over the large file through one component, the way a load of the lists
// asks for them one by one.
void read_spread_keys(benchmark::State& state, std::string_view path) {
  if (!large_file_ready(state, path)) return;
  Ini ini(prefix().host());
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ini.GetKeyStr(path, "Files", key_name(i)));
    i = (i + 7919) % kKeys;
  }
}

void BM_GetKeyStrUnchangedFile(benchmark::State& state) {
  constexpr std::string_view kPath = "C:\\Bench\\settled.ini";
  static bool written = false;
  if (!written) {
    write_large_file(kPath);
    // A file changed within the last few seconds is compared byte for byte on every read; a
    // file that has sat untouched for longer is trusted by its stamp alone. Wait that out once.
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    written = true;
  }
  read_spread_keys(state, kPath);
}
BENCHMARK(BM_GetKeyStrUnchangedFile)->Unit(benchmark::kMicrosecond);

// The host's share of a read: the stamp of the file (the path resolved through the drive
// link, each folder looked up, then the file's status), which every read asks for.
void BM_HostStampAlone(benchmark::State& state) {
  constexpr std::string_view kPath = "C:\\Bench\\settled.ini";
  for (auto _ : state) benchmark::DoNotOptimize(prefix().host().stamp(kPath));
}
BENCHMARK(BM_HostStampAlone)->Unit(benchmark::kMicrosecond);

void BM_GetKeyStrRecentlyChangedFile(benchmark::State& state) {
  constexpr std::string_view kPath = "C:\\Bench\\recent.ini";
  write_large_file(kPath);  // fresh for every run, so all of it falls in the compare window
  read_spread_keys(state, kPath);
}
BENCHMARK(BM_GetKeyStrRecentlyChangedFile)->Unit(benchmark::kMicrosecond);

void BM_GetKeyStrColdParse(benchmark::State& state) {
  constexpr std::string_view kPath = "C:\\Bench\\cold.ini";
  write_large_file(kPath);
  if (!large_file_ready(state, kPath)) return;
  for (auto _ : state) {
    Ini ini(prefix().host());  // a new component has no parse: read and parse the whole file
    benchmark::DoNotOptimize(ini.GetKeyStr(kPath, "Startup", "Destination"));
  }
}
BENCHMARK(BM_GetKeyStrColdParse)->Unit(benchmark::kMillisecond);

// Writes state.range(0) keys into a file made anew for each iteration, inside one batch or
// each write on its own.
void write_keys(benchmark::State& state, std::string_view path, bool batched) {
  const int writes = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove(prefix().host().resolve(path).value(), ec);
    state.ResumeTiming();
    Ini ini(prefix().host());
    std::optional<Ini::Batch> batch;
    if (batched) batch.emplace(ini);
    for (int i = 0; i < writes; ++i)
      ini.SetKeyString(path, "Files", key_name(i), "C:\\Documents\\report.doc");
  }
  state.SetItemsProcessed(state.iterations() * writes);
}

void BM_SetKeyStringBatched(benchmark::State& state) {
  write_keys(state, "C:\\Bench\\batched.ini", true);
}
BENCHMARK(BM_SetKeyStringBatched)->Arg(300)->Arg(kKeys)->Unit(benchmark::kMillisecond);

void BM_SetKeyStringUnbatched(benchmark::State& state) {
  write_keys(state, "C:\\Bench\\unbatched.ini", false);
}
BENCHMARK(BM_SetKeyStringUnbatched)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace keldara

BENCHMARK_MAIN();
