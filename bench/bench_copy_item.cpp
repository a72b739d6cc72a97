// bench_copy_item SOURCE TARGET: copies the host path SOURCE to the host path TARGET with the
// program's shell copy, through a real Linux host over a throwaway prefix whose drive Z: is
// the root folder, just as CopyItem does it. Prints the wall time of the copy, the number of
// error windows and progress updates it would have shown, and the process's peak resident
// memory as /proc reports it. copy_vs_cp.sh runs it beside cp -a.
//
// Exit status: 0 when the copy showed no error window, 1 when it did, 2 on bad usage or when
// the prefix cannot be made.

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

#include "platform/dialog_port.h"
#include "platform/host.h"
#include "platform/linux_host.h"
#include "platform/shell_copy.h"

namespace {

namespace fs = std::filesystem;

// Writes the copy's error windows to standard error and counts the progress updates; never
// cancels.
class BenchDialogs final : public keldara::DialogPort {
 public:
  keldara::Answer message_box(const keldara::MessageBox& box) override { return box.default_answer(); }
  void shell_error(const keldara::ShellError& error) override {
    ++errors;
    std::cerr << error.text << "\n";
  }
  void progress_begin(const std::string&) override {}
  bool progress_update(const keldara::CopyProgress&) override {
    ++updates;
    return true;
  }
  void progress_end() override {}
  void set_busy_cursor(bool) override {}

  int errors = 0;
  int updates = 0;
};

// The peak resident set of this process in KiB (VmHWM), 0 when /proc does not say.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// The Windows path of an absolute host path on drive Z:, which maps the root folder.
std::string on_drive_z(const fs::path& host_path) {
  std::string text = "Z:";
  for (const auto& part : host_path.relative_path()) text += "\\" + part.string();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: bench_copy_item SOURCE TARGET   (host paths; TARGET gets the copy)\n";
    return 2;
  }
  std::error_code ec;
  const fs::path source = fs::absolute(argv[1], ec);
  const fs::path target = fs::absolute(argv[2], ec);

  std::string scratch = (fs::temp_directory_path(ec) / "bench-copy-prefix-XXXXXX").string();
  if (mkdtemp(scratch.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  int status = 2;
  {
    keldara::HostOptions options;
    options.prefix = fs::path(scratch) / "prefix";
    options.system_folder = "C:\\WINDOWS\\SYSTEM";
    auto host = keldara::make_linux_host(options);
    if (!host.ok()) {
      std::cerr << "cannot make the prefix: " << host.error().what() << "\n";
    } else {
      BenchDialogs dialogs;
      const auto started = std::chrono::steady_clock::now();
      const keldara::Status copied =
          host.value()->shell_copy(on_drive_z(source), on_drive_z(target), dialogs);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      if (!copied.ok()) std::cerr << "the copy could not be made: " << copied.error().what() << "\n";
      std::printf("copy_seconds=%.3f error_windows=%d progress_updates=%d peak_rss_kib=%ld\n", seconds,
                  dialogs.errors, dialogs.updates, peak_rss_kib());
      status = copied.ok() && dialogs.errors == 0 ? 0 : 1;
    }
  }
  fs::remove_all(scratch, ec);
  return status;
}
