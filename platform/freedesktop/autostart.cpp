#include "platform/freedesktop/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <system_error>

#include "platform/base/text.h"
#include "platform/fs/host.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEntryPrefix = "keldara-";
constexpr std::string_view kEntrySuffix = ".desktop";
// Longer value names are cut in the file name and told apart by a hash of the whole name.
constexpr std::size_t kMaxEncodedName = 120;

// An XDG base folder variable: used when set to an absolute path, as the XDG rules ask.
std::optional<fs::path> xdg_folder(const char* variable) {
  const char* value = std::getenv(variable);
  if (value != nullptr && *value == '/') return fs::path(value);
  return std::nullopt;
}

// --- Command lines ----------------------------------------------------------------------------

// A drive path ("C:\..."), or a path on the current drive ("\..."), but not a network path.
bool is_absolute_windows_path(std::string_view path) {
  if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) {
    const char letter = path[0];
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  }
  return path.size() >= 1 && path[0] == '\\' && (path.size() < 2 || path[1] != '\\');
}

// The host path of a Windows path that names an existing file the user may run.
std::optional<fs::path> program_at(const Host& host, std::string_view windows_path) {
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
  return ec ? path : absolute;
}

// True when the blank at `end` lies inside a folder name: the text up to the next "\" after
// it names an existing folder, as "C:\Program Files" does for the blank after "C:\Program".
bool blank_inside_folder_name(const Host& host, std::string_view text, std::size_t end) {
  const std::size_t separator = text.find('\\', end);
  if (separator == std::string_view::npos) return false;
  return host.folder_exists(text.substr(0, separator));
}

bool has_extension(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < name.size();
}

bool switch_follows(std::string_view text, std::size_t end) {
  const std::string_view rest = trim_whitespace(text.substr(end));
  return !rest.empty() && (rest.front() == '/' || rest.front() == '-');
}

// --- Desktop entries --------------------------------------------------------------------------

// The file name part for a value name: folded (the registry ignores case), with every byte
// but letters, digits, ".", "_" and "-" written as %XX.
std::string encoded_value_name(std::string_view name) {
  if (name.empty()) return "@";
  const std::string folded = fold_case(name);
  std::string out;
  for (char c : folded) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '.' || b == '_' || b == '-') {
      out += c;
    } else {
      out += '%';
      out += hex_digit(b >> 4, true);
      out += hex_digit(b, true);
    }
  }
  if (out.size() > kMaxEncodedName) out = out.substr(0, kMaxEncodedName) + "~" + hash_text(folded);
  return out;
}

std::string entry_file_name(const fs::path& prefix, std::string_view value_name) {
  return std::string(kEntryPrefix) + hash_text(prefix.string()) + "-" + encoded_value_name(value_name) +
         std::string(kEntrySuffix);
}

// What a sync writes for one value: the entry's file name and text.
struct PlannedEntry {
  std::string name;
  std::string text;
};

// The entry of `value`, or why it gets none.
Result<PlannedEntry> plan_entry(const Host& host, const RunValue& value) {
  Result<HostCommand> command = login_command(host, value.command_line);
  if (!command.ok()) return command.error();
  const fs::path prefix = entry_prefix(host);
  Result<std::string> exec = desktop_exec(command.value(), prefix_to_name(host));
  if (!exec.ok()) return exec.error();
  if (!desktop_storable(value.name)) {
    return Error(error_number::kInvalidProcedureCall, "the value's name holds a control character",
                 value.name);
  }
  std::string out = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  out += "Name=" + desktop_string(value.name.empty() ? "(Default)" : value.name) + "\n";
  out += "Comment=" + desktop_string("Started at login from the Run list: " + value.command_line) + "\n";
  out += "Exec=" + exec.value() + "\n";
  // A program removed later makes the session pass the entry over instead of failing.
  out += "TryExec=" + desktop_string(command.value().program.string()) + "\n";
  out += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  out += prefix_marker(prefix) + "\n";
  out += "X-Keldara-RunValue=" + desktop_string(value.name) + "\n";
  return PlannedEntry{entry_file_name(prefix, value.name), std::move(out)};
}

}  // namespace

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

