#pragma once
// Names a user may give an install folder or a prefix, for the tests of the desktop entries:
// every character the Exec rules reserve, those env and the Run list treat specially, line
// breaks, tabs and other scripts. And a stand-in program that records how it was started.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace keldara::test_support {

inline const std::vector<std::string> kAwkwardNames = {
    "=",       "a=b c=d", "\"", "'",  "$",    "$(id)", "`id`", "%",   "%f", "50%x%y", "%%", " ",
    "  two  ", "\n",      "\t", "\r", ";",    "&",     "|",    "<>",  "*?", "#",      "~",  "(",
    ")",       "-s",      "--", "é",  "日本", "!",     "{}",   "[x]", "^",  "@",      ":",  ","};

// A shell script that writes its environment's KELDARA_PREFIX and then its arguments, each
// followed by a zero byte, into the file $KELDARA_TEST_OUT.
inline constexpr char kRecorderScript[] =
    "#!/bin/sh\n"
    "out=$KELDARA_TEST_OUT\n"
    "printf '%s\\0' \"$KELDARA_PREFIX\" \"$@\" > \"$out\"\n";

// Puts the recorder at `path`, executable.
inline void write_recorder(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << kRecorderScript;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// What the recorder wrote: the prefix, then each argument.
inline std::vector<std::string> recorded(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> parts;
  std::string part;
  while (std::getline(in, part, '\0')) parts.push_back(part);
  return parts;
}

}  // namespace keldara::test_support
