#include "platform/copy/copy_data.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <system_error>
#include <utility>

#include "platform/copy/copy_fs.h"

namespace keldara {
namespace {

// From this size on a file's pieces are hashed on the second thread. Below it the handing over
// would cost about what it saves, and most files of a tree are far smaller.
constexpr std::uint64_t kBackgroundFrom = 2 * DataMover::kBufferSize;

// Errors by which a file system says "not this way", as opposed to a real failure (a full disk,
// an I/O error) that must end the copy of the file.
bool is_refusal(int error) {
  return error == EOPNOTSUPP || error == ENOTTY || error == EXDEV || error == EINVAL || error == ENOSYS ||
         error == EBADF || error == EPERM || error == ETXTBSY;
}

// The copy open at `out` (for writing only) opened again for reading through its own name in
// /proc, whatever it is called; not open when /proc is not there. Without stamping the copy's
// access time: a write the times set after the copy undo.
copying::Fd reopen_to_read(int out) {
  const std::string name = "/proc/self/fd/" + std::to_string(out);
  copying::Fd again(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME));
  if (!again && errno == EPERM) again = copying::Fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  return again;
}

}  // namespace

PieceHasher::~PieceHasher() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return hasher_ == nullptr; });
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void PieceHasher::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || hasher_ != nullptr; });
    if (stop_) return;
    // The piece and its hasher are the thread's alone until it clears hasher_.
    lock.unlock();
    const int error = hash_piece();
    lock.lock();
    if (error_ == 0) error_ = error;
    hasher_ = nullptr;
    changed_.notify_all();
  }
}

int PieceHasher::hash_piece() {
  if (piece_.fd < 0) {
    hasher_->add(piece_.data, static_cast<std::size_t>(piece_.size));
    return 0;
  }
  std::uint64_t offset = piece_.offset;
  std::uint64_t left = piece_.size;
  while (left > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, DataMover::kBufferSize));
    const ssize_t got = ::pread(piece_.fd, piece_.buffer, want, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // The bytes were just written there: finding fewer is a fault of the file system.
    if (got == 0) return EIO;
    hasher_->add(piece_.buffer, static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
    left -= static_cast<std::uint64_t>(got);
  }
  return 0;
}

void PieceHasher::hand_over(ContentHasher& hasher, const Piece& piece) {
  {
    std::unique_lock lock(mutex_);
    if (thread_.joinable()) changed_.wait(lock, [this] { return hasher_ == nullptr; });
  }
  if (!started_) {
    started_ = true;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread to be had (a process at its limit): the caller's thread hashes.
    }
  }
  if (!thread_.joinable()) {
    hasher_ = &hasher;
    piece_ = piece;
    const int error = hash_piece();
    if (error_ == 0) error_ = error;
    hasher_ = nullptr;
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    hasher_ = &hasher;
    piece_ = piece;
  }
  changed_.notify_all();
}

void PieceHasher::start(ContentHasher& hasher, const char* data, std::size_t size) {
  hand_over(hasher, Piece{.data = data, .size = size});
}

void PieceHasher::start_reading(ContentHasher& hasher, int fd, std::uint64_t offset, std::uint64_t size,
                                char* buffer) {
  hand_over(hasher, Piece{.buffer = buffer, .fd = fd, .offset = offset, .size = size});
}

int PieceHasher::wait() {
  std::unique_lock lock(mutex_);
  if (thread_.joinable()) changed_.wait(lock, [this] { return hasher_ == nullptr; });
  return std::exchange(error_, 0);
}

DataMover::Pair& DataMover::pair_for(dev_t in_device, dev_t out_device) {
  for (Pair& pair : pairs_) {
    if (pair.in_device == in_device && pair.out_device == out_device) return pair;
  }
  pairs_.push_back(Pair{in_device, out_device});
  if (!ways_.clone) pairs_.back().clone = Way::kRefused;
  if (!ways_.copy_range) pairs_.back().copy_range = Way::kRefused;
  return pairs_.back();
}

