#include "backup/set_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/fs/host.h"

namespace keldara::test_support {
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

// The text of a large set comes in pieces of bounded size whose sum is the whole record.
TEST(SetRecordTest, ALargeRecordComesInBoundedPieces) {
  SetRecorder recorder("/sets/Backup 1");
  const struct stat file = file_stat(12, 100);
  const FileContent content{12, ChecksumOf("twelve bytes")};
  constexpr int kFiles = 3000;
  for (int i = 0; i < kFiles; ++i) {
    const std::string target = "/sets/Backup 1/CustomFolders/1/Data/file" + std::to_string(i) + ".txt";
    recorder.saved(
        {target, "C:\\Data\\file" + std::to_string(i) + ".txt", attribute::kArchive, &file, &content});
  }
  const auto next = recorder.text_pieces(42);
  std::string whole;
  std::size_t pieces = 0;
  for (std::string_view piece = next(); !piece.empty(); piece = next()) {
    EXPECT_LE(piece.size(), std::size_t{65 << 10});
    whole += piece;
    ++pieces;
  }
  EXPECT_GT(pieces, 2u);
  EXPECT_TRUE(next().empty());
  EXPECT_EQ(whole, recorder.text(42));
  const auto record = SetRecord::Parse(whole);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->size(), std::size_t{kFiles});
  ASSERT_NE(record->entry_of("CustomFolders\\1\\Data\\file2999.txt"), nullptr);
  EXPECT_EQ(record->entry_of("CustomFolders\\1\\Data\\file2999.txt")->checksum, content.checksum);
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
           "Keldara set record 3\r\n" + entry.substr(0, 0) + "end 0\r\n",  // another version
           // The second form: every file has its checksum field.
           "Keldara set record 2\r\nmade 5\r\n" + entry + "end 1\r\n",  // checksum missing
           std::string(
               "Keldara set record 2\r\nmade 5\r\nF 27 3 9 0123 a\r\nend 1\r\n"),  // checksum cut short
       }) {
    EXPECT_EQ(SetRecord::Parse(text), std::nullopt) << text;
  }
  // The first form is read for its attributes, and proves nothing about the content.
  const auto first = SetRecord::Parse(header + entry + "end 1\r\n");
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(first->verifiable());
  EXPECT_THAT(first->attributes_of("SysFiles\\io.bak"), Optional(0x27u));
}

// Each file's checksum is that of the bytes the copy moved, and its size theirs; an old copy
// that stays keeps its earlier checksum only where the earlier record names it with the
// source's size and time.
TEST(SetRecordTest, ChecksumsAreRecordedAndCarriedOverOnlyForTheSameFile) {
  SetRecorder recorder("/sets/Backup 1");
  const struct stat file = file_stat(3, 100);
  const FileContent grown{5, ChecksumOf("abcde")};  // the source grew while it was read
  CopiedEntry copied{"/sets/Backup 1/CustomFiles/a.txt", "C:\\a.txt", attribute::kArchive, &file};
  copied.content = &grown;
  recorder.saved(copied);
  recorder.add_file("CustomFiles\\info.ini", attribute::kArchive, 7, FileContent{2, ChecksumOf("ab")});
  const auto record = SetRecord::Parse(recorder.text(42));
  ASSERT_TRUE(record.has_value());
  ASSERT_TRUE(record->verifiable());
  const RecordedEntry* a = record->entry_of("customfiles\\A.TXT");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->size, 5);
  EXPECT_EQ(a->modified_ns, 100'000'000'000);
  EXPECT_EQ(a->checksum, ChecksumOf("abcde"));
  EXPECT_EQ(record->entry_of("CustomFiles\\info.ini")->checksum, ChecksumOf("ab"));

  SetRecorder next("/sets/Backup 1/");
  next.set_earlier(RecordedContents::Parse(recorder.text(42)));
  struct stat same = file_stat(5, 100);
  CopiedEntry kept{"/sets/Backup 1/CustomFiles/a.txt", "C:\\a.txt", attribute::kArchive, &same};
  kept.kept = true;
  EXPECT_EQ(next.known_copy(kept), (RecordedCopy{grown, attribute::kArchive}));
  struct stat later = same;
  later.st_mtim.tv_nsec = 1;
  struct stat longer = file_stat(6, 100);
  for (const struct stat* other : {&later, &longer}) {
    kept.source = other;
    EXPECT_EQ(next.known_copy(kept), std::nullopt);
  }
  kept.source = &same;
  kept.target = "/sets/Backup 1/CustomFiles/b.txt";
  EXPECT_EQ(next.known_copy(kept), std::nullopt);
  // A record of the first form vouches for nothing.
  next.set_earlier(RecordedContents::Parse(
      "Keldara set record 1\r\nmade 5\r\nF 20 5 100000000000 CustomFiles\\a.txt\r\nend 1\r\n"));
  kept.target = "/sets/Backup 1/CustomFiles/a.txt";
  EXPECT_EQ(next.known_copy(kept), std::nullopt);
}

// The text of a checksum is the one xxh128sum prints for the same bytes.
TEST(SetRecordTest, AChecksumReadsAsTheCommonToolPrintsIt) {
  EXPECT_EQ(ChecksumOf("").text(), "99aa06d3014798d86001c324468d497f");
  EXPECT_EQ(ChecksumOf("abc\n").text(), "158bbebef0c159c99914d27c01087efa");
  EXPECT_EQ(ContentChecksum::Parse("158bbebef0c159c99914d27c01087efa"), ChecksumOf("abc\n"));
  EXPECT_EQ(ContentChecksum::Parse("99aa06d3014798d86001c324468d497"), std::nullopt);
  EXPECT_EQ(ContentChecksum::Parse("99aa06d3014798d86001c324468d497g"), std::nullopt);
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
}  // namespace keldara::test_support
