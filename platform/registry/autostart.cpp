/*
 * Mirrors a list of Run values into per-user autostart desktop entries. sync_autostart_entries
 * turns each value's command line into a host program and arguments with resolve_command_line. It
 * renders each as entry text under a file name built from a hash of the normalized prefix and the
 * encoded value name. It writes only files whose text differs and that carry this prefix's marker
 * line, then deletes this prefix's marked entries that are no longer wanted. Files are replaced
 * through a temporary file and rename, so the entry name holds either the old or the new text.
 */
#include "platform/registry/autostart.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "platform/base/text.h"
#include "platform/fs/host.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEntryPrefix = "keldara-";
constexpr std::string_view kEntrySuffix = ".desktop";
// The marker line that owned_by looks for; its value is the escaped prefix path, so entries
// written for another prefix do not match it.
constexpr std::string_view kPrefixKey = "X-Keldara-Prefix=";
// Longer value names are cut in the file name and told apart by a hash of the whole name.
constexpr std::size_t kMaxEncodedName = 120;

// 64-bit FNV-1a over the bytes, used here to shorten names and tell them apart in file names.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// Always 16 lowercase digits, zero-padded, so the hash part of a file name has a fixed width; 0x2a
// gives 000000000000002a.
std::string hex16(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return out;
}

// HOME is taken only when absolute; otherwise the password database entry for the real user id is
// used, and nullopt comes back when neither gives a folder.
std::optional<fs::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return fs::path(home);
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return fs::path(entry->pw_dir);
  }
  return std::nullopt;
}

// An XDG base folder variable: used when set to an absolute path, as the XDG rules ask.
std::optional<fs::path> xdg_folder(const char* variable) {
  const char* value = std::getenv(variable);
  if (value != nullptr && *value == '/') return fs::path(value);
  return std::nullopt;
}

// Makes two spellings of one prefix compare and hash alike: absolute first (the given path if that
// fails), then weakly_canonical, which resolves the existing part through symlinks; if that fails
// the lexically normal absolute path is used.
fs::path normal_prefix(const fs::path& prefix) {
  std::error_code ec;
  fs::path absolute = fs::absolute(prefix, ec);
  if (ec) absolute = prefix;
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : canonical;
}

// --- Command lines ----------------------------------------------------------------------------

// A drive path ("C:\..."), or a path on the current drive ("\..."), but not a network path.
bool is_absolute_windows_path(std::string_view path) {
  // Drive-letter form such as "C:\x" or "c:/x"; "C:" alone or the drive-relative "C:foo" is not
  // taken as absolute.
  if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) {
    const char letter = path[0];
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  }
  // One leading backslash counts, even "\" alone, while "\\server" fails the second-character
  // check.
  return path.size() >= 1 && path[0] == '\\' && (path.size() < 2 || path[1] != '\\');
}

// The host path of a Windows path that names an existing file the user may run.
std::optional<fs::path> program_at(const Host& host, std::string_view windows_path) {
  // Only an absolute Windows path is looked up, and the host maps it to a host path. The file must
  // be a regular file (stat follows symlinks) that access() reports as executable for the real
  // user.
  if (!is_absolute_windows_path(windows_path)) return std::nullopt;
  auto resolved = host.resolve(windows_path);
  if (!resolved.ok()) return std::nullopt;
  struct stat info {};
  const fs::path& path = resolved.value();
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0) {
    return std::nullopt;
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  // A relative host path is made absolute so Exec and TryExec do not depend on the session's
  // working folder; on error the resolved path is kept.
  return ec ? path : absolute;
}

// True when the blank at `end` lies inside a folder name: the text up to the next "\" after
// it names an existing folder, as "C:\Program Files" does for the blank after "C:\Program".
bool blank_inside_folder_name(const Host& host, std::string_view text, std::size_t end) {
  // Only the next backslash after the blank matters: for "C:\Program Files\App\a.exe" with end
  // after "C:\Program", the text checked is "C:\Program Files".
  const std::size_t separator = text.find('\\', end);
  if (separator == std::string_view::npos) return false;
  return host.folder_exists(text.substr(0, separator));
}

