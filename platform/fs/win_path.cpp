#include "platform/fs/win_path.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <system_error>

#include "platform/base/text.h"
#include "platform/base/windows_path_text.h"
#include "platform/copy/copy_fs.h"

namespace keldara {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxComponent = 255;
constexpr std::size_t kMaxPathText = 32767;

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

char lower_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct FreeText {
  void operator()(char* text) const { std::free(text); }
};

std::optional<fs::path> real_path(const fs::path& path) {
  std::unique_ptr<char, FreeText> real(::realpath(path.c_str(), nullptr));
  if (!real) return std::nullopt;
  return fs::path(real.get());
}

// Whether `name` folds to `folded`. ASCII names, by far the most common, are compared byte by
// byte without building a folded copy; a folder of thousands of entries is scanned for every
// component that is not spelt as stored.
bool folds_to(std::string_view name, const std::string& folded) {
  bool ascii = true;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (!ascii) return fold_case(name) == folded;
  // An ASCII name folds to ASCII of the same length.
  if (name.size() != folded.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (lower_ascii(name[i]) != folded[i]) return false;
  }
  return true;
}

// Folders already known to exist along the way; once one component is missing, nothing after
// it can exist, so its spelling is kept without asking the file system.
enum class Lookup { kFound, kMissing };

struct Match {
  std::string name;
  Lookup lookup = Lookup::kMissing;
  int error = 0;  // an errno that ends the resolution (a loop)
};

// The name of `wanted` inside `folder`: the entry of that exact name, else the one equal to it
// ignoring case, else `wanted` itself.
Match match_component(const std::string& folder, const std::string& wanted) {
  std::string candidate = folder;
  if (candidate.empty() || candidate.back() != '/') candidate += '/';
  candidate += wanted;
  struct stat st;
  if (::lstat(candidate.c_str(), &st) == 0) return {wanted, Lookup::kFound, 0};
  const int err = errno;
  if (err == ELOOP) return {wanted, Lookup::kMissing, ELOOP};
  if (err == ENAMETOOLONG) return {wanted, Lookup::kMissing, ENAMETOOLONG};
  if (err != ENOENT) return {wanted, Lookup::kMissing, 0};

  copying::Dir dir(::opendir(folder.c_str()));
  if (!dir) return {wanted, Lookup::kMissing, errno == ELOOP ? ELOOP : 0};
  const std::string folded = fold_case(wanted);
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!folds_to(name, folded)) continue;
    if (!best || name < *best) best = std::string(name);
  }
  if (best) return {*best, Lookup::kFound, 0};
  return {wanted, Lookup::kMissing, 0};
}

// Splits a host path's text into its components.
std::vector<std::string> host_components(const std::string& text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == '/') ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != '/') ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

// How many components of `root` lead `path`; -1 when root is not a leading part of it.
int leading_match(const std::vector<std::string>& root, const std::vector<std::string>& path) {
  if (root.size() > path.size()) return -1;
  for (std::size_t i = 0; i < root.size(); ++i) {
    if (root[i] != path[i]) return -1;
  }
  return static_cast<int>(root.size());
}

}  // namespace

std::optional<fs::path> DriveMap::drive_root(char letter) const {
  if (lower_ascii(letter) < 'a' || lower_ascii(letter) > 'z') return std::nullopt;
  std::optional<KnownRoot>& known = known_[lower_ascii(letter) - 'a'];
  for (const char form : {lower_ascii(letter), static_cast<char>(lower_ascii(letter) - 32)}) {
    const fs::path link = dosdevices_ / std::string{form, ':'};
    struct stat reached;
    const bool reachable = ::stat(link.c_str(), &reached) == 0;
    if (reachable && known && known->link == link && known->device == reached.st_dev &&
        known->inode == reached.st_ino) {
      struct stat again;
      if (::stat(known->root.c_str(), &again) == 0 && again.st_dev == reached.st_dev &&
          again.st_ino == reached.st_ino) {
        return known->root;
      }
    }
    struct stat st;
    if (::lstat(link.c_str(), &st) != 0) continue;
    if (auto real = real_path(link)) {
      if (reachable) known = KnownRoot{link, *real, reached.st_dev, reached.st_ino};
      return real;
    }
    // A dangling link: its target as written, so paths on it report "not found" later.
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    if (ec) return link;
    return (target.is_absolute() ? target : dosdevices_ / target).lexically_normal();
  }
  return std::nullopt;
}

