// bench_copy_item SOURCE TARGET: copies the host path SOURCE to the host path TARGET with the
// program's shell copy, through a real Linux host over a throwaway prefix whose drive Z: is
// the root folder, just as CopyItem does it. Prints the wall time of the copy, the number of
// error windows and progress updates it would have shown, and the process's peak resident
// memory as /proc reports it. copy_vs_cp.sh runs it beside cp -a.
//
// Exit status: 0 when the copy showed no error window, 1 when it did, 2 on bad usage or when
// the prefix cannot be made.

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "bench/bench_support.h"
#include "platform/copy/shell_copy.h"
#include "platform/fs/host.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 3) {
    std::cerr << "usage: bench_copy_item SOURCE TARGET   (host paths; TARGET gets the copy)\n";
    return 2;
  }
  std::error_code ec;
  const fs::path source = fs::absolute(argv[1], ec);
  const fs::path target = fs::absolute(argv[2], ec);

  std::optional<keldara::bench::BenchPrefix> prefix;
  std::string from;
  std::string to;
  try {
    prefix.emplace("bench-copy-prefix",
                   [](keldara::HostOptions& options) { options.system_folder = "C:\\WINDOWS\\SYSTEM"; });
    from = prefix->windows_path(source);
    to = prefix->windows_path(target);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 2;
  }
  keldara::bench::BenchDialogs dialogs;
  const auto started = std::chrono::steady_clock::now();
  const keldara::Status copied = prefix->host().shell_copy(from, to, dialogs);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!copied.ok()) std::cerr << "the copy could not be made: " << copied.error().what() << "\n";
  std::printf("copy_seconds=%.3f error_windows=%d progress_updates=%d peak_rss_kib=%ld\n", seconds,
              dialogs.error_windows, dialogs.progress_updates, keldara::bench::peak_rss_kib());
  return copied.ok() && dialogs.error_windows == 0 ? 0 : 1;
}
