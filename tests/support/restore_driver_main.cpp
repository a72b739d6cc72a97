// keldara-restore-driver: the Restore command without the window, for tests that restore on a
// disk only a guest kernel can mount (tests/support/uml_fat.h). It restores everything the set
// named by its argument holds, system files included, as the Restore command does after its
// question was answered Yes, with the prefix and system folder of the environment. Every box
// and error window is written to standard output; an Abort/Retry/Ignore box is answered Abort
// (a test has nobody to retry), every other box takes its default button.
//
//   keldara-restore-driver "C:\Backup\Backup 1"
//
// With --command and a destination, it presses the window's Restore button instead, with
// "Restore system files" ticked and the destination as the window's: the question answered
// Yes, the undo set kept under that destination, what the restore undone brought back taken
// away, every disk flushed, and the final box.
//
//   keldara-restore-driver --command "D:\Backup" "D:\Backup\Before restore 1"

#include <iostream>
#include <string>

#include "platform/dialogs/dialog_port.h"
#include "platform/fs/linux_host.h"
#include "restore/custom_restore.h"
#include "restore/restore_item.h"
#include "restore/restore_lists.h"
#include "restore/system_restore.h"
#include "settings/ini/ini.h"
#include "ui/commands/form_commands.h"
#include "ui/form/context.h"
#include "ui/form/frm_main.h"

namespace {

class PrintingDialogs final : public keldara::DialogPort {
 public:
  keldara::Answer message_box(const keldara::MessageBox& box) override {
    std::cout << "box: " << box.title << ": " << box.text << "\n";
    if (box.buttons == keldara::Buttons::kAbortRetryIgnore) return keldara::Answer::kAbort;
    return box.default_answer();
  }
  void shell_error(const keldara::ShellError& error) override {
    std::cout << "error: " << error.text << "\n";
  }
  void progress_begin(const std::string&) override {}
  bool progress_update(const keldara::CopyProgress&) override { return true; }
  void progress_end() override {}
  void set_busy_cursor(bool) override {}
};

class NoWindow final : public keldara::WindowActions {
 public:
  void SetFocus(keldara::TextBox&) override {}
  void Unload() override {}
};

void check_all(keldara::CheckList& list) {
  for (int i = 0; i < list.list_count(); ++i) list.set_selected(i, true);
}

}  // namespace

int main(int argc, char** argv) {
  const bool command = argc == 4 && std::string(argv[1]) == "--command";
  if (argc != 2 && !command) {
    std::cerr << "usage: keldara-restore-driver [--command <destination>] <set>\n";
    return 64;
  }
  auto host = keldara::make_linux_host(keldara::host_options_from_environment(1, argv));
  if (!host.ok()) {
    std::cerr << "keldara-restore-driver: " << host.error().description() << "\n";
    return 1;
  }
  keldara::FrmMain form;
  PrintingDialogs dialogs;
  keldara::Ini ini(*host.value());
  keldara::Context ctx{*host.value(), form, ini, nullptr, dialogs, {}};
  keldara::ConnectRestoreLists(ctx);
  form.txtRestore.set_text(argv[argc - 1]);
  check_all(form.lstRestoreFiles);
  check_all(form.lstRestoreFolders);
  if (command) {
    form.txtDestination.set_text(argv[2]);
    form.chkRestoreSysFiles.set_value(1);
    NoWindow window;
    keldara::FormCommands(ctx, window).Command18_Click();
    std::cout << "restored\n";
    return 0;
  }
  keldara::RestoreAttributes attributes(ctx);
  keldara::RestoreSystemFiles(ctx);
  keldara::RestoreCustomFiles(ctx);
  keldara::RestoreCustomFolders(ctx);
  attributes.Tell();
  std::cout << "restored\n";
  return 0;
}
