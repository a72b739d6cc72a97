#include "platform/fs/disk_usage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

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
