#include "ui/commands/form_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/engine_fixture.h"
#include "ui/form/frm_main.h"

// The handlers without a window. What the user does through the window (Make Backups,
// Restore, Exit, Add and Remove...) is tested on the real window (ui/window); these cover what
// does not need one: the texts, the help file's fallbacks and the file dialog's settings.

namespace keldara {
namespace {

class RecordingWindow final : public WindowActions {
 public:
  void SetFocus(TextBox& box) override { focused.push_back(&box); }
  void Unload() override { ++unloads; }
  std::vector<TextBox*> focused;
  int unloads = 0;
};

class FormCommandsTest : public test_support::EngineFixture {
 protected:
  RecordingWindow window;
  FormCommands commands{ctx, window};
};

TEST_F(FormCommandsTest, AboutShowsFourLinesWithTheVersionNumbersInSignedForm) {
  commands.Command19_Click();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  const MessageBox& box = dialogs.boxes[0];
  EXPECT_EQ(box.title, "About");
  EXPECT_EQ(box.icon, Icon::kInformation);
  EXPECT_EQ(box.buttons, Buttons::kOk);
  EXPECT_EQ(box.text,
            "Keldara by Orvellan (https://keldara.example).\r\n"
            "This is version  2. 0. 0\r\n"
            "You can contact my via email to support@keldara.example\r\n");
}

TEST_F(FormCommandsTest, HelpOpensTheCompiledHelpThenTheManualAndSaysWhenNothingOpens) {
  const std::string folder = "C:\\Program Files\\Keldara\\";
  struct Case {
    bool chm_installed;
    int open_result;  // what every opening gives
    std::vector<std::string> opened;
    bool error_shown;
  };
  const std::vector<Case> cases = {
      {true, 42, {folder + "Keldara_Help.chm"}, false},
      // No compiled help installed: the manual beside the program.
      {false, 42, {folder + "Keldara_Help.html"}, false},
      // Nothing opens (no viewer, no manual): one message.
      {true, 2, {folder + "Keldara_Help.chm", folder + "Keldara_Help.html"}, true},
      {false, 32, {folder + "Keldara_Help.html"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.chm_installed) + " " + std::to_string(c.open_result));
    test_support::TestPrefix prefix;
    ScriptedDialogs script;
    Context context{prefix.host(), form, ini, nullptr, script, {}};
    FormCommands help(context, window);
    if (c.chm_installed) prefix.write(folder + "Keldara_Help.chm", "help");
    script.open_document_result = c.open_result;
    help.Command20_Click();
    EXPECT_EQ(script.opened_documents, c.opened);
    ASSERT_EQ(script.boxes.size(), c.error_shown ? 1u : 0u);
    if (c.error_shown) {
      EXPECT_EQ(script.boxes[0].text, "Error opening the helpfile.");
      EXPECT_EQ(script.boxes[0].title, "Error");
      EXPECT_EQ(script.boxes[0].icon, Icon::kError);
    }
  }
}

TEST_F(FormCommandsTest, TheFileDialogIsTheSaveFormAndOffersTheNameChosenLast) {
  dialogs.pick_file_next("C:\\Settings\\mine.ini");
  commands.Command21_Click();
  dialogs.pick_file_next(std::nullopt);  // cancelled
  commands.cmdAddFile_Click();
  dialogs.pick_file_next("C:\\notes.txt");
  commands.cmdAddFile_Click();

  ASSERT_EQ(dialogs.file_dialogs.size(), 3u);
  for (const FileDialogOptions& options : dialogs.file_dialogs) {
    EXPECT_EQ(options.title, "Select file to backup");
    EXPECT_EQ(options.filter, "All Files|*.*|");
    EXPECT_TRUE(options.save_form);
  }
  EXPECT_EQ(dialogs.file_dialogs[0].initial_name, "");
  // Both commands share the one dialog; a cancelled one keeps the name it had.
  EXPECT_EQ(dialogs.file_dialogs[1].initial_name, "C:\\Settings\\mine.ini");
  EXPECT_EQ(dialogs.file_dialogs[2].initial_name, "C:\\Settings\\mine.ini");
  EXPECT_EQ(commands.FileName(), "C:\\notes.txt");
  EXPECT_EQ(form.txtSettingsFile.text(), "C:\\Settings\\mine.ini");
  ASSERT_EQ(form.lstFiles.list_count(), 1);
  EXPECT_EQ(form.lstFiles.item(0), "C:\\notes.txt");
}

TEST_F(FormCommandsTest, ExitWithoutARegistrySavesAndUnloads) {
  // The registry is only there in the program; a window without it still saves and leaves.
  form.txtKeep.set_text("7");
  ctx.CurrentSettingsFile = "C:\\Program Files\\Keldara\\Backup.ini";
  commands.Command9_Click();
  EXPECT_EQ(window.unloads, 1);
  EXPECT_NE(tp.read("C:\\Program Files\\Keldara\\Backup.ini").find("Keep=7"), std::string::npos);
}

}  // namespace
}  // namespace keldara
