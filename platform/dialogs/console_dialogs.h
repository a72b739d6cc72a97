#pragma once
// ConsoleDialogs: the dialog port of a run without a display. A message box is written to
// standard error; when standard input is a terminal the answer is read from it (a button's
// number or the first letters of its name, an empty line for the default button), otherwise
// the box takes its default button and says so ("(no terminal: answered Ignore)"), so an
// unattended run never waits for input that cannot come and its output tells what was done.
// The copy's error window is a box like the others (its title, the text, OK). Progress is a line at most once
// a second
// ("3 of 40 items, 1.5 MB of 9.0 MB", or "3 items, 1.5 MB so far" while the copy is still
// counting its totals) and is never cancelled; the busy cursor has nothing to show.

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>

#include "platform/dialogs/dialog_port.h"

namespace keldara {

class ConsoleDialogs final : public DialogPort {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Standard input and standard error; interactive when standard input is a terminal.
  ConsoleDialogs();
  // `in` is read only when `interactive`; `clock` times the progress lines (tests pass their own).
  ConsoleDialogs(std::istream& in, std::ostream& out, bool interactive, Clock clock = {});

  Answer message_box(const MessageBox& box) override;
  void shell_error(const ShellError& error) override;
  void progress_begin(const std::string& title) override;
  bool progress_update(const CopyProgress& progress) override;
  void progress_end() override;
  void set_busy_cursor(bool) override {}

 private:
  std::istream& in_;
  std::ostream& out_;
  bool interactive_;
  Clock clock_;
  std::string progress_title_;
  std::chrono::steady_clock::time_point last_progress_line_{};
  bool progress_line_shown_ = false;
};

// The name a button carries: "OK", "Yes", "No", "Abort", "Retry", "Ignore".
const char* answer_name(Answer answer);

}  // namespace keldara
