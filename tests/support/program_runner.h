#pragma once
// Runs a built program as a shell starts it, against a test prefix, with nothing on standard
// input and its output kept in files of the test's own folder: for the tests of the built
// program, which look only at what it leaves.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/host_tree.h"  // read_host_file
#include "tests/support/process.h"

namespace keldara::test_support {

// The command line that starts `program` with `arguments` on the prefix `prefix`, without a
// display (so its boxes go to the console) and without a system folder from the test's own
// environment.
inline std::string program_command(const std::filesystem::path& prefix, const std::filesystem::path& program,
                                   const std::string& arguments) {
  return "env -u KELDARA_SYSTEMDIR -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM KELDARA_PREFIX=" +
         shell_quoted(prefix.string()) + " " + shell_quoted(program.string()) + " " + arguments;
}

// The same as an argument list, for a program started beside the test (process.h), with
// `environment` (NAME=value words for env) added to what it sets.
inline std::vector<std::string> program_argv(const std::filesystem::path& prefix,
                                             const std::filesystem::path& program,
                                             const std::vector<std::string>& arguments,
                                             const std::vector<std::string>& environment = {}) {
  std::vector<std::string> argv = {"env",
                                   "-u",
                                   "KELDARA_SYSTEMDIR",
                                   "-u",
                                   "DISPLAY",
                                   "-u",
                                   "WAYLAND_DISPLAY",
                                   "-u",
                                   "QT_QPA_PLATFORM",
                                   "KELDARA_PREFIX=" + prefix.string()};
  argv.insert(argv.end(), environment.begin(), environment.end());
  argv.push_back(program.string());
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

// Runs `command` through sh with standard input from /dev/null, keeping its output in
// `folder`/stdout.txt and stderr.txt.
inline ProgramRun run_command(const std::string& command, const std::filesystem::path& folder) {
  const std::filesystem::path out = folder / "stdout.txt";
  const std::filesystem::path err = folder / "stderr.txt";
  Process shell({"/bin/sh", "-c", command}, ProcessSetup{.out = out, .err = err});
  const int status = shell.wait();
  return {status, read_host_file(out), read_host_file(err)};
}

}  // namespace keldara::test_support
