#include "platform/fs/host_restore_copy.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fs/host.h"
#include "platform/fs/wine_prefix.h"

namespace keldara {
namespace {

// A Host's drives as the restore's copy sees them.
class HostDrives final : public RestoreDrives {
 public:
  explicit HostDrives(const Host& host) : host_(host) {}

  Result<std::filesystem::path> resolve(std::string_view windows_path) const override {
    return host_.resolve(windows_path);
  }

  // On the drive_c of a Wine prefix, the links Wine makes from C:\users\<user>\<folder> into
  // the owner's home folder are the prefix's own layout (wine_prefix.h): the restore follows
  // them, and every other link that leaves the drive is still refused.
  std::optional<WayOut> way_out_of(const std::string& root_path) const override {
    auto folders = wine_user_folders(host_.prefix());
    std::error_code ec;
    if (!folders || std::filesystem::canonical(root_path, ec) != folders->drive_c) return std::nullopt;
    WayOut way;
    way.to = folders->home.string();
    way.allowed = [folders = *folders](const std::vector<std::string>& components, std::string_view text) {
      return is_wine_user_folder_link(folders, components, text);
    };
    return way;
  }

 private:
  const Host& host_;
};

}  // namespace

Result<RestoreOutcome> restore_copy(const Host& host, std::string_view set, std::string_view item,
                                    std::string_view target, DialogPort& dialogs,
                                    const RestoreOptions& options, const ShellCopyOptions& copy_options) {
  return restore_copy(HostDrives(host), set, item, target, dialogs, options, copy_options);
}

Result<Removal> remove_brought_back(const Host& host, std::string_view target, const ExpectedFile& expected) {
  return remove_brought_back(HostDrives(host), target, expected);
}

}  // namespace keldara
