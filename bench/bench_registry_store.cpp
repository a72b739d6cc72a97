// The registry store's speed against its size: one value written and one value read in a store
// of n keys, each time by a store object of its own (as a new process finds the file: read and
// parse it first), and a read by a store that has the file's parse already. Each key holds a
// text, a dword and 96 bytes of binary data, about 440 bytes of file per key, so 100,000 keys
// make a file of about 44 MB. The goals: a write under 1 s and a read under 0.2 s at 100,000
// keys, and time that grows no faster than n log n.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKELDARA_TESTS=OFF
//   cmake --build build-bench --target bench_registry_store
//   build-bench/bench/bench_registry_store --benchmark_repetitions=5 --benchmark_report_aggregates_only
//
// The store lives in a temporary prefix under $TMPDIR; the write's figure includes flushing the
// whole file to that disk.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/registry/registry_store.h"
#include "platform/registry/registry_store_text.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBenchKey = "Software\\Bench";

bench::BenchPrefix& prefix() {
  static bench::BenchPrefix instance("keldara-bench-registry");
  return instance;
}

std::string key_name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Key %06d", i);
  return name;
}

// The file text of a store of `keys` keys, in the syntax and order the store writes.
std::string store_text(int keys) {
  std::string text = "REGEDIT4\n\n";
  text.reserve(static_cast<std::size_t>(keys) * 460);
  char line[160];
  for (int i = 0; i < keys; ++i) {
    text += "[HKEY_LOCAL_MACHINE\\Software\\Bench\\" + key_name(i) + "]\n";
    std::snprintf(line, sizeof line,
                  "\"Path\"=\"C:\\\\Program Files\\\\Bench\\\\Application %06d\\\\program.exe\"\n"
                  "\"Count\"=dword:%08x\n\"Data\"=hex:",
                  i, i);
    text += line;
    std::size_t column = 12;
    for (int b = 0; b < 96; ++b) {
      if (b > 0) {
        text += ',';
        ++column;
        if (column + 3 > 76) {
          text += "\\\n  ";
          column = 2;
        }
      }
      std::snprintf(line, sizeof line, "%02x", (i + b) & 0xFF);
      text += line;
      column += 2;
    }
    text += "\n\n";
  }
  return text;
}

// Puts a store of `keys` keys in place, unless the file holds one already.
void make_store(benchmark::State& state, int keys) {
  static int made = -1;
  const fs::path file = RegistryStore(prefix().host()).file();
  if (made != keys) {
    const std::string text = store_text(keys);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    made = keys;
  }
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
}

std::vector<std::uint8_t> text_data(const std::string& text) {
  std::vector<std::uint8_t> data(text.begin(), text.end());
  data.push_back(0);
  return data;
}

// The store sizes measured: doubling from 2,000 keys, to show the growth, and the goal's 100,000.
void store_sizes(benchmark::internal::Benchmark* benchmark) {
  for (const int keys : {2000, 4000, 8000, 16000, 100000}) benchmark->Arg(keys);
}

// One value written by a store object of its own: the file read and parsed, changed, written
// whole and flushed.
void BM_WriteOneValue(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  make_store(state, keys);
  const std::string key = std::string(kBenchKey) + "\\" + key_name(keys / 2);
  int round = 0;
  for (auto _ : state) {
    RegistryStore store(prefix().host());
    RegKey opened;
    if (store.open_key(reg::kLocalMachine, key, reg::kSetValue, opened) != reg::kSuccess) {
      state.SkipWithError("the key is not there");
      return;
    }
    const RegStatus status =
        store.set_value(opened, "Path", reg::kSz, text_data("C:\\x " + std::to_string(++round)));
    if (status != reg::kSuccess) {
      state.SkipWithError("the write failed");
      return;
    }
  }
}
BENCHMARK(BM_WriteOneValue)->Apply(store_sizes)->Unit(benchmark::kMillisecond);

// One value read by a store object of its own: the file read and parsed.
void BM_ReadOneValue(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  make_store(state, keys);
  const std::string key = std::string(kBenchKey) + "\\" + key_name(keys - 1);
  for (auto _ : state) {
    RegistryStore store(prefix().host());
    RegKey opened;
    std::vector<std::uint8_t> data(256);
    std::uint32_t size = static_cast<std::uint32_t>(data.size());
    if (store.open_key(reg::kLocalMachine, key, reg::kQueryValue, opened) != reg::kSuccess ||
        store.query_value(opened, "Count", nullptr, data, &size) != reg::kSuccess) {
      state.SkipWithError("the value is not there");
      return;
    }
  }
}
BENCHMARK(BM_ReadOneValue)->Apply(store_sizes)->Unit(benchmark::kMillisecond);

// The parse of the text alone, without the file: what every cold call pays for the text.
void BM_ParseText(benchmark::State& state) {
  const auto text = std::make_shared<const TextSource>(store_text(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    StoredTree tree;
    if (!parse_registry_source(text, tree)) {
      state.SkipWithError("the text does not parse");
      return;
    }
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_ParseText)->Arg(100000)->Unit(benchmark::kMillisecond);

// Reads by one store object whose parse of the unchanged file is kept between calls.
void BM_ReadOneValueKeptParse(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  make_store(state, keys);
  RegistryStore store(prefix().host());
  int i = 0;
  for (auto _ : state) {
    RegKey opened;
    std::vector<std::uint8_t> data(256);
    std::uint32_t size = static_cast<std::uint32_t>(data.size());
    const std::string key = std::string(kBenchKey) + "\\" + key_name(i);
    if (store.open_key(reg::kLocalMachine, key, reg::kQueryValue, opened) != reg::kSuccess ||
        store.query_value(opened, "Count", nullptr, data, &size) != reg::kSuccess) {
      state.SkipWithError("the value is not there");
      return;
    }
    i = (i + 7919) % keys;
  }
}
BENCHMARK(BM_ReadOneValueKeptParse)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace keldara

BENCHMARK_MAIN();
