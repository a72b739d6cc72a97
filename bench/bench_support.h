#pragma once
// What the benchmark programs share: a throwaway prefix over a real Linux host, a dialog port
// that stands in for a user who never cancels, and the process's peak resident memory.
// Header-only, since every bench_*.cpp is a program of its own.

#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/dialogs/dialog_port.h"
#include "platform/fs/host.h"
#include "platform/fs/linux_host.h"

namespace keldara::bench {

// A prefix in a fresh folder under $TMPDIR, removed with everything in it at the end. Throws
// std::runtime_error, with the text to show, when the folder or the prefix cannot be made.
class BenchPrefix {
 public:
  // `stem` names the temporary folder; `configure` may change the options (whose prefix is
  // already set) before the host is made.
  explicit BenchPrefix(std::string_view stem = "keldara-bench",
                       const std::function<void(HostOptions&)>& configure = {}) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    root_ = pattern;
    options_.prefix = root_ / "prefix";
    if (configure) configure(options_);
    auto made = make_linux_host(options_);
    if (!made.ok()) {
      remove_root();
      throw std::runtime_error(std::string("cannot make the prefix: ") + made.error().what());
    }
    host_ = std::move(made).value();
  }
  ~BenchPrefix() {
    host_.reset();
    remove_root();
  }
  BenchPrefix(const BenchPrefix&) = delete;
  BenchPrefix& operator=(const BenchPrefix&) = delete;

  Host& host() { return *host_; }
  const HostOptions& options() const { return options_; }

  // The Windows path the program would be given for a host path (drive Z: holds the whole
  // host). Throws when no drive holds it.
  std::string windows_path(const std::filesystem::path& host_path) const {
    auto mapped = host_->windows_path(host_path);
    if (!mapped.ok()) {
      throw std::runtime_error("no drive holds " + host_path.string() + ": " + mapped.error().what());
    }
    return std::move(mapped).value();
  }

 private:
  void remove_root() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path root_;
  HostOptions options_;
  std::unique_ptr<Host> host_;
};

// Answers every box with its default button and never cancels a copy; writes each box and
// error window to standard error, so that a run that should have shown none says what it
// showed, and counts them.
class BenchDialogs final : public DialogPort {
 public:
  Answer message_box(const MessageBox& box) override {
    ++boxes;
    std::cerr << box.title << ": " << box.text << "\n";
    return box.default_answer();
  }
  void shell_error(const ShellError& error) override {
    ++error_windows;
    std::cerr << error.text << "\n";
  }
  void progress_begin(const std::string&) override {}
  bool progress_update(const CopyProgress&) override {
    ++progress_updates;
    return true;
  }
  void progress_end() override {}
  void set_busy_cursor(bool) override {}

  int boxes = 0;
  int error_windows = 0;
  int progress_updates = 0;
};

// Writes a backup set at the Windows path `set` as large sets are: `files` saved files and
// `folders` saved folders, each with its origin in the index files, names as users give them
// (mixed case, blanks, letters beyond ASCII). Returns once the index files have settled: a
// file changed within the last moments may change again without its times moving, so the INI
// component reads such a file anew on every lookup, which no set a user comes back to does.
inline void write_large_set(Host& host, const std::string& set_path, int files, int folders) {
  namespace fs = std::filesystem;
  const auto file_name = [](int i) {
    return "Report " + std::to_string(i * 7919 % 100'003) + " Übersicht.doc";
  };
  const auto folder_name = [](int i) { return "Project Folder " + std::to_string(i * 104'729 % 1'000'003); };
  const fs::path set = host.resolve(set_path).value();
  const fs::path files_folder = set / "CustomFiles";
  const fs::path folders_folder = set / "CustomFolders";
  fs::create_directories(files_folder);
  fs::create_directories(folders_folder);
  {
    std::ofstream index(files_folder / "info.ini", std::ios::binary);
    index << "[Files]\r\n";
    for (int i = 0; i < files; ++i) {
      std::ofstream(files_folder / file_name(i), std::ios::binary) << "saved";
      index << file_name(i) << "=C:\\Documents\\Client " << i % 97 << "\\" << file_name(i) << "\r\n";
    }
    index << "Count=" << files - 1 << "\r\n";
  }
  {
    std::ofstream index(folders_folder / "info.ini", std::ios::binary);
    index << "[Folders]\r\n";
    for (int i = 0; i < folders; ++i) {
      fs::create_directories(folders_folder / folder_name(i));
      index << folder_name(i) << "=D:\\Work\\" << folder_name(i) << "\r\n";
    }
    index << "Count=" << folders - 1 << "\r\n";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
}

// The peak resident set of this process in KiB (VmHWM), 0 when /proc does not say.
inline long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

}  // namespace keldara::bench
