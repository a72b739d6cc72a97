#include <string>

#include "backup/file_operations.h"
#include "platform/base/product.h"
#include "platform/base/text.h"
#include "platform/dialogs/dialog_port.h"
#include "platform/dialogs/message_boxes.h"
#include "platform/fs/host.h"
#include "ui/commands/attempt.h"
#include "ui/commands/form_commands.h"

// Help and About.

namespace keldara {
namespace {

// The shell's open-document operation reports success with a number above 32.
constexpr int kLastFailure = 32;

bool Open(Context& ctx, const std::string& document) {
  int result = 0;
  Attempt([&] { result = ctx.dialogs.open_document(document); });
  return result > kLastFailure;
}

}  // namespace

std::string AboutText() {
  constexpr std::string_view kLineBreak = "\r\n";
  std::string text = "Keldara by Orvellan (";
  text += product::kMakerWebAddress;
  text += ").";
  text += kLineBreak;
  // Each number in signed-number form: two blanks after "version", one after each point.
  text += "This is version ";
  text += signed_number_text(product::kVersionMajor);
  text += ".";
  text += signed_number_text(product::kVersionMinor);
  text += ".";
  text += signed_number_text(product::kVersionRevision);
  text += kLineBreak;
  text += "You can contact my via email to ";
  text += product::kMakerEmail;
  text += kLineBreak;
  return text;
}

void FormCommands::Command20_Click() {
  const std::string folder = ctx_.host.application_folder();
  const std::string compiled_help = folder + "\\Keldara_Help.chm";
  // A compiled help file is opened where one is installed (and a viewer for it is at hand);
  // the program's own manual, installed beside it, serves everywhere else.
  bool opened = false;
  Attempt([&] { opened = FileExists(ctx_, compiled_help) && Open(ctx_, compiled_help); });
  if (!opened) opened = Open(ctx_, folder + "\\Keldara_Help.html");
  if (!opened) {
    Attempt([&] { ctx_.dialogs.message_box(error_box("Error opening the helpfile.")); });
  }
}

void FormCommands::Command19_Click() {
  Attempt([&] { ctx_.dialogs.message_box(information_box(AboutText(), "About")); });
}

}  // namespace keldara
