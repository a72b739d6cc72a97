#pragma once
// The one way the tests start a program: a child process with the test's environment and the
// changes it asks for, nothing on standard input, its output where the test wants it, an
// optional limit on the size of the files it writes (a full disk, as the program sees it), and
// a wait that kills it once its time is up, so that a test never hangs. run_program.h runs one
// to its end and keeps its output; program_runner.h runs a shell's command line.
//
// Forks that run the test's own code in the child (to be killed at a point of it, or to hold a
// namespace of its own) stay with the test: there is no program to start.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldara::test_support {

// `text` quoted for sh, as one word whatever it holds: inside single quotes, with every '
// written as '\''.
inline std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// How a program is started.
struct ProcessSetup {
  // Variables set (a value) or unset (nullopt) on top of the test's own environment, in order.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment{};
  // Files for standard output and error, made or emptied; nullopt keeps the test's own. The
  // same file for both holds both, in the order they were written.
  std::optional<std::filesystem::path> out{};
  std::optional<std::filesystem::path> err{};
  // The largest file it may write; a write beyond fails with EFBIG instead of a signal.
  std::optional<rlim_t> file_size_limit{};
  // A session and process group of its own, which a kill and the end of the wait take along:
  // for a program whose own children must not outlive it.
  bool own_group = false;
};

struct ProgramRun {
  int status = -1;  // the exit status; -1 when it did not exit (killed, or no process could be made)
  std::string out;
  std::string err;
};

// A program started. Ended (SIGKILL) and waited for at destruction if it is still running.
class Process {
 public:
  // Starts argv[0], looked up in PATH as a shell does (the PATH of `setup.environment` when it
  // sets one). A program that cannot be started gives started() false and the status 127, as a
  // shell gives.
  explicit Process(const std::vector<std::string>& argv, const ProcessSetup& setup = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return started_; }
  pid_t pid() const { return pid_; }

  // Sends the signal `number` while it runs (to its group when it has one of its own).
  void signal(int number) const;
  // Waits for the end, at most `timeout` when one is given, after which it is killed; its exit
  // status, or -1 when it did not exit by itself. Again after the end: the same status.
  int wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // Whether the last wait ran out of time.
  bool timed_out() const { return timed_out_; }

  // Sends the signal `number` and waits for the end.
  int signal_and_wait(int number) {
    signal(number);
    return wait();
  }

  // Waits up to `timeout` for the process (the last one of its exec chain) to catch the signal
  // `number` with a handler of its own; false when it does not, or ended.
  bool wait_until_catching(int number, std::chrono::milliseconds timeout) const;

 private:
  pid_t pid_ = -1;
  bool own_group_ = false;
  bool started_ = false;
  bool timed_out_ = false;
  int status_ = -1;
};

}  // namespace keldara::test_support