// The checksum of a copy that shares its blocks with its source (see the header): of the source
// when it did not change from kChangeTimeMargin before the clone until after the read, else of
// the copy. The copy is open for writing only; its own name in /proc opens it again for
// reading, whatever it is called. Without /proc the source is read from its start all the same:
// it held these very bytes when the blocks were shared, and a later check tells if not.
int DataMover::hash_clone(int in, const struct stat& source, int out, ContentHasher& hasher) {
  const auto no_progress = [](std::uint64_t) { return true; };
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (nanoseconds_of(source.st_ctim) < nanoseconds_of(now) - kChangeTimeMargin &&
      trusted_times_.trusts(source.st_dev, in) && ::lseek(in, 0, SEEK_SET) == 0) {
    const struct stat& before = source;
    const int error = hash(in, hasher, no_progress, static_cast<std::uint64_t>(before.st_size));
    struct stat after {};
    if (error == 0 && ::fstat(in, &after) == 0 &&
        nanoseconds_of(after.st_ctim) == nanoseconds_of(before.st_ctim) &&
        nanoseconds_of(after.st_mtim) == nanoseconds_of(before.st_mtim) && after.st_size == before.st_size) {
      return 0;
    }
    hasher.reset();
  }
  if (const copying::Fd again = reopen_to_read(out)) return hash(again.get(), hasher, no_progress);
  if (::lseek(in, 0, SEEK_SET) != 0) return errno;
  return hash(in, hasher, no_progress);
}

int DataMover::move(int in, const struct stat& in_st, int out, dev_t out_device, const OnPiece& on_piece,
                    ContentHasher* hasher) {
  const dev_t in_device = in_st.st_dev;
  const auto in_size = static_cast<std::uint64_t>(in_st.st_size);
  // An empty size says nothing for sure (pseudo-files report 0 and still have content), and
  // there is nothing worth sharing or moving in the kernel: read until the end.
  if (in_size == 0) return move_by_buffer(in, 0, out, on_piece, hasher);

  Pair& pair = pair_for(in_device, out_device);
  if (pair.clone != Way::kRefused) {
    if (ioctl(out, FICLONE, in) == 0) {
      pair.clone = Way::kWorks;
      if (hasher != nullptr) {
        const int error = hash_clone(in, in_st, out, *hasher);
        if (error != 0) return error;
      }
      return on_piece(in_size) ? 0 : ECANCELED;
    }
    const int error = errno;
    if (!is_refusal(error)) return error;
    // A file system that shares blocks can still refuse one file (a swap file, say); only a
    // refusal before any success marks the pair.
    if (pair.clone == Way::kUnknown) pair.clone = Way::kRefused;
  }

  // A small file is hashed on its way through the buffer: reading its copy back would cost
  // more calls than the kernel's copy saves.
  if (pair.copy_range != Way::kRefused && (hasher == nullptr || in_size >= kBackgroundFrom)) {
    // The copy's bytes are hashed from its pages, which the kernel just filled, on the second
    // thread while the next piece is moved; the descriptor reads the copy under whatever name.
    copying::Fd copy_read;
    if (hasher != nullptr) {
      copy_read = reopen_to_read(out);
      if (!copy_read) return move_by_buffer(in, in_size, out, on_piece, hasher);
    }
    const std::size_t piece = hasher != nullptr ? kHashedRangePiece : kRangePiece;
    std::uint64_t moved = 0;
    const auto fail = [&](int error) {
      const int hashing = piece_hasher_.wait();
      return error != 0 ? error : hashing;
    };
    for (;;) {
      const ssize_t n = copy_file_range(in, nullptr, out, nullptr, piece, 0);
      if (n > 0) {
        if (hasher != nullptr) {
          piece_hasher_.start_reading(*hasher, copy_read.get(), moved, static_cast<std::uint64_t>(n),
                                      buffer());
        }
        moved += static_cast<std::uint64_t>(n);
        if (!on_piece(static_cast<std::uint64_t>(n))) return fail(ECANCELED);
        continue;
      }
      if (n == 0) {
        if (moved > 0) {
          pair.copy_range = Way::kWorks;
          return fail(0);
        }
        // Nothing at all although the size said otherwise: some file systems answer so when
        // they cannot do it; the read/write loop below decides.
        break;
      }
      const int error = errno;
      if (error == EINTR) continue;
      if (!is_refusal(error)) return fail(error);
      if (pair.copy_range == Way::kUnknown && moved == 0) pair.copy_range = Way::kRefused;
      // The file offsets stand after what was moved, so the loop below goes on from there,
      // hashing on from where the pieces moved so far end.
      if (const int hashing = piece_hasher_.wait(); hashing != 0) return hashing;
      break;
    }
  }
  return move_by_buffer(in, in_size, out, on_piece, hasher);
}

