/*
 * Each override passes its arguments unchanged to target_ and returns target_'s answer, and the
 * wrapper keeps no state of its own. A test double derives from it and overrides the calls it
 * cares about, so every other listed call keeps the wrapped host's behaviour. An override only
 * sees calls that come in through the wrapper: when the target calls itself, as LinuxHost does
 * from attributes to resolve or by passing *this to the shell copy and the restore, the double is
 * bypassed.
 */
#pragma once
// HostWrapper forwards every call to another Host, so a test double overrides only the calls
// it wants to fail or to watch.

#include "platform/fs/host.h"

namespace keldara {

// Not final, since subclassing it is its purpose; any listed call a subclass leaves alone reaches
// the target as given.
class HostWrapper : public Host {
 public:
  // Only a reference is kept, so the wrapped Host must outlive the wrapper and is never owned or
  // freed by it.
  explicit HostWrapper(Host& target) : target_(target) {}
  // Gives a subclass the wrapped Host to call through after its own check or count; the reference
  // is non-const even on a const wrapper.
  Host& target() const { return target_; }

  Result<std::filesystem::path> resolve(std::string_view p) const override { return target_.resolve(p); }
  Result<std::string> windows_path(const std::filesystem::path& p) const override {
    return target_.windows_path(p);
  }
  Result<std::uint32_t> attributes(std::string_view p) const override { return target_.attributes(p); }
  Status set_attributes(std::string_view p, std::uint32_t a) override { return target_.set_attributes(p, a); }
  Result<std::vector<DirEntry>> list_folder(std::string_view f, ListFilter l) const override {
    return target_.list_folder(f, l);
  }
  Result<std::vector<DirEntry>> find(std::string_view p, ListFilter l) const override {
    return target_.find(p, l);
  }
  bool folder_exists(std::string_view p) const override { return target_.folder_exists(p); }
  Status make_folder(std::string_view p) override { return target_.make_folder(p); }
  Status rename(std::string_view a, std::string_view b) override { return target_.rename(a, b); }
  Status delete_tree(std::string_view p) override { return target_.delete_tree(p); }
  Result<bool> link_file(std::string_view a, std::string_view b) override { return target_.link_file(a, b); }
  Result<std::string> read_file(std::string_view p) const override { return target_.read_file(p); }
  Result<FileStamp> stamp(std::string_view p) const override { return target_.stamp(p); }
  Result<std::vector<std::pair<std::string, FileStamp>>> file_stamps(std::string_view f) const override {
    return target_.file_stamps(f);
  }
  Status write_file_atomic(std::string_view p, std::string_view c) override {
    return target_.write_file_atomic(p, c);
  }
  Status write_file_atomic_in_pieces(std::string_view p, const ContentPieces& n) override {
    return target_.write_file_atomic_in_pieces(p, n);
  }
  Status write_set_file(std::string_view p, const ContentPieces& n) override {
    return target_.write_set_file(p, n);
  }
  Result<std::string> read_own_state(std::string_view n) const override { return target_.read_own_state(n); }
  Status write_own_state(std::string_view n, std::string_view t) override {
    return target_.write_own_state(n, t);
  }
  Status delete_file(std::string_view p) override { return target_.delete_file(p); }
  Status sync_disk(std::string_view p) override { return target_.sync_disk(p); }
  Result<TreeSize> tree_size(std::string_view p) const override { return target_.tree_size(p); }
  Result<DiskSpace> disk_space(std::string_view f) const override { return target_.disk_space(f); }
  // The lock the target makes is handed to the caller untouched, so releasing it is the same as
  // releasing the target's lock.
  Result<std::unique_ptr<FolderLock>> lock_folder(std::string_view f, std::chrono::milliseconds w) override {
    return target_.lock_folder(f, w);
  }
  // The observer pointer goes on exactly as given, null included.
  Status shell_copy(std::string_view s, std::string_view t, DialogPort& d, CopyObserver* o) override {
    return target_.shell_copy(s, t, d, o);
  }
  Status bring_in_line(std::string_view s, std::string_view t, DialogPort& d, const SavedCopyEvidence& e,
                       CopyObserver* o) override {
    return target_.bring_in_line(s, t, d, e, o);
  }
  Result<TreeSize> size_to_bring_in_line(std::string_view s, std::string_view t, const SavedCopyEvidence& e,
                                         const SavedCopyRecord* r) const override {
    return target_.size_to_bring_in_line(s, t, e, r);
  }
  // The leave-out folder is stored in the target, so copies_leave_out reads back a value set
  // through the wrapper or the target alike.
  void set_copies_leave_out(std::string folder) override { target_.set_copies_leave_out(std::move(folder)); }
  std::string copies_leave_out() const override { return target_.copies_leave_out(); }
  Result<Removal> remove_brought_back(std::string_view t, const ExpectedFile& e) override {
    return target_.remove_brought_back(t, e);
  }
  // No copy options are passed here, so the target's restore_copy uses its own defaults.
  Result<RestoreOutcome> restore_copy(std::string_view s, std::string_view i, std::string_view t,
                                      DialogPort& d, const RestoreOptions& o) override {
    return target_.restore_copy(s, i, t, d, o);
  }
  Status read_tree(std::string_view f, TreeReading& r) const override { return target_.read_tree(f, r); }
  std::string system_folder() const override { return target_.system_folder(); }
  std::string application_folder() const override { return target_.application_folder(); }
  Date today() const override { return target_.today(); }
  std::int64_t clock_ns() const override { return target_.clock_ns(); }
  std::string arguments() const override { return target_.arguments(); }
  // Date, clock and prefix all come from the target, so a double that fixes today() changes only
  // calls made through the wrapper.
  std::filesystem::path prefix() const override { return target_.prefix(); }

 private:
  // A reference member makes the wrapper non-assignable, and copies of it share one target.
  Host& target_;
};

}  // namespace keldara
