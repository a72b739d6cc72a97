/*
 * Checks SaveSettings, LoadSettings, Form_Load and Form_QueryUnload against INI text in files
 * written through the fixture's test platform `tp`, compared line by line. Helpers turn a
 * CheckList into plain (text, mark) items and fill a list by text, while lines_of and section_of
 * cut a file down to its non-blank lines or to one section's key lines. Most tests save from one
 * FrmMain and Context and load into a NextStart, a fresh form that shares the same host, INI
 * component and dialogs, so only the files carry state between the two. Table-driven tests put
 * each case under its own SCOPED_TRACE so that a failure names its case.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/host_wrapper.h"
#include "tests/support/engine_fixture.h"

namespace keldara {
namespace {

using test_support::EngineFixture;

constexpr char kProfile[] = "C:\\Program Files\\Keldara\\Backup.ini";

// A list entry reduced to its text and its mark; the defaulted == lets a whole list be checked in
// one EXPECT_EQ.
struct Item {
  std::string text;
  bool checked = false;
  bool operator==(const Item&) const = default;
};

// Lets gtest print an Item in a failure message as its quoted text, followed by " checked" only
// when it is marked.
void PrintTo(const Item& item, std::ostream* os) {
  *os << '"' << item.text << '"' << (item.checked ? " checked" : "");
}

// Reads the entries in the list's own order, so an expectation also checks the order in which the
// list sorted them.
std::vector<Item> items_of(const CheckList& list) {
  std::vector<Item> items;
  for (const auto& entry : list.entries()) items.push_back({entry.text, entry.checked});
  return items;
}

void fill(CheckList& list, const std::vector<Item>& items) {
  for (const Item& item : items) {
    list.add_item(item.text);
  }
  // Marks by text, after all entries have taken their sorted places.
  for (int i = 0; i < list.list_count(); ++i) {
    for (const Item& item : items) {
      // Every item with a matching text sets the mark, so when two items share a text the later
      // item's mark wins for every entry with that text.
      if (item.text == list.item(i)) list.set_selected(i, item.checked);
    }
  }
}

// The lines of a file, line ends and blank lines left out, so that a comparison shows the
// keys, their order and their value forms byte for byte.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    if (c == '\n') {
      // A CRLF line end leaves '\r' behind; dropping it makes "\r\n" and "\n" files compare alike.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Blank lines are skipped: "a\r\n\r\nb" gives {"a", "b"}.
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // The last line counts even when the text has no final line end.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The key lines of one section ("[Files]" up to the next heading).
std::vector<std::string> section_of(const std::string& text, const std::string& section) {
  std::vector<std::string> lines;
  bool inside = false;
  for (const std::string& line : lines_of(text)) {
    // Any line starting with '[' is a heading and switches `inside` on only for an exact match, so
    // "[files]" does not match "Files". Lines before the first heading are never taken, and a
    // section that appears twice gives both sets of lines.
    if (!line.empty() && line.front() == '[') {
      inside = line == "[" + section + "]";
    } else if (inside) {
      lines.push_back(line);
    }
  }
  return lines;
}

class SettingsFileTest : public EngineFixture {
 protected:
  // A second window with its own working state, sharing the files and the INI component, as
  // the next start of the program would have it.
  struct NextStart {
    // The form is declared before ctx, so it is built first and ctx can hold it; the fourth member
    // is left null.
    explicit NextStart(SettingsFileTest& t, std::string settings_file)
        : ctx{t.tp.host(), form, t.ini, nullptr, t.dialogs, std::move(settings_file)} {}
    FrmMain form;
    Context ctx;
  };
};

TEST_F(SettingsFileTest, ListsRoundTripWithTheirMarks) {
  // Count holds the last index, not the number of entries: three entries give " 2" and none give
  // "-1". Non-negative numbers carry a leading space.
  const struct {
    const char* name;
    std::vector<Item> items;
    std::vector<std::string> section;
  } cases[] = {
      {"three entries, the first and the third checked",
       {{"C:\\a.txt", true}, {"C:\\b.txt", false}, {"D:\\c.txt", true}},
       {"File 0=C:\\a.txt", "chkFile 0=True", "File 1=C:\\b.txt", "chkFile 1=False", "File 2=D:\\c.txt",
        "chkFile 2=True", "Count= 2"}},
      // Stored as Count " 0"; it must come back at the next start, not be dropped.
      {"one entry", {{"C:\\only.txt", true}}, {"File 0=C:\\only.txt", "chkFile 0=True", "Count= 0"}},
      {"none", {}, {"Count=-1"}},
      {"entries given out of order and in mixed case",
       {{"d:\\Z.txt", false}, {"C:\\b.TXT", true}, {"c:\\A.txt", false}},
       {"File 0=c:\\A.txt", "chkFile 0=False", "File 1=C:\\b.TXT", "chkFile 1=True", "File 2=d:\\Z.txt",
        "chkFile 2=False", "Count= 2"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file, so keys from an earlier case cannot show up in a later one.
    const std::string file = "C:\\case" + std::to_string(n++) + ".ini";
    FrmMain saved_form;
    Context saving{tp.host(), saved_form, ini, nullptr, dialogs, file};
    fill(saved_form.lstFiles, c.items);
    // The same items go into both lists, so the Folders section must equal the Files section with
    // the key names changed.
    fill(saved_form.lstFolders, c.items);
    SaveSettings(saving);

    const std::string text = tp.read(file);
    EXPECT_EQ(section_of(text, "Files"), c.section);
    std::vector<std::string> folders = c.section;
    for (std::string& line : folders) {
      // rfind(..., 0) == 0 is a prefix test: "File 0=C:\a.txt" becomes "Folder 0=C:\a.txt". A
      // "chkFile" line does not start with "File", so at most one replacement applies to a line,
      // and Count lines stay as they are.
      if (line.rfind("File", 0) == 0) line.replace(0, 4, "Folder");
      if (line.rfind("chkFile", 0) == 0) line.replace(0, 7, "chkFolder");
    }
    EXPECT_EQ(section_of(text, "Folders"), folders);
    // Every entry was made current in turn while it was written.
    EXPECT_EQ(saved_form.lstFiles.list_index(), static_cast<int>(c.items.size()) - 1);

    NextStart next(*this, file);
    LoadSettings(next.ctx);
    // The comparison is against the saved form rather than c.items because that list is already
    // sorted: the mixed-case case comes back as c:\A.txt, C:\b.TXT, d:\Z.txt.
    EXPECT_EQ(items_of(next.form.lstFiles), items_of(saved_form.lstFiles));
    EXPECT_EQ(items_of(next.form.lstFolders), items_of(saved_form.lstFolders));
  }
}

// When the settings file is the profile, every key goes into that one file, section by section and
// in the order listed below.
TEST_F(SettingsFileTest, DefaultSettingsFileHoldsEveryKeyInItsForm) {
  ctx.CurrentSettingsFile = kProfile;
  form.chkio.set_value(0);
  form.chkuser.set_value(2);
  fill(form.lstFiles, {{"C:\\a.txt", true}});
  form.txtKeep.set_text("three");
  form.txtDestination.set_text("D:\\Sets");
  // A negative number is written as "-120" and zero as " 0"; the leading space stands where a sign
  // would be.
  form.Left = -120;
  form.Top = 0;
  form.chkRestoreSysFiles.set_value(1);
  form.cfrAuto.set_value(1);
  // With the frame checked, optDay gives Mode 3, and Interval is taken from txtIntDay.
  form.optDay.set_value(true);
  form.txtIntDay.set_text("14");
  SaveSettings(ctx);

  const std::vector<std::string> expected = {
      "[System]",
      "Msdos=1",
      "Command=1",
      "Io=0",
      "Autoexec=1",
      "Config=1",
      "System=1",
      "User=2",
      "Protocol=1",
      "SystemIni=1",
      "Win=1",
      "[Files]",
      "File 0=C:\\a.txt",
      "chkFile 0=True",
      "Count= 0",
      "[Folders]",
      "Count=-1",
      "[Startup]",
      "Keep=three",
      "Destination=D:\\Sets",
      "PositionX=-120",
      "PositionY= 0",
      "RestoreSysFilesdialog=1",
      "Mode= 3",
      "Interval=14",
  };
  EXPECT_EQ(lines_of(tp.read(kProfile)), expected);
}

TEST_F(SettingsFileTest, SavingKeepsKeysItDoesNotWrite) {
  // The profile already holds keys the save never writes, a longer list with a gap at index 4, and
  // a section of its own.
  tp.write(
      kProfile,
      "[Startup]\r\nSettingsFile=C:\\Program Files\\Keldara\\Backup.ini\r\nCount=4\r\nDate=20240101\r\n"
      "Mode= 2\r\nInterval=9\r\nExtra=kept\r\n[Files]\r\nFile 0=C:\\x\r\nchkFile 0=True\r\nFile 4=C:\\old\r\n"
      "chkFile 4=True\r\nCount= 4\r\n[Mine]\r\nx=1\r\n");
  ctx.CurrentSettingsFile = kProfile;
  form.cfrAuto.set_value(1);
  form.optEvery.set_value(true);
  SaveSettings(ctx);

  const std::string text = tp.read(kProfile);
  // Mode 1 leaves the interval of an earlier schedule in place; the counters stay side by side.
  EXPECT_EQ(section_of(text, "Startup"),
            (std::vector<std::string>{"SettingsFile=C:\\Program Files\\Keldara\\Backup.ini", "Count=4",
                                      "Date=20240101", "Mode= 1", "Interval=9", "Extra=kept", "Keep=3",
                                      "Destination=C:\\Backup", "PositionX= 2400", "PositionY= 1800",
                                      "RestoreSysFilesdialog=1"}));
  // The list section is written anew: no key of the earlier, longer list survives.
  EXPECT_EQ(section_of(text, "Files"), std::vector<std::string>{"Count=-1"});
  // A section the program does not know survives the save untouched.
  EXPECT_EQ(section_of(text, "Mine"), std::vector<std::string>{"x=1"});
}

TEST_F(SettingsFileTest, SeparateSettingsFileAndProfileGetTheirOwnKeys) {
  const std::string file = "C:\\Users\\me\\mine.ini";
  // The folder is made first, so that the separate settings file can be written into it.
  std::filesystem::create_directories(tp.host_path("C:\\Users\\me"));
  ctx.CurrentSettingsFile = file;
  form.txtKeep.set_text("5");
  form.txtDestination.set_text("E:\\Backup\\");
  form.chkRestoreSysFiles.set_value(0);
  form.cfrAuto.set_value(1);
  form.txtIntStart.set_text("7");
  SaveSettings(ctx);

  EXPECT_EQ(section_of(tp.read(file), "Startup"),
            (std::vector<std::string>{"Keep=5", "Destination=E:\\Backup\\", "PositionX= 2400",
                                      "PositionY= 1800", "RestoreSysFilesdialog= 0"}));
  // The System section holds one key for each of the ten boxes.
  EXPECT_EQ(section_of(tp.read(file), "System").size(), 10u);
  // The profile holds the schedule and copies for its own readers, but no keep count and no lists.
  const std::string profile = tp.read(kProfile);
  // The settings file stores RestoreSysFilesdialog as " 0", but the profile's copy is the plain
  // "0".
  EXPECT_EQ(lines_of(profile),
            (std::vector<std::string>{"[Startup]", "Mode= 2", "Interval=7", "Destination=E:\\Backup\\",
                                      "PositionX= 2400", "PositionY= 1800", "RestoreSysFilesdialog=0"}));

  // Loading from the settings file takes the schedule from the profile.
  NextStart next(*this, file);
  LoadSettings(next.ctx);
  EXPECT_EQ(next.form.txtKeep.text(), "5");
  EXPECT_EQ(next.form.txtDestination.text(), "E:\\Backup\\");
  EXPECT_EQ(next.form.chkRestoreSysFiles.value(), 0);
  EXPECT_EQ(next.form.cfrAuto.value(), 1);
  // No option was set before the save, so the form's starting option gave Mode 2, and loading
  // selects optStartup again.
  EXPECT_TRUE(next.form.optStartup.value());
  EXPECT_EQ(next.form.txtIntStart.text(), "7");
}

TEST_F(SettingsFileTest, SavedScheduleModeAndInterval) {
  const struct {
    const char* name;
    int frame;
    OptionButton FrmMain::*option;
    std::string mode;
    std::string interval;
  } cases[] = {
      {"frame off", 0, &FrmMain::optDay, "Mode= 0", "Interval=99"},
      {"every start", 1, &FrmMain::optEvery, "Mode= 1", "Interval=99"},
      {"every N starts", 1, &FrmMain::optStartup, "Mode= 2", "Interval=7"},
      {"every N days", 1, &FrmMain::optDay, "Mode= 3", "Interval=14"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from Interval=99, so a mode that writes no interval leaves 99 in place.
    tp.write(kProfile, "[Startup]\r\nInterval=99\r\n");
    FrmMain f;
    Context saving{tp.host(), f, ini, nullptr, dialogs, kProfile};
    f.cfrAuto.set_value(c.frame);
    (f.*c.option).set_value(true);
    f.txtIntStart.set_text("7");
    f.txtIntDay.set_text("14");
    SaveSettings(saving);
    const auto startup = section_of(tp.read(kProfile), "Startup");
    EXPECT_NE(std::find(startup.begin(), startup.end(), c.mode), startup.end());
    EXPECT_NE(std::find(startup.begin(), startup.end(), c.interval), startup.end());
  }
}

TEST_F(SettingsFileTest, LoadedScheduleSelectsOptionAndInterval) {
  enum Option { kEvery, kStartup, kDay };
  // Expected loads: with no Mode, or Mode 0 or a word, the frame is off. Modes 1 to 3 check the
  // frame, select their option and, for modes 2 and 3, put Interval verbatim (even "abc") into
  // that mode's box, emptying the box when the key is missing. Out-of-range modes such as 4, -1 or
  // 40000 check the frame but keep the starting option and boxes.
  const struct {
    const char* profile;
    int frame;
    Option option;
    std::string int_start;
    std::string int_day;
  } cases[] = {
      {"", 0, kStartup, "10", "5"},
      {"Mode= 0\r\nInterval=7\r\n", 0, kStartup, "10", "5"},
      {"Mode= 1\r\nInterval=7\r\n", 1, kEvery, "10", "5"},
      {"Mode= 2\r\nInterval=7\r\n", 1, kStartup, "7", "5"},
      {"Mode=2\r\nInterval=abc\r\n", 1, kStartup, "abc", "5"},
      {"Mode= 3\r\nInterval=14\r\n", 1, kDay, "10", "14"},
      {"Mode= 3\r\n", 1, kDay, "10", ""},  // no Interval key empties the box
      {"Mode= 4\r\nInterval=7\r\n", 1, kStartup, "10", "5"},
      {"Mode=-1\r\nInterval=7\r\n", 1, kStartup, "10", "5"},
      {"Mode=40000\r\nInterval=7\r\n", 1, kStartup, "10", "5"},
      {"Mode=abc\r\nInterval=7\r\n", 0, kStartup, "10", "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    // Each case rewrites the whole profile, so the previous case's keys are gone.
    tp.write(kProfile, std::string("[Startup]\r\n") + c.profile);
    NextStart next(*this, kProfile);
    LoadSettings(next.ctx);
    EXPECT_EQ(next.form.cfrAuto.value(), c.frame);
    EXPECT_EQ(next.form.optEvery.value(), c.option == kEvery);
    EXPECT_EQ(next.form.optStartup.value(), c.option == kStartup);
    EXPECT_EQ(next.form.optDay.value(), c.option == kDay);
    EXPECT_EQ(next.form.txtIntStart.text(), c.int_start);
    EXPECT_EQ(next.form.txtIntDay.text(), c.int_day);
    // The frame greys or enables what it holds.
    EXPECT_EQ(next.form.txtIntDay.enabled(), c.frame == 1);
  }
}

// Mode 0 unchecks the frame but leaves the option and its text as they were, only greyed.
TEST_F(SettingsFileTest, ModeZeroClearsTheFrameAndKeepsTheOptions) {
  tp.write(kProfile, "[Startup]\r\nMode= 0\r\nInterval=30\r\n");
  ctx.CurrentSettingsFile = kProfile;
  form.cfrAuto.set_value(1);
  form.optDay.set_value(true);
  form.txtIntDay.set_text("9");
  LoadSettings(ctx);
  EXPECT_EQ(form.cfrAuto.value(), 0);
  EXPECT_TRUE(form.optDay.value());
  EXPECT_EQ(form.txtIntDay.text(), "9");
  EXPECT_FALSE(form.optDay.enabled());
}

// Count absent, empty, a word or below 0 loads nothing. Otherwise Count is the last index, only
// the exact text "True" marks an entry, missing keys give empty unmarked entries, and the entries
// come back sorted.
TEST_F(SettingsFileTest, ListLoadingRules) {
  const struct {
    const char* name;
    std::string files;
    std::vector<Item> items;
  } cases[] = {
      {"no Count key", "File 0=C:\\a\r\nchkFile 0=True\r\n", {}},
      {"empty Count", "Count=\r\nFile 0=C:\\a\r\n", {}},
      {"Count that is a word", "Count=abc\r\nFile 0=C:\\a\r\n", {}},
      {"Count -1", "Count=-1\r\nFile 0=C:\\a\r\n", {}},
      {"Count below -1", "Count=-5\r\nFile 0=C:\\a\r\n", {}},
      {"one entry", "File 0=C:\\a\r\nchkFile 0=True\r\nCount= 0\r\n", {{"C:\\a", true}}},
      {"plain number",
       "Count=1\r\nFile 0=C:\\a\r\nchkFile 0=False\r\nFile 1=C:\\b\r\nchkFile 1=True\r\n",
       {{"C:\\a", false}, {"C:\\b", true}}},
      {"marks other than exactly True",
       "Count= 3\r\nFile 0=C:\\a\r\nchkFile 0=true\r\nFile 1=C:\\b\r\nchkFile 1=TRUE\r\n"
       "File 2=C:\\c\r\nchkFile 2=1\r\nFile 3=C:\\d\r\nchkFile 3=True\r\n",
       {{"C:\\a", false}, {"C:\\b", false}, {"C:\\c", false}, {"C:\\d", true}}},
      {"Count beyond the entries stored", "Count= 2\r\n", {{"", false}, {"", false}, {"", false}}},
      {"a list written by hand out of order keeps each mark with its entry",
       "Count= 2\r\nFile 0=C:\\zeta\r\nchkFile 0=True\r\nFile 1=C:\\alpha\r\nchkFile 1=False\r\n"
       "File 2=C:\\mid\r\nchkFile 2=True\r\n",
       {{"C:\\alpha", false}, {"C:\\mid", true}, {"C:\\zeta", true}}},
      {"entries equal without case count as in order",
       "Count= 1\r\nFile 0=C:\\b\r\nchkFile 0=True\r\nFile 1=c:\\B\r\n",
       {{"C:\\b", true}, {"c:\\B", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = "C:\\lists.ini";
    tp.write(file, "[Files]\r\n" + c.files);
    NextStart next(*this, file);
    LoadSettings(next.ctx);
    EXPECT_EQ(items_of(next.form.lstFiles), c.items);
    // Only a Files section was written, so the folder list stays empty.
    EXPECT_EQ(next.form.lstFolders.list_count(), 0);
  }
}

TEST_F(SettingsFileTest, LoadingAddsToTheEntriesListed) {
  const std::string file = "C:\\lists.ini";
  tp.write(file,
           "[Folders]\r\nFolder 0=C:\\b\r\nchkFolder 0=True\r\nFolder 1=C:\\d\r\nchkFolder 1=False\r\nCount= "
           "1\r\n");
  ctx.CurrentSettingsFile = file;
  fill(form.lstFolders, {{"C:\\a", false}, {"C:\\c", true}});
  LoadSettings(ctx);
  // The marks go by position in the sorted list right after each addition: mark 0 lands on
  // C:\a, mark 1 on C:\b; C:\c keeps its own.
  EXPECT_EQ(items_of(form.lstFolders),
            (std::vector<Item>{{"C:\\a", true}, {"C:\\b", false}, {"C:\\c", true}, {"C:\\d", false}}));

  // A file out of order keeps each mark with its own entry, whatever the list held before.
  tp.write("C:\\unsorted.ini",
           "[Folders]\r\nFolder 0=C:\\e\r\nchkFolder 0=False\r\nFolder 1=C:\\0\r\nchkFolder 1=True\r\nCount= "
           "1\r\n");
  ctx.CurrentSettingsFile = "C:\\unsorted.ini";
  LoadSettings(ctx);
  EXPECT_EQ(items_of(form.lstFolders), (std::vector<Item>{{"C:\\0", true},
                                                          {"C:\\a", true},
                                                          {"C:\\b", false},
                                                          {"C:\\c", true},
                                                          {"C:\\d", false},
                                                          {"C:\\e", false}}));

  // Loading the same file again lists every entry twice.
  NextStart next(*this, file);
  LoadSettings(next.ctx);
  LoadSettings(next.ctx);
  // On the second load C:\b goes in beside the first C:\b and mark 0 (True) lands on index 0; then
  // C:\d goes in and mark 1 (False) lands on index 1, which clears the second C:\b.
  EXPECT_EQ(items_of(next.form.lstFolders),
            (std::vector<Item>{{"C:\\b", true}, {"C:\\b", false}, {"C:\\d", false}, {"C:\\d", false}}));
}

TEST_F(SettingsFileTest, CountsBeyondTheEntriesStoredAreBounded) {
  const std::string file = "C:\\lists.ini";
  {
    SCOPED_TRACE("Count 30000 with nothing stored: one empty entry per index");
    tp.write(file, "[Files]\r\nCount=30000\r\n");
    NextStart next(*this, file);
    LoadSettings(next.ctx);
    // Count 30000 is the last index, so 30001 empty entries appear.
    EXPECT_EQ(next.form.lstFiles.list_count(), 30001);
  }
  {
    SCOPED_TRACE("a Count no 16-bit writer can store: stops after index 32767");
    tp.write(file, "[Files]\r\nCount=2147483647\r\nFile 0=C:\\a\r\nchkFile 0=True\r\n");
    NextStart next(*this, file);
    LoadSettings(next.ctx);
    // Indexes stop at 32767, giving 32768 entries; C:\a sorts after the empty entries and ends up
    // at the last index.
    ASSERT_EQ(next.form.lstFiles.list_count(), 32768);
    EXPECT_EQ(next.form.lstFiles.item(32767), "C:\\a");
  }
  {
    SCOPED_TRACE("a list longer than 32768 entries that this program saved comes back whole");
    FrmMain big;
    Context saving{tp.host(), big, ini, nullptr, dialogs, file};
    // Adding 100000 keeps every text at six digits, so the sorted order equals the insertion
    // order.
    for (int i = 0; i < 33000; ++i) big.lstFiles.add_item("C:\\f" + std::to_string(100000 + i));
    // The mark goes beyond index 32767 to show that entries past that point keep their marks too.
    big.lstFiles.set_selected(32999, true);
    SaveSettings(saving);
    NextStart next(*this, file);
    LoadSettings(next.ctx);
    EXPECT_EQ(items_of(next.form.lstFiles), items_of(big.lstFiles));
  }
}

TEST_F(SettingsFileTest, CheckBoxStatesFromTheFile) {
  const std::string file = "C:\\boxes.ini";
  tp.write(file,
           "[System]\r\nMsdos=2\r\nCommand=5\r\nIo=0\r\nAutoexec=1\r\nConfig=-1\r\n[Startup]\r\n"
           "RestoreSysFilesdialog= 1\r\n");
  ctx.CurrentSettingsFile = file;
  LoadSettings(ctx);
  EXPECT_EQ(form.chkMsdos.value(), 2);    // greyed
  EXPECT_EQ(form.chkcommand.value(), 1);  // 5 is refused: the box keeps its state
  EXPECT_EQ(form.chkio.value(), 0);
  EXPECT_EQ(form.chkautoexec.value(), 1);
  EXPECT_EQ(form.chkconfig.value(), 1);  // -1 is refused too
  EXPECT_EQ(form.chksystem.value(), 0);  // missing reads as 0
  EXPECT_EQ(form.chkRestoreSysFiles.value(), 1);
}

TEST_F(SettingsFileTest, MissingFilesGiveTheDefaults) {
  ctx.CurrentSettingsFile = "C:\\nowhere\\settings.ini";
  LoadSettings(ctx);
  // Each system-file box reads 0 when no file is there.
  for (CheckBox* box : form.system_file_boxes()) EXPECT_EQ(box->value(), 0);
  EXPECT_EQ(form.lstFiles.list_count(), 0);
  EXPECT_EQ(form.lstFolders.list_count(), 0);
  EXPECT_EQ(form.txtKeep.text(), "");
  EXPECT_EQ(form.txtDestination.text(), "");
  EXPECT_EQ(form.Left, 0);
  EXPECT_EQ(form.Top, 0);
  EXPECT_EQ(form.chkRestoreSysFiles.value(), 0);
  EXPECT_EQ(form.cfrAuto.value(), 0);
  EXPECT_TRUE(form.optStartup.value());
  EXPECT_EQ(form.txtIntStart.text(), "10");
  EXPECT_EQ(form.txtIntDay.text(), "5");
}

TEST_F(SettingsFileTest, UnusableSettingsPathsReadDefaultsAndNeverStop) {
  tp.write("C:\\Program Files\\Keldara\\Backup.ini", "[Startup]\r\nMode= 2\r\nInterval=4\r\n");
  for (const std::string path :
       {"", "C:\\Program Files", "C:\\", "Q:\\settings.ini", "C:\\a\\b\\c\\missing.ini"}) {
    SCOPED_TRACE(path);
    NextStart next(*this, path);
    // The entry added beforehand must still be there after the load: a failed read does not clear
    // the list.
    next.form.lstFiles.add_item("C:\\kept.txt");
    LoadSettings(next.ctx);
    EXPECT_EQ(next.form.chkMsdos.value(), 0);
    EXPECT_EQ(next.form.txtKeep.text(), "");
    EXPECT_EQ(next.form.lstFiles.list_count(), 1);
    // The schedule still comes from the profile.
    EXPECT_EQ(next.form.txtIntStart.text(), "4");
    SaveSettings(next.ctx);
    // Saving onto a folder's path must leave that folder in place.
    EXPECT_TRUE(std::filesystem::is_directory(tp.host_path("C:\\Program Files")));
  }
  // Saving under missing folders creates none of them.
  EXPECT_FALSE(tp.exists("C:\\a"));
  // The profile's own writes went through each time.
  EXPECT_NE(tp.read(kProfile).find("RestoreSysFilesdialog=0"), std::string::npos);
}

TEST_F(SettingsFileTest, ReadOnlyProfileLosesWritesWithoutStopping) {
  const std::string before = "[Startup]\r\nSettingsFile=C:\\s.ini\r\nMode= 1\r\n";
  tp.write(kProfile, before);
  // Only the owner may read, so every write to the profile fails.
  std::filesystem::permissions(tp.host_path(kProfile), std::filesystem::perms::owner_read);
  ctx.CurrentSettingsFile = kProfile;
  form.txtSettingsFile.set_text("C:\\other.ini");
  SaveSettings(ctx);
  Form_QueryUnload(ctx);
  // The file is unchanged byte for byte, and neither call let an exception escape, or the test
  // would have stopped here.
  EXPECT_EQ(tp.read(kProfile), before);
}

TEST_F(SettingsFileTest, AFailedEntryDoesNotCostTheRestOfTheSave) {
  ctx.CurrentSettingsFile = kProfile;
  fill(form.lstFiles, {{"C:\\a", true}, {"C:\\b", true}});
  // The first time the list is walked, making the entry current runs out of memory.
  bool failed = false;
  // The list's changed signal fires when an entry is made current; only its first firing throws.
  form.lstFiles.changed.connect([&] {
    if (!failed) {
      failed = true;
      throw std::bad_alloc();
    }
  });
  SaveSettings(ctx);
  EXPECT_TRUE(failed);
  // The entry that failed is missing, but the list section is whole: its Count is written and
  // the other sections follow.
  EXPECT_EQ(section_of(tp.read(kProfile), "Files"),
            (std::vector<std::string>{"File 1=C:\\b", "chkFile 1=True", "Count= 1"}));
  EXPECT_EQ(section_of(tp.read(kProfile), "Folders"), std::vector<std::string>{"Count=-1"});
}

// Counts the whole-file writes the host is asked for.
class CountingHost : public HostWrapper {
 public:
  using HostWrapper::HostWrapper;
  // Records the path and then leaves the write to the wrapped host.
  Status write_file_atomic(std::string_view path, std::string_view contents) override {
    writes.emplace_back(path);
    return HostWrapper::write_file_atomic(path, contents);
  }
  std::vector<std::string> writes;
};

TEST_F(SettingsFileTest, SaveWritesEachFileOnce) {
  CountingHost host(tp.host());
  Ini counted_ini(host);
  Context counted{host, form, counted_ini, nullptr, dialogs, kProfile};
  for (int i = 0; i < 50; ++i) form.lstFiles.add_item("C:\\f" + std::to_string(i));
  SaveSettings(counted);
  // Fifty entries still give one write of the profile.
  EXPECT_EQ(host.writes, std::vector<std::string>{kProfile});

  host.writes.clear();
  counted.CurrentSettingsFile = "C:\\mine.ini";
  form.txtDestination.set_text("D:\\Elsewhere");  // so that the profile changes too
  SaveSettings(counted);
  // The settings file is written before the profile.
  EXPECT_EQ(host.writes, (std::vector<std::string>{"C:\\mine.ini", kProfile}));
}

TEST_F(SettingsFileTest, FormLoadFindsTheSettingsFile) {
  {
    SCOPED_TRACE("no profile: the profile is the settings file");
    Form_Load(ctx);
    // With no profile file present, the profile becomes the settings file and is shown in the box.
    EXPECT_EQ(ctx.CurrentSettingsFile, kProfile);
    EXPECT_EQ(form.txtSettingsFile.text(), kProfile);
    EXPECT_EQ(form.txtKeep.text(), "");
  }
  {
    SCOPED_TRACE("SettingsFile names another file");
    tp.write(kProfile, "[Startup]\r\nSettingsFile=C:\\Mine\\s.ini\r\nKeep=9\r\nMode= 1\r\n");
    tp.write("C:\\Mine\\s.ini", "[Startup]\r\nKeep=7\r\n");
    NextStart next(*this, "");
    Form_Load(next.ctx);
    EXPECT_EQ(next.ctx.CurrentSettingsFile, "C:\\Mine\\s.ini");
    EXPECT_EQ(next.form.txtSettingsFile.text(), "C:\\Mine\\s.ini");
    // Keep comes from the named file (7), not from the profile (9), while the schedule comes from
    // the profile.
    EXPECT_EQ(next.form.txtKeep.text(), "7");
    EXPECT_TRUE(next.form.optEvery.value());
  }
}

TEST_F(SettingsFileTest, QueryUnloadRecordsTheTextOfTheBox) {
  tp.write(kProfile, "[Startup]\r\nSettingsFile=C:\\old.ini\r\nMode= 2\r\n");
  form.txtSettingsFile.set_text("D:\\typed but never used.ini");
  Form_QueryUnload(ctx);
  // Only SettingsFile is replaced; Mode keeps its place and value.
  EXPECT_EQ(lines_of(tp.read(kProfile)),
            (std::vector<std::string>{"[Startup]", "SettingsFile=D:\\typed but never used.ini", "Mode= 2"}));
}

}  // namespace
}  // namespace keldara
