/*
 * Starts a test's child program and watches it until it ends. The constructor builds the
 * environment, the PATH candidates and the argv/envp pointer arrays before fork, so the child only
 * makes system calls. It then tries each candidate with execve, and the parent learns through a
 * close-on-exec pipe whether one ran. wait() reaps the child, with an optional deadline after
 * which it kills it; the destructor kills and reaps whatever is still running. `pid_` going to -1
 * marks the process as reaped, so every later call only reads the saved state.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string_view>
#include <thread>

extern char** environ;

namespace keldara::test_support {
namespace {

// The test's environment with `changes` made, as "NAME=value" texts.
std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) out.emplace_back(*entry);
  for (const auto& change : changes) {
    const std::string& name = change.first;
    // Only an exact name followed by '=' is removed: changing "PATH" leaves "PATHX=1" alone.
    // Removing before adding keeps one entry per name, and a nullopt value just unsets it.
    std::erase_if(out, [&](const std::string& text) {
      return text.size() > name.size() && text.compare(0, name.size(), name) == 0 && text[name.size()] == '=';
    });
    if (change.second) out.push_back(name + "=" + *change.second);
  }
  return out;
}

// Where a shell would look for `program`: itself when it names a path, else each folder of
// PATH in turn (an empty one is the current folder).
std::vector<std::string> candidates(const std::string& program, const std::vector<std::string>& environment) {
  if (program.find('/') != std::string::npos) return {program};
  // Used when the environment has no PATH; a later PATH entry overrides an earlier one.
  std::string_view path = "/bin:/usr/bin";
  for (const std::string& text : environment) {
    if (text.starts_with("PATH=")) path = std::string_view(text).substr(5);
  }
  std::vector<std::string> out;
  // Using `<=` makes a trailing colon yield one more, empty folder. For example, "/a::/b" gives
  // "/a/prog", "prog" and "/b/prog".
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    const std::string_view folder = path.substr(start, end - start);
    out.push_back(folder.empty() ? program : std::string(folder) + "/" + program);
    start = end + 1;
  }
  return out;
}

// The pointers point into `texts`, so they stay valid only while it lives unchanged; the final
// nullptr ends the array as execve needs.
std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

int open_output(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const ProcessSetup& setup)
    : own_group_(setup.own_group) {
  if (argv.empty()) return;
  // Everything the child needs is made here: between fork and exec it may only make system calls.
  const std::vector<std::string> environment = environment_with(setup.environment);
  const std::vector<std::string> programs = candidates(argv[0], environment);
  std::vector<char*> args = pointers_to(argv);
  std::vector<char*> env = pointers_to(environment);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = setup.out ? open_output(*setup.out) : -1;
  // When err names the same file as out, both share one descriptor and one file offset, so their
  // writes interleave in order instead of overwriting each other.
  const int err = !setup.err ? -1 : setup.err == setup.out ? out : open_output(*setup.err);
  // Closed by a successful exec; otherwise the child writes its errno into it.
  int exec_failed[2] = {-1, -1};
  const bool ready =
      in >= 0 && (!setup.out || out >= 0) && (!setup.err || err >= 0) && ::pipe2(exec_failed, O_CLOEXEC) == 0;
  // When setup failed, no fork happens: `pid_` stays -1 and `started_` stays false.
  if (ready) pid_ = ::fork();
  if (pid_ == 0) {
    if (setup.own_group) ::setsid();
    if (setup.file_size_limit) {
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = *setup.file_size_limit;
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::dup2(in, 0);
    if (out >= 0) ::dup2(out, 1);
    if (err >= 0) ::dup2(err, 2);
    // Stays ENOENT when every candidate is missing.
    int why = ENOENT;
    for (const std::string& program : programs) {
      ::execve(program.c_str(), args.data(), env.data());
      // As execvp: a program found but not to be run is what is reported, unless one runs later.
      if (errno != ENOENT && errno != ENOTDIR) why = errno;
    }
    (void)!::write(exec_failed[1], &why, sizeof why);
    ::_exit(127);
  }
  // The parent's write end must be closed here; otherwise the read below would never see
  // end-of-file after a successful exec. The `err == out` check keeps a shared descriptor from
  // being closed twice.
  for (const int fd : {in, out, err == out ? -1 : err, exec_failed[1]}) {
    if (fd >= 0) ::close(fd);
  }
  if (pid_ > 0) {
    int why = 0;
    ssize_t got = 0;
    // A read of 0 bytes means the exec closed the pipe, so the program is running. A read of an
    // errno means the child is exiting with 127, and wait() reaps it.
    while ((got = ::read(exec_failed[0], &why, sizeof why)) < 0 && errno == EINTR) {
    }
    started_ = got == 0;
    if (!started_) wait();
  }
  if (exec_failed[0] >= 0) ::close(exec_failed[0]);
}

Process::~Process() {
  if (pid_ > 0) {
    ::kill(own_group_ ? -pid_ : pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void Process::signal(int number) const {
  if (pid_ > 0) ::kill(own_group_ ? -pid_ : pid_, number);
}

int Process::wait(std::optional<std::chrono::milliseconds> timeout) {
  if (pid_ <= 0) return status_;
  int status = 0;
  pid_t done = 0;
  if (timeout) {
    const auto deadline = std::chrono::steady_clock::now() + *timeout;
    // Polls every 5 ms, since waitpid has no timeout of its own.
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  } else {
    while ((done = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
  }
  // A result of 0 from WNOHANG means the child was still running at the deadline.
  timed_out_ = done == 0;
  if (timed_out_) {
    ::kill(own_group_ ? -pid_ : pid_, SIGKILL);
    done = ::waitpid(pid_, &status, 0);
  } else if (own_group_) {
    // What the group still holds goes with its leader.
    ::kill(-pid_, SIGKILL);
  }
  // A child killed by a signal, a timeout or a failed waitpid all give -1.
  status_ = !timed_out_ && done == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  pid_ = -1;
  return status_;
}

bool Process::wait_until_catching(int number, std::chrono::milliseconds timeout) const {
  const auto caught = [&] {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("SigCgt:")) {
        // SigCgt is a hex mask in which signal n sits at bit n-1; for example, SIGTERM (15) is bit
        // 14.
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return ((mask >> (number - 1)) & 1ULL) != 0;
      }
    }
    return false;
  };
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
    if (caught()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace keldara::test_support
