/*
 * Takes an exclusive flock(2) on an opened folder descriptor, polling without blocking until the
 * wait runs out. FlockedFolder owns that descriptor, so destroying it releases the lock.
 */
#include "platform/fs/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace keldara {
namespace {

class FlockedFolder final : public FolderLock {
 public:
  explicit FlockedFolder(int fd) : fd_(fd) {}
  // Closing the descriptor lets the lock go.
  ~FlockedFolder() override { ::close(fd_); }
  FlockedFolder(const FlockedFolder&) = delete;
  FlockedFolder& operator=(const FlockedFolder&) = delete;

 private:
  int fd_;
};

}  // namespace

Result<std::unique_ptr<FolderLock>> lock_host_folder(const std::filesystem::path& folder,
                                                     std::chrono::milliseconds wait) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Error::path_not_found();
    return Error::from_errno(errno);
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(10);
  // LOCK_NB lets the loop enforce the deadline itself; EINTR retries at once.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      ::close(fd);
      return Error::from_errno(err);
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      ::close(fd);
      // Running out of time is not an error: an empty pointer comes back.
      return std::unique_ptr<FolderLock>();
    }
    // The pause never overshoots the deadline, and it grows 10, 20, 40, 80, 160, then stays at 200
    // ms.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(200));
  }
  return std::unique_ptr<FolderLock>(std::make_unique<FlockedFolder>(fd));
}

}  // namespace keldara
