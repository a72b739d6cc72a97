#pragma once
// Test doubles shared by the backup tests.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/text.h"
#include "platform/dialogs/dialog_port.h"
#include "platform/fs/host_wrapper.h"

namespace keldara::test_support {

// Records every shell copy and makes chosen ones fail as a call that could not be made
// (out of memory), a given number of times each; the others go to the real host.
class FailingCopyHost : public HostWrapper {
 public:
  using HostWrapper::HostWrapper;

  // The next `times` copies of `source` (exact text) fail.
  void fail_copy_of(const std::string& source, int times = 1) { failures_[source] = times; }

  Status shell_copy(std::string_view source, std::string_view target, DialogPort& dialogs,
                    CopyObserver* observer) override {
    if (fails(source)) return Error::out_of_memory();
    return HostWrapper::shell_copy(source, target, dialogs, observer);
  }
  Status bring_in_line(std::string_view source, std::string_view target, DialogPort& dialogs,
                       const SavedCopyEvidence& evidence, CopyObserver* observer) override {
    if (fails(source)) return Error::out_of_memory();
    return HostWrapper::bring_in_line(source, target, dialogs, evidence, observer);
  }

  std::vector<std::string> sources;  // every source handed to a copy, in order

 private:
  // Records the copy; true when it is one to fail.
  bool fails(std::string_view source) {
    sources.emplace_back(source);
    auto it = failures_.find(std::string(source));
    if (it == failures_.end() || it->second == 0) return false;
    --it->second;
    return true;
  }

  std::map<std::string, int> failures_;
};

// A host on which one folder and everything below it cannot be changed, as a read-only
// destination behaves for a user without the right to write there (tests may run as root, for
// whom permission bits do not hold). A copy into it is shown in the shell's window.
class ReadOnlyFolderHost : public HostWrapper {
 public:
  ReadOnlyFolderHost(Host& target, std::string folder) : HostWrapper(target), folder_(std::move(folder)) {}

  Status make_folder(std::string_view p) override {
    return inside(p) ? Status(Error::permission_denied()) : HostWrapper::make_folder(p);
  }
  Status rename(std::string_view a, std::string_view b) override {
    return inside(a) || inside(b) ? Status(Error::permission_denied()) : HostWrapper::rename(a, b);
  }
  Status delete_tree(std::string_view p) override {
    return inside(p) ? Status(Error::permission_denied()) : HostWrapper::delete_tree(p);
  }
  Status set_attributes(std::string_view p, std::uint32_t a) override {
    return inside(p) ? Status(Error::permission_denied()) : HostWrapper::set_attributes(p, a);
  }
  Status write_file_atomic(std::string_view p, std::string_view c) override {
    return inside(p) ? Status(Error::permission_denied()) : HostWrapper::write_file_atomic(p, c);
  }
  Status write_file_atomic_in_pieces(std::string_view p, const ContentPieces& n) override {
    return inside(p) ? Status(Error::permission_denied()) : HostWrapper::write_file_atomic_in_pieces(p, n);
  }
  Status write_set_file(std::string_view p, const ContentPieces& n) override {
    return inside(p) ? Status(Error::permission_denied()) : HostWrapper::write_set_file(p, n);
  }
  Status shell_copy(std::string_view s, std::string_view t, DialogPort& d, CopyObserver* o) override {
    if (!inside(t)) return HostWrapper::shell_copy(s, t, d, o);
    return denied_copy(t, d);
  }
  Status bring_in_line(std::string_view s, std::string_view t, DialogPort& d, const SavedCopyEvidence& e,
                       CopyObserver* o) override {
    if (!inside(t)) return HostWrapper::bring_in_line(s, t, d, e, o);
    return denied_copy(t, d);
  }
  Status delete_file(std::string_view p) override {
    return inside(p) ? Status(Error::permission_denied()) : HostWrapper::delete_file(p);
  }

 private:
  static Status denied_copy(std::string_view target, DialogPort& d) {
    const Error denied = Error::permission_denied();
    d.shell_error(ShellError{std::string(target), denied.number(), denied.description(), "Cannot copy"});
    return Status::success();
  }
  bool inside(std::string_view path) const {
    return path.size() >= folder_.size() && equal_ignoring_case(path.substr(0, folder_.size()), folder_);
  }
  std::string folder_;
};

// A destination whose room, lock and renames the test decides; everything else goes to the
// real host.
class DestinationHost : public HostWrapper {
 public:
  using HostWrapper::HostWrapper;

  Result<DiskSpace> disk_space(std::string_view folder) const override {
    if (available) return DiskSpace{*available};
    return HostWrapper::disk_space(folder);
  }
  Result<std::unique_ptr<FolderLock>> lock_folder(std::string_view folder,
                                                  std::chrono::milliseconds wait) override {
    waits.push_back(wait);
    if (busy) return std::unique_ptr<FolderLock>();
    return HostWrapper::lock_folder(folder, wait);
  }
  Status rename(std::string_view from, std::string_view to) override {
    if (!fail_rename_of.empty() && equal_ignoring_case(from, fail_rename_of))
      return Error::permission_denied();
    return HostWrapper::rename(from, to);
  }

  std::optional<std::uint64_t> available;  // the disk's room, when set
  bool busy = false;                       // another run holds the lock
  std::string fail_rename_of;              // a rename of this path is denied
  std::vector<std::chrono::milliseconds> waits;
};

}  // namespace keldara::test_support