Result<HostCommand> login_command(const Host& host, std::string_view command_line) {
  const std::string_view text = trim_whitespace(command_line);
  auto none = [&](std::string reason) {
    return Error(error_number::kInvalidProcedureCall, std::move(reason), std::string(command_line));
  };
  if (text.empty()) return none("the command line is empty");
  // Line breaks and tabs can stand in an entry, escaped; other control characters cannot.
  if (!desktop_storable(text)) return none("the command line holds a control character");
  auto missing = [&](std::string_view path) {
    return Error(
        error_number::kFileNotFound,
        "the command line names no program that exists: " + std::string(path) +
            (is_absolute_windows_path(path) ? "" : " is not a full Windows path (a drive and a folder)"),
        std::string(command_line));
  };
  if (text.front() == '"') {
    const std::size_t close = text.find('"', 1);
    if (close == std::string_view::npos) return none("the quoted program path has no closing quote");
    const std::string_view path = text.substr(1, close - 1);
    auto program = program_at(host, path);
    if (!program) return missing(path);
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
    if (*end < text.size()) {
      if (blank_inside_folder_name(host, text, *end)) continue;
      if (!has_extension(candidate) && !switch_follows(text, *end)) continue;
    }
    if (auto program = program_at(host, candidate)) {
      return HostCommand{*program, split_windows_arguments(text.substr(*end))};
    }
  }
  // Name the path the reader most likely meant: up to the last switch-like argument.
  std::size_t guess = text.size();
  for (const std::size_t end : ends) {
    if (end < text.size() && switch_follows(text, end)) {
      guess = end;
      break;
    }
  }
  return missing(text.substr(0, guess));
}

std::optional<fs::path> autostart_folder_from_environment() {
  if (auto config = xdg_folder("XDG_CONFIG_HOME")) return *config / "autostart";
  if (auto home = home_folder()) return *home / ".config" / "autostart";
  return std::nullopt;
}

Status sync_autostart_entries(const Host& host, const fs::path& folder, const std::vector<RunValue>& values) {
  const fs::path prefix = entry_prefix(host);
  std::map<std::string, std::string> wanted;
  for (const RunValue& value : values) {
    // A value that names no program gets no entry; login_entry() (run_key_sync.h) says why.
    if (auto planned = plan_entry(host, value); planned.ok()) {
      wanted[planned.value().name] = std::move(planned.value().text);
    }
  }

  Status result;
  auto note = [&](Status status) {
    if (result.ok() && !status.ok()) result = std::move(status);
  };
  std::error_code ec;
  if (!wanted.empty()) {
    fs::create_directories(folder, ec);
    if (ec) return Error::from_errno(ec.value(), folder.string());
  }
  for (const auto& [name, text] : wanted) {
    const fs::path path = folder / name;
    const std::optional<std::string> existing = read_text_file(path);
    if (existing && *existing == text) continue;
    // A file of that name that is not ours stays as it is.
    if (existing && !marked_for(*existing, prefix)) continue;
    if (!existing && fs::exists(fs::symlink_status(path, ec))) continue;
    note(write_desktop_entry(path, text));
  }

  const std::string own_start = std::string(kEntryPrefix) + hash_text(prefix.string()) + "-";
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(own_start) || !name.ends_with(kEntrySuffix) || wanted.contains(name)) continue;
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    const std::optional<std::string> text = read_text_file(it->path());
    if (!text || !marked_for(*text, prefix)) continue;
    std::error_code remove_error;
    fs::remove(it->path(), remove_error);
    if (remove_error) note(Error::from_errno(remove_error.value(), it->path().string()));
  }
  return result;
}

Result<fs::path> autostart_entry_file(const Host& host, const fs::path& folder, const RunValue& value) {
  Result<PlannedEntry> planned = plan_entry(host, value);
  if (!planned.ok()) return planned.error();
  const fs::path path = folder / planned.value().name;
  const std::optional<std::string> text = read_text_file(path);
  if (!text) return Error(error_number::kFileNotFound, "the login entry was not written", path.string());
  if (*text != planned.value().text) {
    return Error(error_number::kFileAlreadyExists,
                 marked_for(*text, entry_prefix(host))
                     ? "the login entry is not up to date"
                     : "a file that is not this program's entry is in its place",
                 path.string());
  }
  return path;
}

}  // namespace keldara
