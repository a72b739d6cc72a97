/*
 * Tests ConsoleDialogs against string streams. The cases cover an interactive run reading answer
 * lines, a run without a terminal that takes the default and leaves its input unread, the copy's
 * error window shown as an OK box, and progress lines thinned to one a second by a clock the test
 * moves by hand. Each case checks both the answer returned and the exact text written, since the
 * printed buttons and the "(no terminal: ...)" line are all a reader of an unattended run sees.
 */
#include "platform/dialogs/console_dialogs.h"

#include <gtest/gtest.h>

#include <sstream>

namespace keldara {
namespace {

MessageBox retry_box() {
  MessageBox box;
  box.text = "Unable to restore C:\\Msdos.sys. Error number is 53 Error description is File not found.";
  box.title = "Error";
  box.icon = Icon::kError;
  box.buttons = Buttons::kAbortRetryIgnore;
  // Index 1 of Abort/Retry/Ignore, so Retry is the answer the empty-line and ended-input cases
  // expect.
  box.default_button = 1;
  return box;
}

TEST(ConsoleDialogs, ShowsTheBoxAndReadsAnswers) {
  struct Case {
    std::string input;
    Answer expected;
  } cases[] = {
      {"\n", Answer::kRetry},            // empty line: the default
      {"3\n", Answer::kIgnore},          // a number
      {"a\n", Answer::kAbort},           // a first letter
      {"  IGNORE \n", Answer::kIgnore},  // a whole name, any case
      {"x\n9\nr\n", Answer::kRetry},     // asked again until an answer fits
      {"", Answer::kRetry},              // input ended: the default
  };
  // Each case gets fresh streams and a fresh port, so input left over from one case cannot answer
  // the next.
  for (const auto& [input, expected] : cases) {
    std::istringstream in(input);
    std::ostringstream out;
    ConsoleDialogs dialogs(in, out, true);
    EXPECT_EQ(dialogs.message_box(retry_box()), expected) << input;
    // The box is printed the same whatever the answer, including when the input ends at once.
    EXPECT_NE(out.str().find("[Error] Error\nUnable to restore C:\\Msdos.sys."), std::string::npos)
        << out.str();
    // Buttons are numbered from 1, two spaces apart, and only the default one is marked.
    EXPECT_NE(out.str().find("1) Abort  2) Retry (default)  3) Ignore"), std::string::npos) << out.str();
  }

  // A console has no details button: the details follow the text, before the answers.
  MessageBox yes_no{"Restore?",      "Confirm", Icon::kWarning,
                    Buttons::kYesNo, 1,         "Files\n  C:\\a.txt: replaced"};
  std::istringstream in("y\n");
  std::ostringstream out;
  ConsoleDialogs dialogs(in, out, true);
  EXPECT_EQ(dialogs.message_box(yes_no), Answer::kYes);
  // The details sit between the text and the button row, and a newline is added because they do
  // not end with one.
  EXPECT_NE(out.str().find("Confirm\nRestore?\nFiles\n  C:\\a.txt: replaced\n  1) Yes"), std::string::npos)
      << out.str();
}

TEST(ConsoleDialogs, WithoutATerminalTakesTheDefaultAndSaysSo) {
  std::istringstream in("1\n");  // never read
  std::ostringstream out;
  ConsoleDialogs dialogs(in, out, false);
  EXPECT_EQ(dialogs.message_box(retry_box()), Answer::kRetry);
  EXPECT_NE(out.str().find("  1) Abort  2) Retry (default)  3) Ignore\n(no terminal: answered Retry)\n"),
            std::string::npos)
      << out.str();
  MessageBox ok{"Done.", "Keldara", Icon::kInformation, Buttons::kOk, 0, {}};
  EXPECT_EQ(dialogs.message_box(ok), Answer::kOk);
  std::string rest;
  std::getline(in, rest);
  // No line was read by either box, so the "1" is still the next line of input.
  EXPECT_EQ(rest, "1");
}

TEST(ConsoleDialogs, CopyErrorsAndProgressLines) {
  std::istringstream in;
  std::ostringstream out;
  auto now = std::chrono::steady_clock::time_point{};
  // The clock returns `now`, which the test moves forward, so the one-second spacing is checked
  // without waiting.
  ConsoleDialogs dialogs(in, out, false, [&] { return now; });

  // The copy's error window is a whole box: title, text, button and the answer taken.
  dialogs.shell_error({"C:\\Docs\\a.txt", 70, "Permission denied", "Cannot copy a.txt: Permission denied."});
  EXPECT_EQ(
      out.str(),
      "\n[Error] Error Copying File or Folder\nCannot copy a.txt: Permission denied.\n  1) OK (default)\n"
      "(no terminal: answered OK)\n");

  out.str("");
  dialogs.progress_begin("Copying...");
  // 1536 bytes prints as 1.5 KB, 3 * 1024 * 1024 as 3.0 MB, and a seconds_left of 12 as "about 12
  // seconds left", shown because totals_known is true.
  CopyProgress progress{1, 4, 1536, 3 * 1024 * 1024, 12, "C:\\Docs\\big.bin", true};
  EXPECT_TRUE(dialogs.progress_update(progress));
  now += std::chrono::milliseconds(400);
  EXPECT_TRUE(dialogs.progress_update(progress));  // within the second: no line
  // 400 + 700 = 1100 ms since the first line, more than a second, so this update prints, now with
  // items_done 2.
  now += std::chrono::milliseconds(700);
  progress.items_done = 2;
  EXPECT_TRUE(dialogs.progress_update(progress));
  // progress_end writes nothing, so the output holds exactly the title and two lines.
  dialogs.progress_end();
  EXPECT_EQ(out.str(),
            "Copying...\n"
            "  1 of 4 items, 1.5 KB of 3.0 MB, about 12 seconds left: C:\\Docs\\big.bin\n"
            "  2 of 4 items, 1.5 KB of 3.0 MB, about 12 seconds left: C:\\Docs\\big.bin\n");
}

// One progress report, built field by field: GCC 12 at -O3 takes the string inside a table of
// nested braces for read before it is written (a false maybe-uninitialized in its destructor).
CopyProgress Progress(std::uint64_t items_done, std::uint64_t items_total, std::uint64_t bytes_done,
                      std::uint64_t bytes_total, double seconds_left, const std::string& item,
                      bool totals_known) {
  CopyProgress progress;
  progress.items_done = items_done;
  progress.items_total = items_total;
  progress.bytes_done = bytes_done;
  progress.bytes_total = bytes_total;
  progress.seconds_left = seconds_left;
  progress.current_item = item;
  progress.totals_known = totals_known;
  return progress;
}

TEST(ConsoleDialogs, ProgressShowsTotalsAndTimeLeftOnlyOnceTheyAreKnown) {
  struct Case {
    std::string name;
    CopyProgress progress;
    std::string line;
  } cases[] = {
      {"still counting: what was done so far, no estimate",
       Progress(3143, 0, 116916224, 0, 30, "C:\\Docs\\x", false),
       "  3143 items, 111.5 MB so far: C:\\Docs\\x\n"},
      {"still counting, one item", Progress(1, 0, 100, 0, 0, "", false), "  1 item, 100 bytes so far\n"},
      {"counted", Progress(3143, 5000, 116916224, 209715200, 30, "", true),
       "  3143 of 5000 items, 111.5 MB of 200.0 MB, about 30 seconds left\n"},
      {"counted, no estimate yet", Progress(0, 5000, 0, 209715200, 0, "", true),
       "  0 of 5000 items, 0 bytes of 200.0 MB\n"},
  };
  // 116916224 bytes is 111.5 MB and 209715200 is exactly 200.0 MB; the time left shows only when
  // totals_known is true and seconds_left is above 0.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::istringstream in;
    std::ostringstream out;
    ConsoleDialogs dialogs(in, out, false);
    dialogs.progress_begin("Copying...");
    EXPECT_TRUE(dialogs.progress_update(test.progress));
    EXPECT_EQ(out.str(), "Copying...\n" + test.line);
  }
}

}  // namespace
}  // namespace keldara
