/*
 * Carries the dialog port's boxes and progress windows to a text console. message_box prints the
 * title, text, details and a numbered row of buttons, then either reads answer lines until one
 * names a button or, without a terminal, takes the default button and prints which one it took.
 * chosen_button matches a line by number or by the start of a name in any case, and answer_name
 * gives the names that are both printed and matched. shell_error goes through the same box via
 * shell_error_box. progress_update keeps the time of its last printed line, so at most one line a
 * second is written.
 */
#include "platform/dialogs/console_dialogs.h"

#include <unistd.h>

#include <iostream>
#include <string_view>

#include "platform/base/text.h"
#include "platform/dialogs/message_boxes.h"
#include "platform/dialogs/progress_text.h"

namespace keldara {
namespace {

// The label printed in brackets before the title; kNone gives null, so message_box prints no
// brackets at all.
const char* icon_name(Icon icon) {
  switch (icon) {
    case Icon::kInformation:
      return "Information";
    case Icon::kWarning:
      return "Warning";
    case Icon::kError:
      return "Error";
    case Icon::kNone:
      return nullptr;
  }
  return nullptr;
}

// The button an answer line names: its number, or the start of its name; -1 when none or
// more than one button fits.
int chosen_button(std::string_view line, const std::vector<Answer>& answers) {
  if (line.empty()) return -1;
  // All digits are read as a button number counted from 1, so "3" on Abort/Retry/Ignore gives
  // index 2.
  if (line.find_first_not_of("0123456789") == std::string_view::npos) {
    // More than three digits can name no button; refusing them here keeps the stoi conversion
    // within int.
    if (line.size() > 3) return -1;
    const int number = std::stoi(std::string(line));
    return (number >= 1 && number <= static_cast<int>(answers.size())) ? number - 1 : -1;
  }
  // Otherwise the line must be the start of a name in any case, so "r" picks Retry; a start that
  // fits two buttons returns -1 at the second match.
  const std::string wanted = fold_case(line);
  int found = -1;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const std::string name = fold_case(answer_name(answers[i]));
    if (name.compare(0, wanted.size(), wanted) == 0) {
      if (found >= 0) return -1;
      found = static_cast<int>(i);
    }
  }
  return found;
}

}  // namespace

const char* answer_name(Answer answer) {
  switch (answer) {
    case Answer::kOk:
      return "OK";
    case Answer::kYes:
      return "Yes";
    case Answer::kNo:
      return "No";
    case Answer::kAbort:
      return "Abort";
    case Answer::kRetry:
      return "Retry";
    case Answer::kIgnore:
      return "Ignore";
  }
  // Reached only by a value outside the enum's listed members.
  return "OK";
}

ConsoleDialogs::ConsoleDialogs() : ConsoleDialogs(std::cin, std::cerr, ::isatty(STDIN_FILENO) == 1) {}

ConsoleDialogs::ConsoleDialogs(std::istream& in, std::ostream& out, bool interactive, Clock clock)
    : in_(in), out_(out), interactive_(interactive), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

Answer ConsoleDialogs::message_box(const MessageBox& box) {
  const std::vector<Answer> answers = box.answers();
  // A default outside the box's buttons falls back to the first, so answers[default_index] below
  // is always in range.
  int default_index = box.default_button;
  if (default_index < 0 || default_index >= static_cast<int>(answers.size())) default_index = 0;

  out_ << "\n";
  if (const char* icon = icon_name(box.icon)) out_ << "[" << icon << "] ";
  out_ << box.title << "\n" << box.text << "\n";
  // A console has no button that opens them, so the details follow the text.
  if (!box.detailed_text.empty()) out_ << box.detailed_text << (box.detailed_text.back() == '\n' ? "" : "\n");
  for (std::size_t i = 0; i < answers.size(); ++i) {
    out_ << "  " << (i + 1) << ") " << answer_name(answers[i]);
    if (static_cast<int>(i) == default_index) out_ << " (default)";
  }
  out_ << "\n";

  if (!interactive_) {
    // Whoever reads a login run's output afterwards learns which way the run went on.
    out_ << "(no terminal: answered " << answer_name(answers[default_index]) << ")\n";
    out_.flush();
    return answers[default_index];
  }
  for (;;) {
    out_ << "Answer [" << answer_name(answers[default_index]) << "]: ";
    out_.flush();
    std::string line;
    // The input has ended: nobody is left to ask, so the default stands.
    if (!std::getline(in_, line)) {
      out_ << "\n";
      return answers[default_index];
    }
    const std::string_view answer = trim_blanks(line);
    // A blank or all-blank line takes the default shown in the prompt's brackets.
    if (answer.empty()) return answers[default_index];
    const int chosen = chosen_button(answer, answers);
    if (chosen >= 0) return answers[static_cast<std::size_t>(chosen)];
    // An answer that fits no button, or fits more than one, asks again rather than guessing.
    out_ << "Please answer with a number from 1 to " << answers.size() << " or a button's name.\n";
  }
}

void ConsoleDialogs::shell_error(const ShellError& error) {
  // The same window the desktop shows: a box of its own, with its title and its one button.
  message_box(shell_error_box(error));
}

void ConsoleDialogs::progress_begin(const std::string& title) {
  progress_title_ = title;
  progress_line_shown_ = false;
  out_ << title << "\n";
  out_.flush();
}

bool ConsoleDialogs::progress_update(const CopyProgress& progress) {
  const auto now = clock_();
  // The first update after progress_begin always prints; later ones within a second of the last
  // printed line are dropped but still return true, since a console offers no Cancel.
  if (progress_line_shown_ && now - last_progress_line_ < std::chrono::seconds(1)) return true;
  progress_line_shown_ = true;
  last_progress_line_ = now;
  out_ << "  " << progress_counts_text(progress);
  const std::string time_left = progress_time_left_text(progress);
  if (!time_left.empty()) out_ << ", about " << time_left << " left";
  if (!progress.current_item.empty()) out_ << ": " << progress.current_item;
  out_ << "\n";
  out_.flush();
  return true;
}

void ConsoleDialogs::progress_end() {
  progress_title_.clear();
}

}  // namespace keldara
