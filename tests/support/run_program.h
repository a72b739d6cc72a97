#pragma once
// Runs a built program for a test as a user would from a terminal or a session would at login:
// with an environment of the test's choosing, nothing on standard input, its output kept, an
// optional limit on the size of the files it writes (a full disk, as the program sees it), and
// killed if it outlives its time, so that a test never hangs.

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/host_tree.h"
#include "tests/support/process.h"

namespace keldara::test_support {

struct ProgramOptions {
  // Variables set (a value) or unset (nullopt) on top of the test's own environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  std::optional<rlim_t> file_size_limit;
  std::chrono::seconds timeout{60};
};

// A program started; finish() waits for it.
class ProgramProcess {
 public:
  ProgramProcess(const std::vector<std::string>& argv, const ProgramOptions& options)
      : timeout_(options.timeout),
        out_path_(temporary_file("keldara-run-out-XXXXXX")),
        err_path_(temporary_file("keldara-run-err-XXXXXX")),
        process_(argv, ProcessSetup{.environment = options.environment,
                                    .out = out_path_,
                                    .err = err_path_,
                                    .file_size_limit = options.file_size_limit}) {}
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;
  ~ProgramProcess() {
    if (!finished_) (void)finish();
  }

  ProgramRun finish() {
    ProgramRun run;
    run.status = process_.wait(timeout_);
    finished_ = true;
    run.out = read_host_file(out_path_);
    run.err = read_host_file(err_path_);
    std::error_code ec;
    std::filesystem::remove(out_path_, ec);
    std::filesystem::remove(err_path_, ec);
    return run;
  }

 private:
  // A new empty file of the temporary folder, its name made from `pattern`.
  static std::filesystem::path temporary_file(const char* pattern) {
    std::string path = (std::filesystem::temp_directory_path() / pattern).string();
    const int fd = ::mkstemp(path.data());
    if (fd >= 0) ::close(fd);
    return path;
  }

  std::chrono::seconds timeout_;
  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
  Process process_;
  bool finished_ = false;
};

inline ProgramRun run_program(const std::vector<std::string>& argv, const ProgramOptions& options = {}) {
  return ProgramProcess(argv, options).finish();
}

}  // namespace keldara::test_support
