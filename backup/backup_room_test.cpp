/*
 * Tests the room estimate: how HumanSize words byte counts, and that SpaceForNewSet counts only
 * the checked system files and the checked entries of the file and folder lists.
 */
#include "backup/backup_room.h"

#include <gtest/gtest.h>

#include <string>

#include "backup/system_files.h"
#include "tests/support/engine_fixture.h"

namespace keldara {
namespace {

TEST(HumanSize, ReadsAsAPersonWritesIt) {
  // 1048575 bytes is 1023.999 KB, whose tenths round to 1024.0 KB, so HumanSize moves up to "1.0
  // MB"; ~0ULL is 2^64 bytes over a 2^60 scale, 16.0 EB.
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},         {1, "1 byte"},
      {1023, "1023 bytes"},   {1024, "1.0 KB"},
      {1536, "1.5 KB"},       {1048575, "1.0 MB"},
      {1048576, "1.0 MB"},    {230 * 1048576ULL + 52429, "230.1 MB"},
      {5ULL << 30, "5.0 GB"}, {3ULL << 40, "3.0 TB"},
      {~0ULL, "16.0 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(HumanSize(c.bytes), c.text) << c.bytes;
}

class RoomTest : public test_support::EngineFixture {};

TEST_F(RoomTest, CountsWhatTheRunWillCopy) {
  for (CheckBox* box : form.system_file_boxes()) box->set_value(0);
  // The estimate with nothing checked, taken off below, so that the difference is only what the
  // checked copies add.
  const std::uint64_t overhead = SpaceForNewSet(ctx);

  tp.write("C:\\Msdos.sys", std::string(100000, 'm'));
  tp.write("C:\\WINDOWS\\Win.ini", std::string(20000, 'w'));
  tp.write("C:\\Docs\\a.doc", std::string(300000, 'a'));
  tp.write("C:\\Docs\\unchecked.doc", std::string(700000, 'u'));
  tp.write("C:\\Data\\Sub\\b.bin", std::string(2000000, 'b'));
  form.chkMsdos.set_value(1);
  form.chkwin.set_value(1);
  form.chkio.set_value(1);    // no Io.sys on this machine: counts nothing
  form.chkuser.set_value(2);  // greyed: not copied
  form.lstFiles.set_selected(form.lstFiles.add_item("C:\\Docs\\a.doc"), true);
  form.lstFiles.add_item("C:\\Docs\\unchecked.doc");
  form.lstFolders.set_selected(form.lstFolders.add_item("C:\\Data\\"), true);
  // A drive's root is never copied, so it must not count the whole drive.
  form.lstFolders.set_selected(form.lstFolders.add_item("C:\\"), true);

  const std::uint64_t needed = SpaceForNewSet(ctx) - overhead;
  // 100000 + 20000 + 300000 + 2000000 = 2420000; the unchecked and greyed entries add nothing, and
  // the upper bound leaves room for disk allocation beyond each file's size.
  EXPECT_GE(needed, 2420000u);
  EXPECT_LT(needed, 2420000u + 10 * 65536);
}

}  // namespace
}  // namespace keldara
