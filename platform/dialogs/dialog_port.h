#pragma once
// The dialog port: every window that is not the main window goes through this interface —
// message boxes, the shell copy's error and progress windows, the busy cursor, the folder
// picker, the file dialog and opening a document. Implementations: the Qt one (ui/), the
// console one (platform/dialogs/console_dialogs.h) and the scripted one for tests
// (platform/dialogs/scripted_dialogs.h). All calls come from the program's one thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldara {

enum class Icon { kNone, kInformation, kWarning, kError };
enum class Buttons { kOk, kYesNo, kAbortRetryIgnore };
enum class Answer { kOk, kYes, kNo, kAbort, kRetry, kIgnore };

struct MessageBox {
  std::string text;
  std::string title;
  Icon icon = Icon::kNone;
  Buttons buttons = Buttons::kOk;
  // Index of the default button within `buttons`, counted from 0 (Ignore of Abort/Retry/Ignore is 2).
  int default_button = 0;
  // Details the user may open under the text (a list too long for the text itself); "" for none.
  std::string detailed_text;

  // The answer of button `index` of this box's set.
  Answer answer_at(int index) const;
  Answer default_answer() const { return answer_at(default_button); }
  std::vector<Answer> answers() const;
};

// The shell's own error window for a copy that could not be made. The program never sees it
// as a failure; it is shown and the copy goes on with (or ends before) the next item.
struct ShellError {
  std::string item;         // the Windows path of the file or folder concerned
  int number = 0;           // the error number (platform/base/error.h)
  std::string description;  // its description
  std::string text;         // the whole text the window shows
  // True when the item the copy was given is not there at all (no such file or folder, a
  // folder on its way missing, its drive not mapped): there was nothing to copy. False for
  // everything that failed while copying something that is there, an item inside a folder
  // that vanished meanwhile included.
  bool source_missing = false;
  // True when the copy ended with this window: its disk is full, or failed (gone, or made
  // read-only), so every later item would fail as well.
  bool stops_copy = false;
};

// The title of the shell copy's error window.
inline constexpr char kShellErrorTitle[] = "Error Copying File or Folder";

// What a progress window shows while a long copy runs.
struct CopyProgress {
  std::uint64_t items_done = 0;
  std::uint64_t items_total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  double seconds_left = 0;  // estimate; 0 when unknown
  std::string current_item;
  // False until the copy has counted what it will copy; until then items_total and bytes_total
  // mean nothing and a window shows only what was done.
  bool totals_known = false;
};

struct FileDialogOptions {
  std::string title;
  std::string filter;        // "All Files|*.*|"
  std::string initial_name;  // the file name last chosen
  bool save_form = true;
};

class DialogPort {
 public:
  virtual ~DialogPort() = default;

  // Shows a modal box and returns the button chosen; one of box.answers().
  virtual Answer message_box(const MessageBox& box) = 0;

  // The shell copy's error window.
  virtual void shell_error(const ShellError& error) = 0;

  // The shell copy's progress window: opened once a copy has run for about a second,
  // updated as it goes (update returns false when the user pressed Cancel), then closed.
  virtual void progress_begin(const std::string& title) = 0;
  virtual bool progress_update(const CopyProgress& progress) = 0;
  virtual void progress_end() = 0;

  // The mouse cursor: the hourglass while true.
  virtual void set_busy_cursor(bool busy) = 0;

  // Lets the window process its pending messages (repaint, clicks) between steps of a run.
  virtual void process_events() {}

  // The folder picker; nullopt when cancelled or failed.
  virtual std::optional<std::string> pick_folder() { return std::nullopt; }
  // The file dialog; nullopt when cancelled or failed.
  virtual std::optional<std::string> pick_file(const FileDialogOptions&) { return std::nullopt; }
  // Opens a document with the program registered for it; a result of 32 or less is a failure.
  virtual int open_document(const std::string& /*windows_path*/) { return 0; }
};

}  // namespace keldara
