#include <optional>
#include <string>

#include "platform/dialogs/dialog_port.h"
#include "ui/commands/attempt.h"
#include "ui/commands/form_commands.h"
#include "ui/form/frm_main.h"

// The "..." and Add commands. A picker or file dialog that is cancelled, or that fails, leaves
// every field and list as it was: an emptied destination would send the next run somewhere
// nobody chose.

namespace keldara {
namespace {

std::optional<std::string> PickFolder(Context& ctx) {
  std::optional<std::string> chosen;
  Attempt([&] { chosen = ctx.dialogs.pick_folder(); });
  return chosen;
}

}  // namespace

bool FormCommands::ShowFileDialog(std::string& chosen) {
  FileDialogOptions options;
  options.title = "Select file to backup";
  options.filter = "All Files|*.*|";
  options.initial_name = file_name_;
  // The save form lets the user name a file that is not there yet (a new settings file).
  options.save_form = true;
  std::optional<std::string> picked;
  Attempt([&] { picked = ctx_.dialogs.pick_file(options); });
  if (!picked) return false;
  file_name_ = *picked;
  chosen = *picked;
  return true;
}

void FormCommands::Command7_Click() {
  if (auto folder = PickFolder(ctx_)) ctx_.form.txtDestination.set_text(*folder);
}

void FormCommands::Command17_Click() {
  // The change of the text lists the set it names (FillRestoreLists).
  if (auto folder = PickFolder(ctx_)) Attempt([&] { ctx_.form.txtRestore.set_text(*folder); });
}

void FormCommands::Command21_Click() {
  std::string file;
  if (ShowFileDialog(file)) ctx_.form.txtSettingsFile.set_text(file);
}

void FormCommands::cmdAddFile_Click() {
  // No check for duplicates or for the file being there: the list takes what was named.
  std::string file;
  if (ShowFileDialog(file)) Attempt([&] { ctx_.form.lstFiles.add_item(file); });
}

void FormCommands::cmdAddFolder_Click() {
  if (auto folder = PickFolder(ctx_)) Attempt([&] { ctx_.form.lstFolders.add_item(*folder); });
}

}  // namespace keldara
