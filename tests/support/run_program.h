#pragma once
// Runs a built program for a test as a user would from a terminal or a session would at login:
// with an environment of the test's choosing, nothing on standard input, its output kept, an
// optional limit on the size of the files it writes (a full disk, as the program sees it), and
// killed if it outlives its time, so that a test never hangs.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace keldara::test_support {

struct ProgramOptions {
  // Variables set (a value) or unset (nullopt) on top of the test's own environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  std::optional<rlim_t> file_size_limit;
  std::chrono::seconds timeout{60};
};

struct ProgramRun {
  int status = -1;  // the exit status; -1 when it did not exit (killed, or could not start)
  std::string out;
  std::string err;
};

// A program started; finish() waits for it.
class ProgramProcess {
 public:
  ProgramProcess(const std::vector<std::string>& argv, const ProgramOptions& options) : options_(options) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    std::string out = (dir / "keldara-run-out-XXXXXX").string();
    std::string err = (dir / "keldara-run-err-XXXXXX").string();
    const int out_fd = ::mkstemp(out.data());
    const int err_fd = ::mkstemp(err.data());
    out_path_ = out;
    err_path_ = err;
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const auto& [name, value] : options.environment) {
        if (value) {
          ::setenv(name.c_str(), value->c_str(), 1);
        } else {
          ::unsetenv(name.c_str());
        }
      }
      if (options.file_size_limit) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = *options.file_size_limit;
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      const int null_fd = ::open("/dev/null", O_RDONLY);
      ::dup2(null_fd, 0);
      ::dup2(out_fd, 1);
      ::dup2(err_fd, 2);
      std::vector<char*> pointers;
      for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
      pointers.push_back(nullptr);
      ::execvp(pointers[0], pointers.data());
      ::_exit(127);
    }
    ::close(out_fd);
    ::close(err_fd);
  }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;
  ~ProgramProcess() {
    if (pid_ > 0) (void)finish();
  }

  ProgramRun finish() {
    ProgramRun run;
    if (pid_ > 0) {
      const auto deadline = std::chrono::steady_clock::now() + options_.timeout;
      int status = 0;
      pid_t done = 0;
      while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (done == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      } else if (done == pid_ && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
      }
      pid_ = -1;
    }
    run.out = read(out_path_);
    run.err = read(err_path_);
    std::error_code ec;
    std::filesystem::remove(out_path_, ec);
    std::filesystem::remove(err_path_, ec);
    return run;
  }

 private:
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  ProgramOptions options_;
  pid_t pid_ = -1;
  std::string out_path_;
  std::string err_path_;
};

inline ProgramRun run_program(const std::vector<std::string>& argv, const ProgramOptions& options = {}) {
  return ProgramProcess(argv, options).finish();
}

}  // namespace keldara::test_support