// Looks only at the last path component: "a.exe" has one, ".profile" does not (dot at position 0),
// and neither does "name." (nothing after the dot).
bool has_extension(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < name.size();
}

// A following argument that starts with "/" or "-" lets a path without an extension end at this
// blank, as in "C:\tools\run /quiet".
bool switch_follows(std::string_view text, std::size_t end) {
  const std::string_view rest = trim_whitespace(text.substr(end));
  return !rest.empty() && (rest.front() == '/' || rest.front() == '-');
}

// --- Desktop entries --------------------------------------------------------------------------

// The escapes of a Desktop Entry string value.
std::string escape_string(std::string_view text) {
  // Every backslash is doubled, so a written "\n" cannot be read back as a line break. Only a
  // space at the very start becomes "\s"; inner spaces stay.
  std::string out;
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

// One argument of an Exec line, quoted when it holds a character the rules reserve.
std::string exec_argument(std::string_view argument) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  if (!argument.empty() && argument.find_first_of(kReserved) == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// The file name part for a value name: folded (the registry ignores case), with every byte
// but letters, digits, ".", "_" and "-" written as %XX.
std::string encoded_value_name(std::string_view name) {
  // The nameless value is written "@"; the encoding below cannot give that, since "@" becomes %40.
  if (name.empty()) return "@";
  const std::string folded = fold_case(name);
  std::string out;
  for (char c : folded) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '.' || b == '_' || b == '-') {
      out += c;
    } else {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      out += '%';
      out += kDigits[b >> 4];
      out += kDigits[b & 0xF];
    }
  }
  // A long name is cut to 120 characters, followed by "~" and the hash of the whole folded name,
  // at most 137 characters. An uncut name cannot end this way, since "~" itself is encoded as %7E.
  if (out.size() > kMaxEncodedName) out = out.substr(0, kMaxEncodedName) + "~" + hex16(fnv1a(folded));
  return out;
}

// The form is keldara-<prefix hash>-<encoded name>.desktop. The prefix hash lets several prefixes
// share one autostart folder, and the sweep in sync_autostart_entries selects its own files by it.
std::string entry_file_name(const fs::path& prefix, std::string_view value_name) {
  return std::string(kEntryPrefix) + hex16(fnv1a(prefix.string())) + "-" + encoded_value_name(value_name) +
         std::string(kEntrySuffix);
}

std::string prefix_line(const fs::path& prefix) {
  return std::string(kPrefixKey) + escape_string(prefix.string());
}

// Name falls back to "(Default)" for the nameless value, and Comment keeps the original command
// line. The prefix line must stay in the text, because owned_by relies on it to decide later
// whether the file may be rewritten or removed.
std::string entry_text(const RunValue& value, const HostCommand& command, const fs::path& prefix,
                       const std::optional<fs::path>& prefix_in_exec) {
  std::string out = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  out += "Name=" + escape_string(value.name.empty() ? "(Default)" : value.name) + "\n";
  out += "Comment=" + escape_string("Started at login from the Run list: " + value.command_line) + "\n";
  out += "Exec=" + desktop_exec(command, prefix_in_exec) + "\n";
  // A program removed later makes the session pass the entry over instead of failing.
  out += "TryExec=" + escape_string(command.program.string()) + "\n";
  out += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  out += prefix_line(prefix) + "\n";
  out += "X-Keldara-RunValue=" + escape_string(value.name) + "\n";
  return out;
}

// The entry belongs to this prefix: it carries our key with this prefix.
bool owned_by(std::string_view text, const fs::path& prefix) {
  // Each line is trimmed and compared against the whole prefix line, so a marker for a longer
  // prefix such as ".../keldara2" does not match ".../keldara".
  const std::string wanted = prefix_line(prefix);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (trim_whitespace(text.substr(start, end - start)) == wanted) return true;
    start = end + 1;
  }
  return false;
}

