#pragma once
// FaultHost: a forwarding host double that fails one file-system call of a run, as a disk
// would fail it or as a kill would stop the process there. Once armed, it counts every call
// that reaches the file system (the system facts - today, the arguments, the folders' names -
// are not counted) and makes call number n fail:
//   - kDiskFull, kDeviceIo, kDenied: the call returns error 61, 57 or 70 as the Linux host
//     maps ENOSPC, EIO and EACCES. A shell copy is made with every file write failing so,
//     which is how the copy meets a full or failing disk.
//   - kCrash: the call does not happen and SimulatedCrash is thrown, at that call and at every
//     call after it, so nothing more reaches the disk while the run unwinds: the disk is left
//     as a kill at that moment leaves it. A shell copy struck so first copies its first file
//     and then stops, as a copy killed half-way does. A copy that brings an old copy in line
//     is struck as a shell copy is, and so is a restore's copy.
// Header-only, over HostWrapper (platform/fs/host_wrapper.h).

#include <cerrno>
#include <filesystem>

#include "platform/copy/shell_copy.h"
#include "platform/fs/host_restore_copy.h"
#include "platform/fs/host_shell_copy.h"
#include "platform/fs/host_wrapper.h"

namespace keldara::test_support {

enum class Fault { kDiskFull, kDeviceIo, kDenied, kCrash };

// Thrown by a simulated crash. Not an std::exception, so only the program's catch (...) blocks
// see it, and whatever they try next meets the crash again.
struct SimulatedCrash {};

class FaultHost : public HostWrapper {
 public:
  using HostWrapper::HostWrapper;

  // From the next call on, call number `n` (counted from 1) fails with `fault`.
  void arm(int n, Fault fault) {
    armed_ = true;
    fail_at_ = n;
    fault_ = fault;
    calls_ = 0;
  }
  // Calls counted since arm().
  int calls() const { return calls_; }
  bool struck() const { return armed_ && calls_ >= fail_at_; }

