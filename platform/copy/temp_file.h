#pragma once
// Temporary files that are written in full and then renamed over the file they replace (the
// atomic writes of the host, the shell copy's replacement of an existing file or link), and
// the removal of those that a writer killed half-way left behind.
//
// Every such entry is named ".keldara-<process>-<counter>-<clock>.tmp" and lies in the folder
// of the file it replaces, and its writer holds an exclusive flock on it from the moment it
// exists until it has been renamed into place or removed. A leftover is therefore an entry of
// that name that nobody holds: the sweep removes only entries of that form that it can lock
// without waiting, and so never takes a file from a writer that is still at work, whether a
// second run, another process writing in the same folder or a write in this very process
// (flock locks belong to the open file, so they bar a second open in one process too).
// Entries of any other name are never touched.
//
// A writer that meets a sweep between creating its file and locking it finds its name gone
// once it holds the lock, and starts again under a new name. Links cannot be locked; a link
// that replaces an entry is made inside a locked temporary folder of the same form and
// renamed out of it.
//
// On a file system without flock (the call fails with something other than "would block"),
// writers go on unlocked and the sweep leaves every entry alone.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace keldara {

// Whether `name` is one of the names above.
bool is_temporary_name(std::string_view name);

// Test hook of the writers below, called with the new entry's path after it was made and
// before it is locked: the moment at which another process's sweep may take it.
using BeforeLock = std::function<void(const std::string& path)>;

// Entries are named relative to an open folder, as the *at calls take them: `folder` is a
// folder descriptor, or AT_FDCWD with names that are paths; a name may have a folder part
// ("sub/settings.ini"), and the temporary entry is made in that same folder.

// A temporary file in a folder, created new, locked and open for writing; removed when it
// goes unless it was renamed into place.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Makes the file beside `name` of `folder`, with `mode` (less the umask); `folder` must stay
  // open while this object lives. Returns 0 or the errno.
  int create_beside(int folder, const std::string& name, mode_t mode, const BeforeLock& before_lock = {});
  // Makes the file in the folder at the host path `folder_path`.
  int create_in(const std::string& folder_path, mode_t mode, const BeforeLock& before_lock = {});

  int fd() const { return fd_; }
  // Its name, relative to the folder it was made with (a path for AT_FDCWD).
  const std::string& path() const { return path_; }

  // Closes the descriptor that was written through and returns the close's own errno (0 when
  // none): some file systems only say there that the data did not fit. The lock stays.
  int close_checked();
  // Renames the file over `name` of the folder it was made with; from then on it is no longer
  // a temporary file. Returns 0 or the errno; on failure it stays temporary and goes later.
  int rename_to(const std::string& name);

 private:
  void release();

  int folder_ = -1;
  std::string path_;
  int fd_ = -1;       // written through
  int lock_fd_ = -1;  // a second descriptor of the same open file, holding the lock while fd_ is closed
};

// Replaces whatever is at `name` of `folder` by a symbolic link to `points_to`, made under a
// temporary name and renamed into place, so that the old entry stays until the link is whole.
// Returns 0 or the errno of the call that failed.
int replace_with_link(int folder, const std::string& name, const std::string& points_to,
                      const BeforeLock& before_lock = {});

// Removes from the open folder `folder` the temporary entries whose writers are gone (see
// above). Returns how many went. Errors are passed over: a leftover that cannot go now may go
// at a later sweep.
int sweep_leftovers(int folder);
int sweep_leftovers(const std::string& folder_path);

// As sweep_leftovers, once per folder and process: the folder is known by its path, device
// and inode, and a later call for it does nothing. Writes call this, so the common write into
// a folder already swept costs a look into a small table. A writer killed later, while this
// process runs, leaves its file until another process writes there.
void sweep_leftovers_once(const std::string& folder_path, dev_t device, ino_t inode);
// The same for an open folder (its path is asked of /proc).
void sweep_leftovers_once(int folder);

}  // namespace keldara