// Gives nullopt when the file cannot be opened, which the caller reads as no file of that name.
std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Status replace_file(const fs::path& path, std::string_view text) {
  // The temporary file sits in the target's folder so rename stays within one file system and
  // replaces the entry in one step; mkostemp fills in the X's and creates the file exclusively.
  std::string temp = (path.parent_path() / ".keldara-entry.XXXXXX").string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Error::from_errno(errno, path.string());
  auto fail = [&](int errnum) -> Status {
    ::close(fd);
    ::unlink(temp.c_str());
    return Error::from_errno(errnum, path.string());
  };
  // write may take only part of the text; the loop resumes after the bytes written and retries on
  // EINTR.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    done += static_cast<std::size_t>(n);
  }
  // mkostemp creates the file with mode 0600, so it is widened to 0644. fsync runs before rename
  // so a crash cannot leave an empty entry under the final name.
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) return fail(errno);
  // A failed close or rename leaves the old entry in place. The temporary file is removed, and
  // errno is saved first because unlink may change it.
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    return Error::from_errno(saved, path.string());
  }
  return Status::success();
}

}  // namespace

// Follows the Windows splitting rules. Blanks separate arguments outside quotes. 2n backslashes
// before a quote give n backslashes and the quote toggles quoting, while 2n+1 give n backslashes
// and a literal quote. Other backslashes are literal, and "" inside quotes gives one quote. So
// a\\\"b yields a\"b, "x y" yields x y, and "" alone yields one empty argument.
std::vector<std::string> split_windows_arguments(std::string_view text) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && is_space_or_tab(text[i])) ++i;
    if (i >= text.size()) break;
    std::string argument;
    bool quoted = false;
    while (i < text.size() && (quoted || !is_space_or_tab(text[i]))) {
      if (text[i] == '\\') {
        std::size_t count = 0;
        while (i < text.size() && text[i] == '\\') ++count, ++i;
        if (i < text.size() && text[i] == '"') {
          argument.append(count / 2, '\\');
          if (count % 2 == 1) {
            argument += '"';
            ++i;
          }
        } else {
          argument.append(count, '\\');
        }
      } else if (text[i] == '"') {
        if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
          argument += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument += text[i++];
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

// A quoted program runs up to the next quote. Otherwise each possible end of the program path is
// tried from the longest to the shortest, and the first one that names a runnable file wins.
std::optional<HostCommand> resolve_command_line(const Host& host, std::string_view command_line) {
  const std::string_view text = trim_whitespace(command_line);
  if (text.empty()) return std::nullopt;
  // A line break or another control character cannot stand in a desktop entry's Exec line
  // the way the platform would pass it on; such a value gets no entry.
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return std::nullopt;
  }
  // "\"C:\Program Files\a.exe\" -x" gives the program C:\Program Files\a.exe and the arguments
  // [-x]; with no closing quote the value gets no entry.
  if (text.front() == '"') {
    const std::size_t close = text.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    auto program = program_at(host, text.substr(1, close - 1));
    if (!program) return std::nullopt;
    return HostCommand{*program, split_windows_arguments(text.substr(close + 1))};
  }
  // The places where the program's path may end: before each run of blanks, and the end.
  std::vector<std::size_t> ends;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (is_space_or_tab(text[i]) && !is_space_or_tab(text[i - 1])) ends.push_back(i);
  }
  ends.push_back(text.size());
  for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
    const std::string_view candidate = text.substr(0, *end);
    // The whole text always goes to program_at; only shorter candidates must pass the two filters
    // below.
    if (*end < text.size()) {
      if (blank_inside_folder_name(host, text, *end)) continue;
      // A shorter candidate needs an extension or a following switch, so "C:\tool\app data" does
      // not stop at "C:\tool\app" just because such a file exists.
      if (!has_extension(candidate) && !switch_follows(text, *end)) continue;
    }
    if (auto program = program_at(host, candidate)) {
      return HostCommand{*program, split_windows_arguments(text.substr(*end))};
    }
  }
  return std::nullopt;
}