  Result<std::filesystem::path> resolve(std::string_view p) const override {
    if (strike()) return failure();
    return HostWrapper::resolve(p);
  }
  Result<std::uint32_t> attributes(std::string_view p) const override {
    if (strike()) return failure();
    return HostWrapper::attributes(p);
  }
  Status set_attributes(std::string_view p, std::uint32_t a) override {
    if (strike()) return failure();
    return HostWrapper::set_attributes(p, a);
  }
  Result<std::vector<DirEntry>> list_folder(std::string_view f, ListFilter l) const override {
    if (strike()) return failure();
    return HostWrapper::list_folder(f, l);
  }
  Result<std::vector<DirEntry>> find(std::string_view p, ListFilter l) const override {
    if (strike()) return failure();
    return HostWrapper::find(p, l);
  }
  bool folder_exists(std::string_view p) const override {
    if (strike()) {
      static_cast<void>(failure());
      return false;
    }
    return HostWrapper::folder_exists(p);
  }
  Status make_folder(std::string_view p) override {
    if (strike()) return failure();
    return HostWrapper::make_folder(p);
  }
  Status sync_disk(std::string_view p) override {
    if (strike()) return failure();
    return HostWrapper::sync_disk(p);
  }
  Status rename(std::string_view a, std::string_view b) override {
    if (strike()) return failure();
    return HostWrapper::rename(a, b);
  }
  Status delete_tree(std::string_view p) override {
    if (strike()) return failure();
    return HostWrapper::delete_tree(p);
  }
  Result<bool> link_file(std::string_view a, std::string_view b) override {
    if (strike()) return failure();
    return HostWrapper::link_file(a, b);
  }
  Result<std::string> read_file(std::string_view p) const override {
    if (strike()) return failure();
    return HostWrapper::read_file(p);
  }
  Result<FileStamp> stamp(std::string_view p) const override {
    if (strike()) return failure();
    return HostWrapper::stamp(p);
  }
  Status write_file_atomic(std::string_view p, std::string_view c) override {
    if (strike()) return failure();
    return HostWrapper::write_file_atomic(p, c);
  }
  Status write_file_atomic_in_pieces(std::string_view p, const ContentPieces& n) override {
    if (strike()) return failure();
    return HostWrapper::write_file_atomic_in_pieces(p, n);
  }
  Status write_set_file(std::string_view p, const ContentPieces& n) override {
    if (strike()) return failure();
    return HostWrapper::write_set_file(p, n);
  }
  Status delete_file(std::string_view p) override {
    if (strike()) return failure();
    return HostWrapper::delete_file(p);
  }
  Result<TreeSize> tree_size(std::string_view p) const override {
    if (strike()) return failure();
    return HostWrapper::tree_size(p);
  }
  Result<DiskSpace> disk_space(std::string_view f) const override {
    if (strike()) return failure();
    return HostWrapper::disk_space(f);
  }
  Result<std::unique_ptr<FolderLock>> lock_folder(std::string_view f, std::chrono::milliseconds w) override {
    if (strike()) return failure();
    return HostWrapper::lock_folder(f, w);
  }
  Status shell_copy(std::string_view s, std::string_view t, DialogPort& d, CopyObserver* o) override {
    if (!strike()) return HostWrapper::shell_copy(s, t, d, o);
    ShellCopyOptions options;
    options.observer = o;
    return struck_copy(s, t, d, options);
  }
  Status bring_in_line(std::string_view s, std::string_view t, DialogPort& d, const SavedCopyEvidence& e,
                       CopyObserver* o) override {
    if (!strike()) return HostWrapper::bring_in_line(s, t, d, e, o);
    ShellCopyOptions options;
    options.bring_in_line = &e;
    options.observer = o;
    return struck_copy(s, t, d, options);
  }
  // A restore's copy struck by a crash puts its first file in place and stops there.
  Result<RestoreOutcome> restore_copy(std::string_view s, std::string_view i, std::string_view t,
                                      DialogPort& d, const RestoreOptions& o) override {
    if (!strike()) return HostWrapper::restore_copy(s, i, t, d, o);
    ShellCopyOptions options;
    if (fault_ == Fault::kCrash) {
      int files = 0;
      options.fail_write = [&files](const std::filesystem::path&) { return files++ == 0 ? 0 : ENOSPC; };
      static_cast<void>(keldara::restore_copy(target(), s, i, t, d, o, options));
      return failure();
    }
    options.fail_write = [err = errnum()](const std::filesystem::path&) { return err; };
    return keldara::restore_copy(target(), s, i, t, d, o, options);
  }
  Result<Removal> remove_brought_back(std::string_view t, const ExpectedFile& e) override {
    if (strike()) return failure();
    return HostWrapper::remove_brought_back(t, e);
  }
  Result<TreeSize> size_to_bring_in_line(std::string_view s, std::string_view t, const SavedCopyEvidence& e,
                                         const SavedCopyRecord* r) const override {
    if (strike()) return failure();
    return HostWrapper::size_to_bring_in_line(s, t, e, r);
  }

 private:
  // A copy struck by the fault: every file write fails so, or a crash after the first file.
  Status struck_copy(std::string_view s, std::string_view t, DialogPort& d, ShellCopyOptions options) {
    if (fault_ == Fault::kCrash) {
      int files = 0;
      options.fail_write = [&files](const std::filesystem::path&) { return files++ == 0 ? 0 : ENOSPC; };
      static_cast<void>(keldara::shell_copy(target(), s, t, d, options));
      return failure();
    }
    options.fail_write = [err = errnum()](const std::filesystem::path&) { return err; };
    return keldara::shell_copy(target(), s, t, d, options);
  }

  // Counts a call; true when it is the one to fail. After a crash every call crashes again.
  bool strike() const {
    if (crashed_) throw SimulatedCrash{};
    if (!armed_) return false;
    return ++calls_ == fail_at_;
  }
  // The struck call's error, or the crash.
  Error failure() const {
    if (fault_ == Fault::kCrash) {
      crashed_ = true;
      throw SimulatedCrash{};
    }
    return Error::from_errno(errnum());
  }
  int errnum() const {
    switch (fault_) {
      case Fault::kDiskFull:
        return ENOSPC;
      case Fault::kDeviceIo:
        return EIO;
      case Fault::kDenied:
      case Fault::kCrash:
        break;
    }
    return EACCES;
  }

  bool armed_ = false;
  int fail_at_ = 0;
  Fault fault_ = Fault::kCrash;
  mutable int calls_ = 0;
  mutable bool crashed_ = false;
};

}  // namespace keldara::test_support
