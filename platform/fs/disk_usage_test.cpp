#include "platform/fs/disk_usage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_prefix.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using test_support::TestPrefix;

void write(const fs::path& path, std::size_t bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

TEST(TreeSize, CountsWhatTheCopyCopies) {
  TestPrefix tp;
  write(tp.drive_c / "Data" / "a.txt", 1000);
  write(tp.drive_c / "Data" / "Sub" / "b.txt", 5000);
  write(tp.drive_c / "Elsewhere" / "big.bin", 100000);
  // A link inside the tree is copied as a link: what it names is not counted.
  fs::create_directory_symlink(tp.drive_c / "Elsewhere", tp.drive_c / "Data" / "link");
  // A link given as the source is copied as what it names.
  fs::create_symlink(tp.drive_c / "Data" / "a.txt", tp.drive_c / "a-link.txt");

  auto data = tp.host().tree_size("C:\\data");
  ASSERT_HOST_OK(data);
  EXPECT_EQ(data.value().bytes, 6000u);
  EXPECT_EQ(data.value().items, 5u);  // Data, a.txt, Sub, b.txt, link
  EXPECT_GE(data.value().allocated, 6000u);

  auto file = tp.host().tree_size("C:\\a-link.txt");
  ASSERT_HOST_OK(file);
  EXPECT_EQ(file.value().bytes, 1000u);
  EXPECT_EQ(file.value().items, 1u);

  auto missing = tp.host().tree_size("C:\\Data\\none.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().number(), 53);
  auto no_folder = tp.host().tree_size("C:\\None\\none.txt");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().number(), 76);
}

// A record that knows some saved copies by host path, size and modification time.
class FakeRecord final : public SavedCopyRecord {
 public:
  void add(const fs::path& saved, const struct stat& as) {
    known_.push_back({saved.string(), as.st_size, nanoseconds_of(as.st_mtim)});
  }
  std::optional<RecordedCopy> recorded(std::string_view saved, std::int64_t size,
                                       std::int64_t modified_ns) const override {
    for (const Known& known : known_) {
      if (known.path == saved && known.size == size && known.modified_ns == modified_ns)
        return RecordedCopy{};
    }
    return std::nullopt;
  }

 private:
  struct Known {
    std::string path;
    std::int64_t size;
    std::int64_t modified_ns;
  };
  std::vector<Known> known_;
};

// The estimate of a copy that brings old copies in line takes the record's word for a copy only
// where the copy would be kept on that record's run: a source unchanged since that run began,
// with the recorded size and time, and no later unfinished run that may have touched the copy.
TEST(TreeSize, ARecordVouchesForCopiesOfSourcesUnchangedSinceItsRun) {
  TestPrefix tp;
  const fs::path data = tp.drive_c / "Data";
  const fs::path saved = tp.drive_c / "Saved";
  struct stat st[3]{};
  for (int i = 0; i < 3; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    write(data / "Sub" / name, 1000);
    // Old copies of other times: without the record's word each counts.
    write(saved / "Sub" / name, 1000);
    ASSERT_EQ(::stat((data / "Sub" / name).c_str(), &st[i]), 0);
  }
  FakeRecord record;
  record.add(saved / "Sub" / "f0.txt", st[0]);
  record.add(saved / "Sub" / "f1.txt", st[1]);
  struct stat other_size = st[2];
  ++other_size.st_size;
  record.add(saved / "Sub" / "f2.txt", other_size);

  const std::int64_t later = nanoseconds_of(st[2].st_ctim) + 10'000'000'000;
  const std::int64_t earlier = nanoseconds_of(st[0].st_ctim) - 10'000'000'000;
  SavedCopyEvidence after_the_sources;
  after_the_sources.in_line_before = later;
  SavedCopyEvidence before_the_sources;
  before_the_sources.in_line_before = earlier;
  SavedCopyEvidence with_unfinished = after_the_sources;
  with_unfinished.unfinished = SavedCopyEvidence::Unfinished{earlier, later};

  const struct {
    const char* what;
    const SavedCopyEvidence& evidence;
    const SavedCopyRecord* record;
    std::uint64_t items;
  } cases[] = {
      {"the record vouches for the two it gives the size and time of", after_the_sources, &record, 1},
      {"no record", after_the_sources, nullptr, 3},
      {"sources changed since the record's run", before_the_sources, &record, 3},
      {"a later run did not finish", with_unfinished, &record, 3},
  };
  for (const auto& c : cases) {
    auto size = size_to_bring_in_line_of(data, saved, c.evidence, c.record);
    ASSERT_TRUE(size.ok()) << c.what;
    EXPECT_EQ(size.value().items, c.items) << c.what;
  }
}

TEST(DiskSpace, TellsTheRoomOfTheFolderDisk) {
  TestPrefix tp;
  auto space = tp.host().disk_space("C:\\");
  ASSERT_HOST_OK(space);
  EXPECT_GT(space.value().available, 0u);
  auto missing = tp.host().disk_space("C:\\None");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().number(), 76);
}

TEST(DeleteFile, DeletesFilesAndLinksOnly) {
  TestPrefix tp;
  write(tp.drive_c / "Docs" / "a.txt", 1);
  fs::create_symlink(tp.drive_c / "Docs", tp.drive_c / "docs-link");
  EXPECT_HOST_OK(tp.host().delete_file("C:\\docs\\A.TXT"));
  EXPECT_FALSE(fs::exists(tp.drive_c / "Docs" / "a.txt"));
  EXPECT_HOST_OK(tp.host().delete_file("C:\\docs-link"));
  EXPECT_TRUE(fs::is_directory(tp.drive_c / "Docs"));

  struct Case {
    const char* path;
    int number;
  };
  for (const Case& c : {Case{"C:\\Docs", 75}, Case{"C:\\Docs\\a.txt", 53}, Case{"C:\\None\\a.txt", 76}}) {
    const Status status = tp.host().delete_file(c.path);
    ASSERT_FALSE(status.ok()) << c.path;
    EXPECT_EQ(status.error().number(), c.number) << c.path;
  }
}

}  // namespace
}  // namespace keldara