// Each argument is quoted for Exec, then "%" is doubled, then the whole line gets the string
// escapes. The order matters because the Exec value is unescaped as a string before it is split
// into arguments. So 50% becomes 50%%, and a quoted a\b is written "a\\\\b" in the file.
std::string desktop_exec(const HostCommand& command, const std::optional<fs::path>& prefix) {
  std::string line;
  auto add = [&](std::string_view argument) {
    if (!line.empty()) line += ' ';
    line += exec_argument(argument);
  };
  // With a non-default prefix, the program runs through env so it sees KELDARA_PREFIX set to that
  // prefix.
  if (prefix) {
    add("env");
    add("KELDARA_PREFIX=" + prefix->string());
  }
  add(command.program.string());
  for (const std::string& argument : command.arguments) add(argument);
  // "%" opens a field code of the Exec key; a literal one is written twice.
  std::string with_percents;
  for (char c : line) {
    with_percents += c;
    if (c == '%') with_percents += '%';
  }
  return escape_string(with_percents);
}

fs::path prefix_without_override() {
  if (auto data = xdg_folder("XDG_DATA_HOME")) return *data / "keldara";
  if (auto home = home_folder()) return *home / ".local" / "share" / "keldara";
  // A relative fallback, used only when neither XDG_DATA_HOME nor a home folder is found.
  return fs::path(".local") / "share" / "keldara";
}

std::optional<fs::path> autostart_folder_from_environment() {
  if (auto config = xdg_folder("XDG_CONFIG_HOME")) return *config / "autostart";
  if (auto home = home_folder()) return *home / ".config" / "autostart";
  // There is no relative fallback here: without a home folder there is no autostart folder.
  return std::nullopt;
}

Status sync_autostart_entries(const Host& host, const fs::path& folder, const std::vector<RunValue>& values) {
  const fs::path prefix = normal_prefix(host.prefix());
  std::optional<fs::path> prefix_in_exec;
  // KELDARA_PREFIX goes into Exec only when the prefix differs from the one the program picks by
  // itself. Both sides are normalized so equal paths written differently compare equal.
  if (prefix != normal_prefix(prefix_without_override())) prefix_in_exec = prefix;

  // Keyed by file name, so two values whose names fold and encode alike leave only the later
  // value's entry.
  std::map<std::string, std::string> wanted;
  for (const RunValue& value : values) {
    if (auto command = resolve_command_line(host, value.command_line)) {
      wanted[entry_file_name(prefix, value.name)] = entry_text(value, *command, prefix, prefix_in_exec);
    }
  }

  // result keeps only the first failure, and the remaining files are still processed.
  Status result;
  auto note = [&](Status status) {
    if (result.ok() && !status.ok()) result = std::move(status);
  };
  std::error_code ec;
  // The folder is created only when something is to be written, so an empty list does not create
  // it.
  if (!wanted.empty()) {
    fs::create_directories(folder, ec);
    if (ec) return Error::from_errno(ec.value(), folder.string());
  }
  for (const auto& [name, text] : wanted) {
    const fs::path path = folder / name;
    const std::optional<std::string> existing = read_text(path);
    if (existing && *existing == text) continue;
    // A file of that name that is not ours stays as it is.
    if (existing && !owned_by(*existing, prefix)) continue;
    // A name that exists but could not be read, such as a dangling symlink, is left alone as well.
    if (!existing && fs::exists(fs::symlink_status(path, ec))) continue;
    note(replace_file(path, text));
  }

  // Sweep: files with this prefix hash and the .desktop suffix that are no longer wanted are
  // removed when they are regular files and still carry this prefix's marker.
  const std::string own_start = std::string(kEntryPrefix) + hex16(fnv1a(prefix.string())) + "-";
  // A listing error sets ec and ends the loop without adding to the result.
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(own_start) || !name.ends_with(kEntrySuffix) || wanted.contains(name)) continue;
    // is_regular_file follows symlinks, so a symlink to a regular file is also excluded through
    // is_symlink.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    const std::optional<std::string> text = read_text(it->path());
    if (!text || !owned_by(*text, prefix)) continue;
    std::error_code remove_error;
    fs::remove(it->path(), remove_error);
    if (remove_error) note(Error::from_errno(remove_error.value(), it->path().string()));
  }
  return result;
}

}  // namespace keldara
