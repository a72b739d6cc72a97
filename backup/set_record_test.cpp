#include "backup/set_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/fs/host.h"

namespace keldara::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Optional;

struct stat file_stat(std::int64_t size, std::int64_t seconds) {
  struct stat st {};
  st.st_mode = S_IFREG | 0644;
  st.st_size = size;
  st.st_mtim.tv_sec = seconds;
  return st;
}

// What a recorder writes reads back, whatever the names hold; folded names find their entry.
TEST(SetRecordTest, WhatIsRecordedReadsBack) {
  SetRecorder recorder("/sets/Backup 1/");
  const struct stat file = file_stat(12, 100);
  struct stat folder = file_stat(0, 5);
  folder.st_mode = S_IFDIR | 0755;
  const std::uint32_t hidden_system = attribute::kHidden | attribute::kSystem | attribute::kReadOnly;
  recorder.saved({"/sets/Backup 1/SysFiles/Msdos.bak", "c:\\Msdos.sys", hidden_system, &file});
  recorder.saved({"/sets/Backup 1/CustomFolders/Ä 100%\nodd", "C:\\x", attribute::kDirectory, &folder});
  recorder.saved(
      {"/sets/Backup 1/CustomFolders/Ä 100%\nodd/f.txt", "C:\\x\\f.txt", attribute::kArchive, &file});
  recorder.saved({"/elsewhere/file", "C:\\y", attribute::kHidden, &file});  // not in the set

  const auto record = SetRecord::Parse(recorder.text(42));
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->made_ns(), 42);
  EXPECT_EQ(record->size(), 3u);
  EXPECT_THAT(record->attributes_of("SysFiles\\MSDOS.BAK"), Optional(hidden_system));
  EXPECT_THAT(record->attributes_of("CustomFolders\\ä 100%\nodd"), Optional(attribute::kDirectory));
  EXPECT_THAT(record->attributes_of("CustomFolders/Ä 100%\nodd/f.txt"), Optional(attribute::kArchive));
  EXPECT_EQ(record->attributes_of("CustomFiles\\missing.txt"), std::nullopt);
}

// A record that is not whole is none: the restore then falls back on the copies' own.
TEST(SetRecordTest, ARecordThatIsNotWholeCountsAsNone) {
  const std::string header = "Keldara set record 1\r\nmade 5\r\n";
  const std::string entry = "F 27 3 9 SysFiles\\io.bak\r\n";
  for (const std::string& text : {
           std::string(),
           header,                                                         // no end
           header + entry,                                                 // cut before its end
           header + entry + "end 2\r\n",                                   // count does not match
           header + "F zz 3 9 a\r\nend 1\r\n",                             // attributes not hex
           header + "F 27 3 9 bad%2\r\nend 1\r\n",                         // escape cut short
           header + "X 27 3 9 a\r\nend 1\r\n",                             // unknown kind
           header + entry + "end 1\r\nF 2 - - b\r\n",                      // more after the end
           "Keldara set record 2\r\n" + entry.substr(0, 0) + "end 0\r\n",  // another version
       }) {
    EXPECT_EQ(SetRecord::Parse(text), std::nullopt) << text;
  }
  EXPECT_TRUE(SetRecord::Parse(header + entry + "end 1\r\n").has_value());
}

// One box names each item and the bits its disk would not keep, and why, and stays short.
TEST(SetRecordTest, TheLossBoxNamesItemsBitsAndReason) {
  AttributeLosses losses;
  EXPECT_EQ(AttributesNotKeptBox(losses, "x", "after"), std::nullopt);
  const struct stat file = file_stat(1, 1);
  for (int i = 0; i < 15; ++i) {
    losses.attributes_not_kept({{}, "C:\\f" + std::to_string(i), attribute::kHidden, &file},
                               attribute::kSystem, EPERM);
  }
  const auto box = AttributesNotKeptBox(losses, "the backup set D:\\Backup 1", "The set records them.");
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->icon, Icon::kWarning);
  EXPECT_EQ(box->buttons, Buttons::kOk);
  EXPECT_THAT(box->text, HasSubstr("the backup set D:\\Backup 1"));
  EXPECT_THAT(box->text, HasSubstr("C:\\f0: system\n"));
  EXPECT_THAT(box->text, HasSubstr("and 3 more"));
  EXPECT_THAT(box->text, ::testing::Not(HasSubstr("C:\\f12:")));
  EXPECT_THAT(box->text, HasSubstr("only the administrator (root) may set the system attribute"));
  EXPECT_THAT(box->text, HasSubstr("The set records them."));
}

}  // namespace
}  // namespace keldara::testing
