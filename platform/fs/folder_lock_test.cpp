#include "platform/fs/folder_lock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/test_prefix.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TestPrefix;

TEST(FolderLock, OneHolderAtATimeWhateverTheFolderIsCalled) {
  TestPrefix tp;
  fs::create_directories(tp.drive_c / "Backup");
  // The same folder through another drive and through a link.
  tp.map_drive('d', tp.drive_c);
  fs::create_directory_symlink(tp.drive_c / "Backup", tp.drive_c / "Sets");

  auto first = tp.host().lock_folder("C:\\Backup", 0ms);
  ASSERT_HOST_OK(first);
  ASSERT_NE(first.value(), nullptr);

  for (const char* alias : {"C:\\backup", "D:\\Backup", "C:\\Sets"}) {
    const auto started = std::chrono::steady_clock::now();
    auto second = tp.host().lock_folder(alias, 100ms);
    ASSERT_HOST_OK(second);
    EXPECT_EQ(second.value(), nullptr) << alias;
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms) << alias;
  }

  // Another folder is free, and the folder is free again once the holder lets go.
  fs::create_directories(tp.drive_c / "Other");
  auto other = tp.host().lock_folder("C:\\Other", 0ms);
  ASSERT_HOST_OK(other);
  EXPECT_NE(other.value(), nullptr);
  first.value().reset();
  auto again = tp.host().lock_folder("D:\\Backup", 0ms);
  ASSERT_HOST_OK(again);
  EXPECT_NE(again.value(), nullptr);

  auto missing = tp.host().lock_folder("C:\\None", 0ms);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().number(), 76);
}

}  // namespace
}  // namespace keldara
