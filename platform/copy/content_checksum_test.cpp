// The checksum of a file is the checksum of its bytes, whichever way the copy moved them and
// however the pieces fell; a walk of a tree reads every file once and no link.

#include "platform/copy/content_checksum.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "platform/copy/copy_data.h"
#include "platform/copy/tree_read.h"
#include "tests/support/test_prefix.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;

// Seeding with the size gives each size the same bytes on every run, so a failing case repeats;
// the cast keeps only the low 8 bits of each 32-bit draw.
std::string random_bytes(std::size_t size) {
  std::mt19937 random(static_cast<unsigned>(size));
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// The parent folders are made first because the walk test writes files two folders deep.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sizes around the buffer's edges, each moved by every set of ways the mover may try.
TEST(ContentChecksumTest, TheMoverHashesExactlyWhatItMoves) {
  test_support::TestPrefix tp;
  const std::size_t buffer = DataMover::kBufferSize;
  // Each size takes a different path: 0 goes straight to the read/write loop, buffer - 1 and
  // buffer test the short-read end check, buffer + 3 is below kBackgroundFrom and is hashed
  // inline, and the last two use hashed copy_file_range pieces, 2 * 4 MiB + 5 ending in a 5-byte
  // tail.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, buffer - 1, buffer, buffer + 3,
                                 3 * buffer + 7, 2 * DataMover::kHashedRangePiece + 5}) {
    // The default allows every way, the second allows only copy_file_range, and the third forces
    // the plain read/write loop.
    for (const DataMoveWays ways : {DataMoveWays{}, DataMoveWays{false, true}, DataMoveWays{false, false}}) {
      SCOPED_TRACE("size " + std::to_string(size) + " clone " + std::to_string(ways.clone) + " range " +
                   std::to_string(ways.copy_range));
      const std::string bytes = random_bytes(size);
      const fs::path from = tp.root / "from.bin";
      const fs::path to = tp.root / "to.bin";
      write(from, bytes);
      // The copy is opened with O_EXCL, so the previous round's copy must be gone first.
      fs::remove(to);
      const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
      const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      ASSERT_GE(in, 0);
      ASSERT_GE(out, 0);
      DataMover mover(ways);
      ContentHasher hasher;
      // Sums what on_piece reports; a clone reports the whole size in one call, the other ways
      // report piece by piece.
      std::uint64_t told = 0;
      struct stat in_st {};
      ASSERT_EQ(::fstat(in, &in_st), 0);
      EXPECT_EQ(mover.move(
                    in, in_st, out, in_st.st_dev,
                    [&](std::uint64_t n) {
                      told += n;
                      return true;
                    },
                    &hasher),
                0);
      ::close(in);
      ::close(out);
      EXPECT_EQ(read(to), bytes);
      // Whichever way the bytes moved, the streamed checksum must equal the one-piece checksum of
      // the source bytes.
      EXPECT_EQ(hasher.content(), (FileContent{size, ChecksumOf(bytes)}));
      EXPECT_EQ(told, size);
    }
  }
}

// Records everything the walk reports; entry() returns false for a file whose path contains
// "skip", asking the walk not to read it.
class Recorder final : public TreeReading {
 public:
  bool entry(std::string_view path, Kind kind) override {
    entries[std::string(path)] = kind;
    return kind != Kind::kFile || path.find("skip") == std::string_view::npos;
  }
  void content(std::string_view path, const FileContent& content, int error) override {
    // A failed read is stored as an empty FileContent, so the comparison below catches it.
    contents[std::string(path)] = error == 0 ? content : FileContent{};
  }
  void unlisted(std::string_view path, int) override { unlisted_folders.emplace_back(path); }
  bool progress(std::uint64_t bytes) override {
    read_bytes += bytes;
    return true;
  }
  std::map<std::string, Kind> entries;
  std::map<std::string, FileContent> contents;
  std::vector<std::string> unlisted_folders;
  std::uint64_t read_bytes = 0;
};

TEST(ContentChecksumTest, AWalkReadsEveryFileItIsAskedForAndFollowsNoLink) {
  test_support::TestPrefix tp;
  const fs::path root = tp.root / "set";
  const std::string big = random_bytes(DataMover::kBufferSize * 2 + 5);
  write(root / "a.txt", "alpha");
  write(root / "sub" / "deeper" / "big.bin", big);
  write(root / "sub" / "skip.txt", "not read");
  write(root / "outside.txt", "outside");
  fs::create_symlink(root / "outside.txt", root / "sub" / "link");
  // If the walk followed this link, sub's entries would appear a second time under "folder link".
  fs::create_directory_symlink(root / "sub", root / "folder link");

  Recorder recorder;
  ASSERT_EQ(read_tree(root.string(), recorder), 0);
  using Kind = TreeReading::Kind;
  // Paths are relative to the root and joined with backslashes; the links appear only as kLink
  // entries.
  EXPECT_EQ(recorder.entries, (std::map<std::string, Kind>{{"a.txt", Kind::kFile},
                                                           {"outside.txt", Kind::kFile},
                                                           {"sub", Kind::kFolder},
                                                           {"sub\\deeper", Kind::kFolder},
                                                           {"sub\\deeper\\big.bin", Kind::kFile},
                                                           {"sub\\skip.txt", Kind::kFile},
                                                           {"sub\\link", Kind::kLink},
                                                           {"folder link", Kind::kLink}}));
  // skip.txt and both links are missing here: the first was declined and links are never read.
  EXPECT_EQ(recorder.contents,
            (std::map<std::string, FileContent>{{"a.txt", {5, ChecksumOf("alpha")}},
                                                {"outside.txt", {7, ChecksumOf("outside")}},
                                                {"sub\\deeper\\big.bin", {big.size(), ChecksumOf(big)}}}));
  // Progress counts only the bytes actually read: 5 + 7 + the big file.
  EXPECT_EQ(recorder.read_bytes, 5 + 7 + big.size());
  EXPECT_TRUE(recorder.unlisted_folders.empty());
  // A missing root is reported as ENOENT.
  EXPECT_EQ(read_tree((tp.root / "missing").string(), recorder), ENOENT);
}

}  // namespace
}  // namespace keldara