std::vector<std::pair<char, fs::path>> DriveMap::drives() const {
  // The letters that have a link are read from one listing of dosdevices: looking for all 26
  // letters in both cases costs a hundred calls, and every path shown as a Windows path asks.
  bool listed[26] = {};
  if (copying::Dir dir{::opendir(dosdevices_.c_str())}) {
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name.size() == 2 && name[1] == ':' && is_letter(name[0])) listed[lower_ascii(name[0]) - 'a'] = true;
    }
  } else {
    std::fill(std::begin(listed), std::end(listed), errno != ENOENT);
  }
  std::vector<std::pair<char, fs::path>> out;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    if (!listed[letter - 'a']) continue;
    if (auto root = drive_root(letter)) out.emplace_back(static_cast<char>(letter - 32), std::move(*root));
  }
  return out;
}

Result<fs::path> resolve_windows_path(const DriveMap& drives, std::string_view text) {
  if (text.find('\0') != std::string_view::npos || text.size() > kMaxPathText) return Error::bad_file_name();

  std::string root;
  std::vector<std::string> parts;
  std::size_t pos = 0;
  if (text.size() >= 2 && is_letter(text[0]) && text[1] == ':') {
    auto drive = drives.drive_root(text[0]);
    if (!drive) return Error::path_not_found();
    root = drive->string();
    pos = 2;
  } else if (!text.empty() && is_separator(text[0])) {
    auto drive = drives.drive_root('c');
    if (!drive) return Error::path_not_found();
    root = drive->string();
  } else {
    // Relative to the current folder; its components may be left by ".." like any others.
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return Error::path_not_found();
    root.assign(1, '/');
    parts = host_components(buffer);
  }

  // The components of the text, with "." and ".." applied; ".." stops at the root.
  for (const std::string_view part : PathParts(text.substr(pos))) {
    if (part == ".") continue;
    if (part.size() > kMaxComponent) return Error::bad_file_name();
    if (part == "..") {
      // A relative path may climb out of the current folder up to "/" (its components are
      // in `parts`); a drive path stops at its drive's root.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.emplace_back(part);
  }

  std::size_t length = root.size();
  for (const auto& part : parts) length += part.size() + 1;
  if (length >= PATH_MAX) return Error::bad_file_name();

  std::string current = root;
  bool known = true;  // every folder so far exists
  for (const auto& part : parts) {
    std::string name = part;
    if (known) {
      Match match = match_component(current, part);
      if (match.error == ELOOP) return Error::path_not_found();
      if (match.error == ENAMETOOLONG) return Error::bad_file_name();
      known = match.lookup == Lookup::kFound;
      name = std::move(match.name);
    }
    if (current.back() != '/') current += '/';
    current += name;
  }
  return fs::path(current);
}

Result<std::string> windows_path_of(const DriveMap& drives, const fs::path& host_path) {
  std::error_code ec;
  fs::path given = host_path.is_absolute() ? host_path : fs::absolute(host_path, ec);
  if (ec) return Error::path_not_found();
  given = given.lexically_normal();
  std::vector<std::vector<std::string>> forms{host_components(given.string())};
  const fs::path real = fs::weakly_canonical(given, ec);
  if (!ec) forms.push_back(host_components(real.string()));

  const auto all = drives.drives();
  int best_length = -1;
  char best_letter = 0;
  const std::vector<std::string>* best_form = nullptr;
  for (const auto& [letter, root] : all) {
    const auto root_parts = host_components(root.string());
    for (const auto& form : forms) {
      const int length = leading_match(root_parts, form);
      if (length > best_length) {
        best_length = length;
        best_letter = letter;
        best_form = &form;
      }
    }
  }
  if (best_form == nullptr) return Error::path_not_found();
  std::string out{best_letter, ':', '\\'};
  for (std::size_t i = static_cast<std::size_t>(best_length); i < best_form->size(); ++i) {
    if (i > static_cast<std::size_t>(best_length)) out += '\\';
    out += (*best_form)[i];
  }
  return out;
}

}  // namespace keldara
