#include "platform/copy/tree_read.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/copy/copy_data.h"
#include "platform/copy/copy_fs.h"

namespace keldara {
namespace {

using namespace copying;

class TreeReader {
 public:
  explicit TreeReader(TreeReading& reading) : reading_(reading) {}

  // Walks the open folder `fd`, whose path below the root is path_. False when stopped.
  bool walk(Fd fd) {
    Dir dir{::fdopendir(fd.get())};
    if (!dir) {
      reading_.unlisted(path_, errno);
      return true;
    }
    fd.release();
    const std::size_t size = path_.size();
    for (;;) {
      errno = 0;
      const dirent* found = ::readdir(dir.get());
      if (found == nullptr) break;
      const std::string_view name = found->d_name;
      if (name == "." || name == "..") continue;
      if (!path_.empty()) path_ += '\\';
      path_ += name;
      const bool go_on = visit(dirfd(dir.get()), found);
      path_.resize(size);
      if (!go_on) return false;
    }
    if (errno != 0) reading_.unlisted(path_, errno);
    return true;
  }

 private:
  bool visit(int folder, const dirent* found) {
    unsigned char type = found->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      type = ::fstatat(folder, found->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
                 ? static_cast<unsigned char>(IFTODT(st.st_mode))
                 : static_cast<unsigned char>(DT_REG);
    }
    switch (type) {
      case DT_DIR:
        if (reading_.entry(path_, TreeReading::Kind::kFolder)) {
          Fd fd(opener_.open(folder, found->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
          if (!fd) {
            reading_.unlisted(path_, errno);
            return true;
          }
          return walk(std::move(fd));
        }
        return true;
      case DT_REG:
        if (reading_.entry(path_, TreeReading::Kind::kFile)) return read_file(folder, found->d_name);
        return true;
      case DT_LNK:
        reading_.entry(path_, TreeReading::Kind::kLink);
        return true;
      default:
        reading_.entry(path_, TreeReading::Kind::kOther);
        return true;
    }
  }

  bool read_file(int folder, const char* name) {
    hasher_.reset();
    // O_NONBLOCK: should a pipe have taken the file's place since the folder was read, the
    // open must not wait for a writer; fstat then turns it away.
    Fd fd(opener_.open(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    int error = 0;
    if (!fd || ::fstat(fd.get(), &st) != 0) {
      error = errno;
    } else if (!S_ISREG(st.st_mode)) {
      error = EINVAL;
    } else {
      // A wider read-ahead pays off only past a few pieces; for a small file the call would
      // cost more than it saves.
      const auto size = static_cast<std::uint64_t>(st.st_size);
      if (size > 4 * DataMover::kBufferSize) ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
      error = mover_.hash(
          fd.get(), hasher_, [this](std::uint64_t bytes) { return reading_.progress(bytes); }, size);
    }
    if (error == ECANCELED) return false;
    reading_.content(path_, hasher_.content(), error);
    return true;
  }

  TreeReading& reading_;
  std::string path_;
  DataMover mover_;
  ContentHasher hasher_;
  SourceOpener opener_;
};

}  // namespace

int read_tree(const std::string& root, TreeReading& reading) {
  SourceOpener opener;
  Fd fd(opener.open(AT_FDCWD, root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return errno;
  TreeReader(reading).walk(std::move(fd));
  return 0;
}

}  // namespace keldara
