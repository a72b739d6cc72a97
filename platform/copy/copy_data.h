#pragma once
// DataMover: moves the bytes of one open file into another for the shell copy. It tries the
// cheapest way the two file systems allow: sharing the blocks (FICLONE), else a copy inside
// the kernel (copy_file_range), else a read/write loop through one buffer of 1 MiB that is
// allocated once and reused. A way that a pair of file systems refused is not tried again for
// that pair, so a tree of many small files pays for a refusal once, not once per file.
//
// With a ContentHasher the mover also takes the checksum of the bytes it moves (a backup set
// records it, content_checksum.h). The read/write loop hashes its buffer on the way; the two
// kernel ways never show the bytes to the program, so:
//   - blocks shared by FICLONE are hashed by one read: sharing costs neither room nor a write.
//     The new copy's pages are in no cache, so a read of it is a read of the disk, where the
//     source's pages are likely cached (measured on XFS, 552 MiB in 10,000 files: a first run
//     0.5-1.1 s without checksums, 1.5-4.5 s reading the copies back, 0.8-1.9 s reading the
//     sources; with a cold cache 0.8 s and 1.8 s). So the source is read, when it
//     provably held what the copy shares all along: unchanged for kChangeTimeMargin before
//     the clone and with the same change time after the read, on a file system whose change
//     times this machine's clock keeps (saved_copy.h); else the copy is read. Either read
//     sees the bytes the copy holds, which is what a later check compares against;
//   - copy_file_range moves a large file's pieces in the kernel (one memory copy, where a
//     read and a write make two), and the second thread hashes each moved piece from the
//     copy's pages, which the move has just filled, while the next one moves: the checksum is
//     of the bytes the copy holds, and the source is read once. A small file goes through the
//     buffer and is hashed on the way, which costs fewer calls than a read-back.
// A large file's pieces are hashed on a second thread (PieceHasher) while the copy writes the
// piece, or a read takes in the next one, so on a machine with a second core the checksum
// costs the copy next to nothing.
//
// One DataMover serves one copy operation of the program's one thread; the hashing thread is
// its own, started with its first large file and stopped with it.

#include <sys/stat.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/copy/content_checksum.h"
#include "platform/copy/saved_copy.h"

namespace keldara {

// Which ways a DataMover may try. Tests narrow it to reach the plain read/write loop, which
// the local file system would otherwise never use.
struct DataMoveWays {
  bool clone = true;
  bool copy_range = true;
};

// Hashes one piece at a time on a thread of its own while the caller goes on with other work.
// Without a thread (one could not be started) it hashes in start(), as if there were none.
class PieceHasher {
 public:
  PieceHasher() = default;
  ~PieceHasher();
  PieceHasher(const PieceHasher&) = delete;
  PieceHasher& operator=(const PieceHasher&) = delete;

  // Adds `size` bytes at `data` to `hasher`; the bytes must stay as they are, and neither
  // `hasher` nor they be touched, until wait() returns. One piece at a time.
  void start(ContentHasher& hasher, const char* data, std::size_t size);
  // Reads `size` bytes of `fd` from `offset` through `buffer` (DataMover::kBufferSize bytes,
  // the thread's until wait() returns) and adds them to `hasher`.
  void start_reading(ContentHasher& hasher, int fd, std::uint64_t offset, std::uint64_t size, char* buffer);
  // Returns once the piece given to a start is in its hasher (at once when none is pending):
  // 0, or the errno of a failed read (a read that found the end early is EIO).
  int wait();

 private:
  // `size` bytes at `data`, or read from `fd` (when not -1) at `offset` through `buffer`.
  struct Piece {
    const char* data = nullptr;
    char* buffer = nullptr;
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
  };

  void run();
  // Waits for the piece before, then hashes `piece` on the thread (or here, without one).
  void hand_over(ContentHasher& hasher, const Piece& piece);
  int hash_piece();

  std::thread thread_;
  bool started_ = false;
  // A mutex and a condition, not a semaphore: the library's semaphore spins on sched_yield
  // before it sleeps, which on a busy machine hands the core away at every piece.
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under mutex_: the piece to hash (hasher_ set) until the thread has hashed it, and the
  // first failure since the last wait().
  ContentHasher* hasher_ = nullptr;
  Piece piece_;
  int error_ = 0;
  bool stop_ = false;
};

class DataMover {
 public:
  // Called after each piece with the bytes it moved; returning false stops the move.
  using OnPiece = std::function<bool(std::uint64_t bytes)>;

  explicit DataMover(DataMoveWays ways = {}) : ways_(ways) {}

  // Copies the whole content of `in` into `out`, both open at offset 0 (`out` empty).
  // `in_st` is what fstat said of `in` once it was open: its st_dev and `out_device` identify
  // the two file systems, its size is what the copy expects (0 sends the copy through
  // read/write, which also serves files whose size the file system does not report), and its
  // times tell whether a source that shares its blocks with the copy changed since. Returns 0, ECANCELED when
  // `on_piece` said stop, or the errno of the failed call. `hasher`, when given, was reset by the caller and
  // holds the checksum of what was moved afterwards.
  int move(int in, const struct stat& in_st, int out, dev_t out_device, const OnPiece& on_piece,
           ContentHasher* hasher = nullptr);

  // Reads `in` from where it stands to its end into `hasher` through the mover's buffer;
  // `on_piece` as for move. `size`, when not 0, is what fstat said of a regular file read from
  // its start: a short read that reaches it is the end. 0, ECANCELED or the errno of the
  // failed read.
  int hash(int in, ContentHasher& hasher, const OnPiece& on_piece, std::uint64_t size = 0);

  // The size of the pieces handed to copy_file_range and read/write: small enough that the
  // progress window stays live and Cancel is honoured within a fraction of a second.
  static constexpr std::size_t kRangePiece = std::size_t{8} << 20;
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;
  // The pieces copy_file_range moves while the one before is hashed. Measured on 8 files of
  // 64 MiB: pieces of 1 MiB cost a handing over each that the second thread could not hide;
  // of 4 MiB the checksum costs a first run 2-3%, and what is left to hash after a file's last
  // piece stays short.
  static constexpr std::size_t kHashedRangePiece = 4 * kBufferSize;

 private:
  enum class Way : unsigned char { kUnknown, kWorks, kRefused };
  struct Pair {
    dev_t in_device;
    dev_t out_device;
    Way clone = Way::kUnknown;
    Way copy_range = Way::kUnknown;
  };

  Pair& pair_for(dev_t in_device, dev_t out_device);
  // `source`: the source's stat from before the clone.
  int hash_clone(int in, const struct stat& source, int out, ContentHasher& hasher);
  int move_by_buffer(int in, std::uint64_t in_size, int out, const OnPiece& on_piece, ContentHasher* hasher);
  char* buffer();
  char* second_buffer();

  DataMoveWays ways_;
  std::vector<Pair> pairs_;
  std::unique_ptr<char[]> buffer_;
  // The piece a read takes in while the one before is hashed (hash() of a large file).
  std::unique_ptr<char[]> second_buffer_;
  PieceHasher piece_hasher_;
  ChangeTimeTrust trusted_times_;
};

}  // namespace keldara
