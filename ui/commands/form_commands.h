#pragma once
// FormCommands: the handlers of the main window's buttons, without the window. Each reads and
// writes the working state through the Context, calls the engine and shows its messages through
// the dialog port; the two things only a window can do (move the keyboard focus, unload) it
// asks of WindowActions. Handlers are named after the control and the event they answer, as
// the window wires them; the file dialog's last file name lives here, as the dialog keeps it
// between two openings.
//
// None of them throws: a step that fails is abandoned as each handler's comment says.

#include <string>

#include "ui/form/context.h"

namespace keldara {

class TextBox;

// What a command asks of the window that is not working state.
class WindowActions {
 public:
  virtual ~WindowActions() = default;
  // Moves the keyboard focus to the text box; the tab page shown does not change.
  virtual void SetFocus(TextBox& box) = 0;
  // Unloads the window: its query unload (Form_QueryUnload) runs and the program ends.
  virtual void Unload() = 0;
};

class FormCommands {
 public:
  FormCommands(Context& ctx, WindowActions& window) : ctx_(ctx), window_(window) {}

  // True while a backup run is under way. The run lets the window process its events between
  // its steps, so a click can arrive meanwhile; the window refuses every command then, since a
  // second run, a restore or a load would work on the sets and the settings under the first.
  bool Busy() const { return ctx_.backup_run_active; }

  // "&Make Backups": the backup run, the counters, then "Backup complete", or for a set the run
  // made with failures (marked incomplete) a warning that says so.
  void Command8_Click();
  void Command18_Click();  // "&Restore": asks, then restores from the set in txtRestore
  // "&Exit": saves, registers or removes the autostart value, unloads. What did not take is
  // said in a box; when the settings could not be saved at all the window stays open.
  void Command9_Click();
  void Command10_Click();  // "&Cancel" (also Esc and the close box): unloads without saving
  void Command20_Click();  // "&Help": opens the help file
  void Command19_Click();  // "About"
  void Command7_Click();   // "..." of txtDestination: the folder picker
  void Command17_Click();  // "..." of txtRestore: the folder picker (the change fills the lists)
  void Command21_Click();  // "..." of txtSettingsFile: the file dialog
  void cmdAddFile_Click();
  void cmdAddFolder_Click();
  void cmdRemoveFile_Click();
  void cmdRemoveFolder_Click();
  void cmdLoadSettings_Click();
  void cmdSaveSettings_Click();
  // "Verify" of the Restore page: reads the set in txtRestore back against its record with the
  // progress window, says what it found in a box and shows the set's new state line.
  void cmdVerify_Click();

  // The file name the file dialog offers when it opens next: the one chosen last.
  const std::string& FileName() const { return file_name_; }

 private:
  // The file dialog with the settings both of its commands give it; false when it was
  // cancelled or failed, and then `chosen` is left alone.
  bool ShowFileDialog(std::string& chosen);

  Context& ctx_;
  WindowActions& window_;
  std::string file_name_;
};

// The About box's text: four lines joined by carriage return and line feed, the last empty.
std::string AboutText();

}  // namespace keldara
