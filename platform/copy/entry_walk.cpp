#include "platform/copy/entry_walk.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/base/error.h"
#include "platform/copy/tree_copier.h"

namespace keldara::copying {

FolderId id_of(const struct stat& st) {
  return {st.st_dev, st.st_ino};
}

bool contains(const std::vector<FolderId>& folders, const struct stat& st) {
  return std::find(folders.begin(), folders.end(), id_of(st)) != folders.end();
}

EntryWalk::EntryWalk(DialogPort& dialogs, const ShellCopyOptions& options)
    : dialogs_(dialogs),
      mover_(options.data_ways),
      meter_(dialogs, options.progress_title, options.progress_delay, options.progress_interval),
      copy_options_(options) {}

void EntryWalk::report(int number, std::string_view reason, bool stops) {
  show_copy_error(dialogs_, item_text(), number, reason, stops);
}

void EntryWalk::report_errno(int error) {
  report(Error::number_for_errno(error), error == ELOOP ? std::string_view(kReasonLoop) : std::string_view());
}

EntryWalk::Flow EntryWalk::target_failed(int error) {
  // Cancel was the user's own choice and needs no window.
  if (error == ECANCELED) return Flow::kStop;
  if (is_disk_full(error)) {
    report(error_number::kDiskFull, kReasonDiskFull, true);
    return Flow::kStop;
  }
  if (target_disk_failed(error)) {
    // One window, not one per item left: a pulled stick fails every write from now on.
    if (error == EROFS) {
      report(error_number::kPermissionDenied, kReasonDiskReadOnly, true);
    } else {
      report(error_number::kDeviceIo, kReasonDiskFailed, true);
    }
    return Flow::kStop;
  }
  report_errno(error);
  return Flow::kGoOn;
}

bool EntryWalk::target_disk_failed(int error) {
  if (!may_be_disk_failure(error)) return false;
  // Nothing can be written to a disk that is read-only, whatever made it so.
  if (error == EROFS) return true;
  // A bad spot under one file fails that file; a disk that failed fails the flush of the whole
  // file system as well.
  return target_disk_ && ::syncfs(target_disk_.get()) != 0;
}

bool EntryWalk::checkpoint() {
  if (!meter_.due()) return true;
  if (!totals_counted_) {
    totals_counted_ = true;
    // Counting a large tree takes a while too, so the window opens first, and Cancel works
    // during the count where the copier's count asks.
    if (!meter_.show(item_text())) return false;
    std::uint64_t items = 0;
    std::uint64_t bytes = 0;
    if (!count_source(items, bytes)) return false;
    meter_.set_totals(items, bytes);
  }
  return meter_.show(item_text());
}

Fd EntryWalk::open_entry(int folder, const char* name, int flags, bool follow, struct stat& st) {
  Fd fd(opener_.open(folder, name, flags | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
  if (!fd) {
    report_errno(errno);
    return fd;
  }
  if (::fstat(fd.get(), &st) != 0) {
    report_errno(errno);
    return Fd();
  }
  return fd;
}

Fd EntryWalk::open_file(int folder, const char* name, bool follow, struct stat& st) {
  // O_NONBLOCK: should a pipe or device have taken the file's place since the folder was
  // read, opening it must not wait for a writer; fstat then turns it away.
  Fd fd = open_entry(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY, follow, st);
  if (fd && !S_ISREG(st.st_mode)) {
    refuse_special();
    return Fd();
  }
  return fd;
}

bool EntryWalk::met_again(const struct stat& st) {
  if (!contains(open_folders_, st)) return false;
  report(error_number::kPathNotFound, kReasonLoop);
  return true;
}

void EntryWalk::refuse_special() {
  // Never opened: a pipe would wait for a writer, a device would read without end.
  report(error_number::kPathFileAccess, kReasonSpecial);
}

ContentHasher& EntryWalk::fresh_hasher() {
  if (!hasher_) hasher_.emplace();
  hasher_->reset();
  return *hasher_;
}

int EntryWalk::move_data(int in, const struct stat& st, const TargetFile& out, dev_t device,
                         ContentHasher* hasher) {
  const int error =
      copy_options_.fail_write ? copy_options_.fail_write(std::filesystem::path(out.written())) : 0;
  if (error != 0) return error;
  return mover_.move(
      in, st, out.fd(), device,
      [this](std::uint64_t bytes) {
        meter_.add_bytes(bytes);
        return checkpoint();
      },
      hasher);
}

EntryWalk::Flow EntryWalk::put_link(int folder, const std::string& name, const std::string& points_to,
                                    const struct stat& st, bool folder_there) {
  if (folder_there) {
    report(error_number::kPathFileAccess, kReasonFolderInWay);
    return Flow::kGoOn;
  }
  // Whatever is there is replaced by a finished link; a link is never written through.
  if (const int error = place_link(folder, name, points_to, st); error != 0) return target_failed(error);
  meter_.add_item();
  return Flow::kGoOn;
}

}  // namespace keldara::copying
