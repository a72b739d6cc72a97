// bench_make_backups DESTINATION FOLDER [KEEP]: one backup run as the Make Backups command
// makes it, through a real Linux host over a throwaway prefix whose drive Z: is the root
// folder: the host folder DESTINATION is the destination, FOLDER the one checked entry of the
// folder list, KEEP the keep count (default 3); no system file and no single file is checked.
// Prints the wall time of MakeBackups, the boxes and error windows it showed and the process's
// peak resident memory. bench_make_backups.sh runs it beside rm -rf, mv and cp -a.
//
// Exit status: 0 when the run was made without any box or error window, 1 otherwise, 2 on bad
// usage or when the prefix cannot be made.

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

#include "backup/backup_run.h"
#include "platform/dialog_port.h"
#include "platform/host.h"
#include "platform/linux_host.h"
#include "settings/ini/ini.h"
#include "ui/form/context.h"
#include "ui/form/frm_main.h"

namespace {

namespace fs = std::filesystem;

// Writes every box and error window to standard error and counts them; never cancels.
class BenchDialogs final : public keldara::DialogPort {
 public:
  keldara::Answer message_box(const keldara::MessageBox& box) override {
    ++boxes;
    std::cerr << box.title << ": " << box.text << "\n";
    return box.default_answer();
  }
  void shell_error(const keldara::ShellError& error) override {
    ++boxes;
    std::cerr << error.text << "\n";
  }
  void progress_begin(const std::string&) override {}
  bool progress_update(const keldara::CopyProgress&) override { return true; }
  void progress_end() override {}
  void set_busy_cursor(bool) override {}

  int boxes = 0;
};

long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

std::string on_drive_z(const fs::path& host_path) {
  std::string text = "Z:";
  for (const auto& part : host_path.relative_path()) text += "\\" + part.string();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: bench_make_backups DESTINATION FOLDER [KEEP]   (host paths)\n";
    return 2;
  }
  std::error_code ec;
  const fs::path destination = fs::absolute(argv[1], ec);
  const fs::path folder = fs::absolute(argv[2], ec);
  const std::string keep = argc == 4 ? argv[3] : "3";

  std::string scratch = (fs::temp_directory_path(ec) / "bench-backup-prefix-XXXXXX").string();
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
      keldara::FrmMain form;
      for (keldara::CheckBox* box : form.system_file_boxes()) box->set_value(0);
      form.txtDestination.set_text(on_drive_z(destination));
      form.txtKeep.set_text(keep);
      form.lstFolders.set_selected(form.lstFolders.add_item(on_drive_z(folder)), true);
      BenchDialogs dialogs;
      keldara::Ini ini(*host.value());
      keldara::Context ctx{*host.value(), form, ini, nullptr, dialogs, {}};

      const auto started = std::chrono::steady_clock::now();
      const bool made = keldara::MakeBackups(ctx, true);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      std::printf("run_seconds=%.3f made=%d boxes=%d peak_rss_kib=%ld\n", seconds, made ? 1 : 0,
                  dialogs.boxes, peak_rss_kib());
      status = made && dialogs.boxes == 0 ? 0 : 1;
    }
  }
  fs::remove_all(scratch, ec);
  return status;
}