char* DataMover::buffer() {
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  return buffer_.get();
}

char* DataMover::second_buffer() {
  if (!second_buffer_) second_buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  return second_buffer_.get();
}

int DataMover::hash(int in, ContentHasher& hasher, const OnPiece& on_piece, std::uint64_t size) {
  // A piece that filled the whole buffer says the file is large: from then on one buffer is
  // hashed on the second thread while the next read fills the other.
  char* piece = buffer();
  bool background = false;
  int error = 0;
  std::uint64_t read_so_far = 0;
  for (;;) {
    const ssize_t got = read(in, piece, kBufferSize);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (!background && static_cast<std::size_t>(got) == kBufferSize) {
      background = true;
      second_buffer();
    }
    if (background) {
      piece_hasher_.start(hasher, piece, static_cast<std::size_t>(got));
      piece = piece == buffer_.get() ? second_buffer_.get() : buffer_.get();
    } else {
      hasher.add(piece, static_cast<std::size_t>(got));
    }
    if (!on_piece(static_cast<std::uint64_t>(got))) {
      error = ECANCELED;
      break;
    }
    // As in move_by_buffer: the read that would find nothing more is spared.
    read_so_far += static_cast<std::uint64_t>(got);
    if (size != 0 && read_so_far == size && static_cast<std::size_t>(got) < kBufferSize) break;
  }
  piece_hasher_.wait();
  return error;
}

int DataMover::move_by_buffer(int in, std::uint64_t in_size, int out, const OnPiece& on_piece,
                              ContentHasher* hasher) {
  char* const piece = buffer();
  const bool background = hasher != nullptr && in_size >= kBackgroundFrom;
  std::uint64_t moved = 0;
  for (;;) {
    const ssize_t got = read(in, piece, kBufferSize);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // The piece is hashed while it is written; both only read it.
    if (background) {
      piece_hasher_.start(*hasher, piece, static_cast<std::size_t>(got));
    } else if (hasher != nullptr) {
      hasher->add(piece, static_cast<std::size_t>(got));
    }
    std::size_t written = 0;
    int error = 0;
    while (written < static_cast<std::size_t>(got)) {
      const ssize_t n = write(out, piece + written, static_cast<std::size_t>(got) - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      // A write of 0 bytes to a regular file means no room is left.
      if (n == 0) {
        error = ENOSPC;
        break;
      }
      written += static_cast<std::size_t>(n);
    }
    piece_hasher_.wait();
    if (error != 0) return error;
    if (!on_piece(static_cast<std::uint64_t>(got))) return ECANCELED;
    moved += static_cast<std::uint64_t>(got);
    // A short read of a regular file is its end: the file held in_size bytes when it was
    // opened and has all of them now, so a read that would find nothing more is spared, one
    // call of the three a small file costs. A file that grew fills the buffer or goes past
    // in_size, and the loop reads on.
    if (in_size != 0 && moved == in_size && static_cast<std::size_t>(got) < kBufferSize) return 0;
  }
}

}  // namespace keldara
