/*
 * Builds a throwaway host prefix in a fresh temporary folder and takes it down again. The
 * constructor fills HostOptions with the default system folder, program path and date, lets the
 * caller's hook change them, and only then makes the host. Every Windows path the helpers take
 * goes through that host's resolve. The destructor drops the host before it restores write bits
 * and deletes the tree.
 */
#include "tests/support/test_prefix.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace keldara::test_support {

// The default hook changes nothing, so the defaults set below stand.
TestPrefix::TestPrefix() : TestPrefix([](HostOptions&) {}) {}

TestPrefix::TestPrefix(const std::function<void(HostOptions&)>& configure) {
  std::string pattern = (fs::temp_directory_path() / "keldara-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root = pattern;
  prefix = root / "prefix";
  // Where the prefix's own c: link (../drive_c) points, so C: is this folder without re-pointing.
  drive_c = prefix / "drive_c";
  options_.prefix = prefix;
  options_.system_folder = "C:\\WINDOWS\\SYSTEM";
  options_.program_path = drive_c / "Program Files" / "Keldara" / "keldara";
  options_.today = Date{2024, 2, 1};
  // The hook runs after the defaults and before make_linux_host, so its changes reach the host;
  // root, prefix and drive_c are already set and do not follow a changed options_.prefix.
  configure(options_);
  auto made = make_linux_host(options_);
  if (!made.ok()) throw std::runtime_error(std::string("make_linux_host: ") + made.error().what());
  host_ = std::move(made).value();
  fs::create_directories(drive_c / "Program Files" / "Keldara");
}

TestPrefix::~TestPrefix() {
  // The host is released before its folders are removed.
  host_.reset();
  // Read-only folders would stop the removal; give every entry its write bit back first.
  std::error_code ec;
  // An iteration error ends the loop early; remove_all below still runs and also reports only
  // through ec.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // fs::permissions follows links, so a link is skipped to leave its target, possibly outside
    // root, untouched.
    if (!it->is_symlink()) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root, ec);
}

fs::path TestPrefix::host_path(std::string_view windows_path) const {
  auto resolved = host_->resolve(windows_path);
  if (!resolved.ok()) {
    ADD_FAILURE() << "cannot resolve " << windows_path << ": " << resolved.error().what();
    // The failure is recorded but the test goes on, so write and read then act on an empty path.
    return {};
  }
  return resolved.value();
}

void TestPrefix::write(std::string_view windows_path, std::string_view contents) {
  const fs::path path = host_path(windows_path);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string TestPrefix::read(std::string_view windows_path) const {
  std::ifstream in(host_path(windows_path), std::ios::binary);
  std::ostringstream text;
  // A missing file leaves nothing to stream, and the result is the empty string.
  text << in.rdbuf();
  return text.str();
}

bool TestPrefix::exists(std::string_view windows_path) const {
  auto resolved = host_->resolve(windows_path);
  std::error_code ec;
  // symlink_status, so a dangling link still counts as existing.
  return resolved.ok() && fs::exists(fs::symlink_status(resolved.value(), ec));
}

void TestPrefix::map_drive(char letter, const fs::path& target) {
  fs::create_directories(target);
  const fs::path link = prefix / "dosdevices" / (std::string(1, letter) + ":");
  std::error_code ec;
  // Whatever holds the name is removed first, because create_directory_symlink fails when the name
  // is taken; a failed removal is ignored here.
  fs::remove(link, ec);
  fs::create_directory_symlink(target, link);
}

}  // namespace keldara::test_support
