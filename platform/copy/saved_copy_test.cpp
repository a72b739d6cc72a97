/*
 * Checks SavedCopyIsCurrent against a table of cases built from hand-made stat records, and checks
 * TrustsChangeTimes against accepted and refused file system types. Each case departs from one
 * unchanged source and copy pair in a single field and names the rule it breaks.
 */
#include "platform/copy/saved_copy.h"

#include <gtest/gtest.h>

#include <string>

namespace keldara {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

// Splits nanosecond times into tv_sec and tv_nsec, so 50 s plus 1 ns gives {50, 1}. Device, inode
// and access time stay zero, since the rules never read them.
struct stat file(std::int64_t size, std::int64_t modified, std::int64_t changed, mode_t mode = 0644,
                 nlink_t links = 1) {
  struct stat st {};
  st.st_mode = S_IFREG | mode;
  st.st_size = size;
  st.st_nlink = links;
  st.st_mtim = {modified / kSecond, modified % kSecond};
  st.st_ctim = {changed / kSecond, changed % kSecond};
  return st;
}

TEST(SavedCopy, IsCurrentOnlyOnEvidenceThatCannotBeFaked) {
  // The set's run began looking at 100 s and ended at 200 s (the set's clock); an unfinished
  // run began at 300 s and looked from 290 s.
  SavedCopyEvidence complete;
  complete.in_line_before = 100 * kSecond;
  complete.completed = 200 * kSecond;
  SavedCopyEvidence unfinished = complete;
  unfinished.unfinished = SavedCopyEvidence::Unfinished{300 * kSecond, 290 * kSecond};
  // Empty evidence stands for a set whose run recorded no moment, so nothing is current under it.
  SavedCopyEvidence earlier_version;

  // The source last changed at 90 s, before the 100 s moment, and the copy at 150 s, before
  // completion at 200 s.
  const struct stat source = file(10, 50 * kSecond, 90 * kSecond);
  const struct stat saved = file(10, 50 * kSecond, 150 * kSecond);
  struct Case {
    const char* name;
    struct stat source;
    struct stat saved;
    const SavedCopyEvidence& evidence;
    bool current;
  };
  // This has the good copy's size and times, so only its file type refuses it.
  struct stat folder = saved;
  folder.st_mode = S_IFDIR | 0755;
  // A source changed at exactly 100 s fails because the comparison is strict, and a copy changed
  // at 201 s lies after the 200 s completion. The unfinished rows split on the copy's change time.
  // At 310 s, after the 300 s start, the 290 s moment judges the source; the 150 s copy falls back
  // to the 100 s moment, where a 250 s source fails.
  const Case cases[] = {
      {"unchanged", source, saved, complete, true},
      {"another size", file(11, 50 * kSecond, 90 * kSecond), saved, complete, false},
      {"another time, to the nanosecond", file(10, 50 * kSecond + 1, 90 * kSecond), saved, complete, false},
      {"other permission bits", file(10, 50 * kSecond, 90 * kSecond, 0600), saved, complete, false},
      {"a source changed since the run began, time put back", file(10, 50 * kSecond, 100 * kSecond), saved,
       complete, false},
      {"a copy with a second name", source, file(10, 50 * kSecond, 150 * kSecond, 0644, 2), complete, false},
      {"a copy changed after its set was complete", source, file(10, 50 * kSecond, 201 * kSecond), complete,
       false},
      {"a folder where the copy was", source, folder, complete, false},
      {"a set of an earlier version proves nothing", source, saved, earlier_version, false},
      // Copies written after the unfinished run began are judged by its moment.
      {"written by the unfinished run", file(10, 50 * kSecond, 250 * kSecond),
       file(10, 50 * kSecond, 310 * kSecond), unfinished, true},
      {"written by it, source changed after it looked", file(10, 50 * kSecond, 295 * kSecond),
       file(10, 50 * kSecond, 310 * kSecond), unfinished, false},
      {"older copies still by the set's moment", source, saved, unfinished, true},
      {"older copy, source changed since", file(10, 50 * kSecond, 250 * kSecond), saved, unfinished, false},
  };
  for (const Case& c : cases) {
    // Streaming the case name into the expectation labels which row failed.
    EXPECT_EQ(SavedCopyIsCurrent(c.source, c.saved, c.evidence), c.current) << c.name;
  }
}

TEST(SavedCopy, TrustsOnlyLocalChangeTimes) {
  // Types are passed as plain longs, as statfs gives them. One refused value lies above 0x7FFFFFFF
  // and so also goes through the 32-bit mask before the lookup.
  EXPECT_TRUE(TrustsChangeTimes(0xEF53));       // ext4
  EXPECT_TRUE(TrustsChangeTimes(0x9123683E));   // btrfs
  EXPECT_TRUE(TrustsChangeTimes(0x01021994));   // tmpfs
  EXPECT_FALSE(TrustsChangeTimes(0x4d44));      // FAT
  EXPECT_FALSE(TrustsChangeTimes(0x2011BAB0));  // exFAT
  EXPECT_FALSE(TrustsChangeTimes(0x6969));      // NFS
  EXPECT_FALSE(TrustsChangeTimes(0xFF534D42));  // CIFS
  EXPECT_FALSE(TrustsChangeTimes(0x65735546));  // FUSE
}

}  // namespace
}  // namespace keldara
