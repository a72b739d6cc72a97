// bench_make_backups DESTINATION FOLDER [KEEP]: one backup run as the Make Backups command
// makes it, through a real Linux host over a throwaway prefix whose drive Z: is the root
// folder: the host folder DESTINATION is the destination, FOLDER the one checked entry of the
// folder list, KEEP the keep count (default 3); no system file and no single file is checked.
// Prints the wall time of MakeBackups, the boxes and error windows it showed and the process's
// peak resident memory. bench_make_backups.sh runs it beside rm -rf, mv and cp -a.
//
// Exit status: 0 when the run was made without any box or error window, 1 otherwise, 2 on bad
// usage or when the prefix cannot be made.

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "backup/backup_run.h"
#include "bench/bench_support.h"
#include "settings/ini/ini.h"
#include "ui/form/context.h"
#include "ui/form/frm_main.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: bench_make_backups DESTINATION FOLDER [KEEP]   (host paths)\n";
    return 2;
  }
  std::error_code ec;
  const fs::path destination = fs::absolute(argv[1], ec);
  const fs::path folder = fs::absolute(argv[2], ec);
  const std::string keep = argc == 4 ? argv[3] : "3";

  std::optional<keldara::bench::BenchPrefix> prefix;
  keldara::FrmMain form;
  try {
    prefix.emplace("bench-backup-prefix",
                   [](keldara::HostOptions& options) { options.system_folder = "C:\\WINDOWS\\SYSTEM"; });
    form.txtDestination.set_text(prefix->windows_path(destination));
    form.lstFolders.set_selected(form.lstFolders.add_item(prefix->windows_path(folder)), true);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 2;
  }
  for (keldara::CheckBox* box : form.system_file_boxes()) box->set_value(0);
  form.txtKeep.set_text(keep);
  keldara::bench::BenchDialogs dialogs;
  keldara::Ini ini(prefix->host());
  keldara::Context ctx{prefix->host(), form, ini, nullptr, dialogs, {}};

  const auto started = std::chrono::steady_clock::now();
  const bool made = keldara::MakeBackups(ctx, true);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const int shown = dialogs.boxes + dialogs.error_windows;
  std::printf("run_seconds=%.3f made=%d boxes=%d peak_rss_kib=%ld\n", seconds, made ? 1 : 0, shown,
              keldara::bench::peak_rss_kib());
  return made && shown == 0 ? 0 : 1;
}
