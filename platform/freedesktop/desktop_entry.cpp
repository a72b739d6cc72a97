/*
 * Builds and writes the desktop entry files a session reads. desktop_exec quotes each word of a
 * command, doubles every "%" and then escapes the whole line with desktop_string.
 * write_desktop_entry puts a finished text in place through a locked temporary file. The prefix
 * helpers normalise paths so that prefix_to_name can compare the host's prefix with the default
 * one and decide whether an Exec line needs the env form. prefix_marker and marked_for give each
 * entry a marker line by which later writes recognise their own files.
 */
#include "platform/freedesktop/desktop_entry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/base/text.h"
#include "platform/copy/temp_file.h"
#include "platform/fs/host.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;

// The marker's value is the prefix passed through desktop_string, so marked_for compares escaped
// text with escaped text.
constexpr std::string_view kPrefixKey = "X-Keldara-Prefix=";

// An XDG base folder variable: used when set to an absolute path, as the XDG rules ask.
std::optional<fs::path> xdg_folder(const char* variable) {
  const char* value = std::getenv(variable);
  if (value != nullptr && *value == '/') return fs::path(value);
  return std::nullopt;
}

fs::path normal_prefix(const fs::path& prefix) {
  std::error_code ec;
  // Each step falls back instead of failing. Without an absolute form the path is used as given,
  // and when weakly_canonical fails it is only normalised lexically, so /a/./b and /a/b still
  // compare equal.
  fs::path absolute = fs::absolute(prefix, ec);
  if (ec) absolute = prefix;
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : canonical;
}

// One argument of an Exec line, quoted when it holds a character the rules reserve.
std::string exec_argument(std::string_view argument) {
  static constexpr std::string_view kReserved = " \t\n\r\"'\\><~|&;$*?#()`";
  // An empty argument is quoted too, as "", so it stays a word; a plain one such as ab goes out
  // unchanged.
  if (!argument.empty() && argument.find_first_of(kReserved) == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  for (char c : argument) {
    // Inside quotes only these four take a backslash: $HOME becomes "\$HOME", while a b becomes "a
    // b".
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

Error not_storable(std::string_view what, std::string_view text) {
  return Error(
      error_number::kInvalidProcedureCall,
      std::string(what) + " holds a character that a desktop entry cannot hold (a control character)",
      std::string(text));
}

}  // namespace

std::string desktop_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case ' ':
        out += i == 0 ? "\\s" : " ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool desktop_storable(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    // Tab, line feed and carriage return pass because desktop_string escapes them; other bytes
    // below 0x20 and DEL fail, and bytes from 0x80 up pass.
    return (b < 0x20 && c != '\t' && c != '\n' && c != '\r') || b == 0x7F;
  });
}

Result<std::string> desktop_exec(const HostCommand& command, const std::optional<fs::path>& prefix) {
  std::vector<std::string> words;
  if (prefix) {
    const std::string name = command.program.filename().string();
    if (name.find('=') != std::string::npos) {
      return Error(
          error_number::kInvalidProcedureCall,
          "the program's file name holds \"=\", so env cannot start it on the prefix " + prefix->string(),
          command.program.string());
    }
    // For /opt/k/keldara on /p this gives env -C /opt/k KELDARA_PREFIX=/p ./keldara.
    words = {"env", "-C", command.program.parent_path().string(), "KELDARA_PREFIX=" + prefix->string(),
             "./" + name};
  } else {
    words = {command.program.string()};
  }
  words.insert(words.end(), command.arguments.begin(), command.arguments.end());

  std::string line;
  for (const std::string& word : words) {
    // Words are checked before quoting, so the error names the first word with a control
    // character.
    if (!desktop_storable(word)) return not_storable("the command line", word);
    if (!line.empty()) line += ' ';
    line += exec_argument(word);
  }
  // "%" opens a field code of the Exec key; a literal one is written twice.
  std::string with_percents;
  for (char c : line) {
    with_percents += c;
    if (c == '%') with_percents += '%';
  }
  // Escaping comes last because a reader undoes the value's escapes before it splits the line, so
  // the backslash of a quoted \$ is written \\$ in the file.
  return desktop_string(with_percents);
}

fs::path entry_prefix(const Host& host) {
  return normal_prefix(host.prefix());
}

std::optional<fs::path> prefix_to_name(const Host& host) {
  const fs::path prefix = entry_prefix(host);
  // Both sides are normalised alike, so a default prefix reached through a link or relative path
  // still needs no env.
  if (prefix == normal_prefix(prefix_without_override())) return std::nullopt;
  return prefix;
}

std::optional<fs::path> home_folder() {
  // $HOME counts only when absolute; otherwise the password entry of the real user ID is used.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return fs::path(home);
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return fs::path(entry->pw_dir);
  }
  return std::nullopt;
}

fs::path prefix_without_override() {
  if (auto data = xdg_folder("XDG_DATA_HOME")) return *data / "keldara";
  if (auto home = home_folder()) return *home / ".local" / "share" / "keldara";
  // With no home at all the path is relative, resolved against the working folder.
  return fs::path(".local") / "share" / "keldara";
}

std::string hash_text(std::string_view text) {
  // These are the 64-bit FNV-1a offset basis and prime. Digits are filled from the last position
  // back, so the most significant digit comes first.
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) out[static_cast<std::size_t>(i)] = hex_digit(hash & 0xF);
  return out;
}

std::optional<std::string> read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives nullopt; an empty file gives an empty string.
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string prefix_marker(const fs::path& prefix) {
  return std::string(kPrefixKey) + desktop_string(prefix.string());
}

bool marked_for(std::string_view text, const fs::path& prefix) {
  const std::string wanted = prefix_marker(prefix);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line feed still gets compared.
    if (end == std::string_view::npos) end = text.size();
    // Whitespace around a line is ignored; the rest must equal the marker exactly.
    if (trim_whitespace(text.substr(start, end - start)) == wanted) return true;
    start = end + 1;
  }
  return false;
}

Status write_desktop_entry(const fs::path& path, std::string_view text) {
  // Through a locked temporary file (temp_file.h): one that a writer killed half-way left in the
  // session's folder is removed by a later write there, never one still being written.
  const std::string folder = path.parent_path().string();
  struct stat folder_stat {};
  // The sweep runs only when the folder can be stat'ed, because its device and inode identify it.
  if (::stat(folder.c_str(), &folder_stat) == 0) {
    sweep_leftovers_once(folder, folder_stat.st_dev, folder_stat.st_ino);
  }
  TemporaryFile temp;
  if (const int err = temp.create_in(folder, 0644); err != 0) return Error::from_errno(err, path.string());
  const int fd = temp.fd();
  // The temporary file goes with `temp` when the write fails.
  const auto fail = [&](int errnum) -> Status { return Error::from_errno(errnum, path.string()); };
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    done += static_cast<std::size_t>(n);
  }
  // fchmod gives 0644 whatever the umask, and fsync puts the content on disk before the rename
  // shows it under path.
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) return fail(errno);
  if (const int err = temp.close_checked(); err != 0) return fail(err);
  if (const int err = temp.rename_to(path.string()); err != 0) return fail(err);
  return Status::success();
}

}  // namespace keldara
