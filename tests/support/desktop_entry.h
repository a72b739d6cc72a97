#pragma once
// Reads desktop entries the way a desktop session does, for tests of the autostart entries:
// the string escapes of a value, then the quoting rules of the Exec key, then running it.
// Written apart from the code that writes the entries, so that each checks the other.

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"

namespace keldara::test_support {

// The keys of the [Desktop Entry] group with their raw (still escaped) values.
inline std::map<std::string, std::string> read_desktop_entry(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::map<std::string, std::string> keys;
  std::string line;
  bool in_group = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.front() == '[') {
      in_group = line == "[Desktop Entry]";
      continue;
    }
    const auto equals = line.find('=');
    if (in_group && equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return keys;
}

// The string escapes: \s \n \t \r \\ ; any other backslash stays for the next level.
inline std::string unescape_desktop_string(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[++i];
    switch (next) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        out += '\\';
        out += next;
    }
  }
  return out;
}

// The arguments of an Exec value (already string-unescaped): blanks separate, double quotes
// group with \" \` \$ \\ as escapes inside, "%%" is a percent sign. What the rules call
// invalid makes the result empty, as a session would refuse the entry: a reserved character
// outside quotes, a quote not closed, a backslash before any other character or a bare ` or $
// inside quotes, and any field code.
inline std::vector<std::string> split_exec(const std::string& exec) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::vector<std::string> args;
  std::size_t i = 0;
  while (true) {
    while (i < exec.size() && exec[i] == ' ') ++i;
    if (i >= exec.size()) break;
    std::string arg;
    if (exec[i] == '"') {
      ++i;
      while (i < exec.size() && exec[i] != '"') {
        if (exec[i] == '`' || exec[i] == '$') return {};
        if (exec[i] == '\\') {
          if (i + 1 >= exec.size() || std::string_view("\"`$\\").find(exec[i + 1]) == std::string_view::npos)
            return {};
          ++i;
        }
        arg += exec[i++];
      }
      if (i >= exec.size()) return {};  // no closing quote
      ++i;
      // A quoted argument ends at its closing quote.
      if (i < exec.size() && exec[i] != ' ') return {};
    } else {
      while (i < exec.size() && exec[i] != ' ') {
        if (kReserved.find(exec[i]) != std::string_view::npos) return {};
        arg += exec[i++];
      }
    }
    std::string plain;
    for (std::size_t k = 0; k < arg.size(); ++k) {
      if (arg[k] == '%') {
        if (k + 1 < arg.size() && arg[k + 1] == '%') {
          plain += '%';
          ++k;
          continue;
        }
        return {};
      }
      plain += arg[k];
    }
    args.push_back(plain);
  }
  return args;
}

// Runs argv (looked up in PATH as the session does) with nothing on standard input, as at
// login, and waits; the exit status, or -1.
inline int run_and_wait(const std::vector<std::string>& argv) {
  Process process(argv);
  return process.started() ? process.wait() : -1;
}

}  // namespace keldara::test_support
