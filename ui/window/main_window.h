#pragma once
// FrmMainWindow: the program's one window, a view of the working state (FrmMain). Four tab
// pages of one tab control (Source, Destination, Options, Restore) hold the controls, with the
// row of command buttons below; every control carries its control name as its object name and
// stands at its place in twips, turned into pixels through the screen's logical DPI.
//
// Keys: Enter presses Make Backups (Command8), or the button that has the focus; Esc presses
// Cancel (Command10); Alt with the underlined letter presses a button of the row. The close
// box does what Cancel does. While a backup run is under way (it lets the window repaint and
// take clicks between its steps) every command, Esc and the close box are refused.
//
// The window does not load the settings itself: Form_Load runs before it is made (the start
// procedure does that), and it shows what the working state holds. Unloading it (Exit, Cancel,
// Esc, the close box) runs Form_QueryUnload once, hides it and raises Unloaded.

#include <QDialog>
#include <map>
#include <memory>

#include "ui/commands/form_commands.h"
#include "ui/form/context.h"

class QLineEdit;
class QPushButton;

namespace keldara::view {

class FrmMainWindow final : public QDialog, private WindowActions {
  Q_OBJECT

 public:
  explicit FrmMainWindow(Context& ctx);
  ~FrmMainWindow() override;

  // Moves the window to the position the working state holds (Left and Top, in twips). A
  // position that lies off every screen (a settings file from another machine, a screen since
  // removed) puts the window on the primary screen instead, where the user can reach it.
  void MoveToFormPosition();

  FormCommands& Commands() { return commands_; }
  bool IsUnloaded() const { return unloaded_; }

 Q_SIGNALS:
  void Unloaded();

 protected:
  bool event(QEvent* event) override;
  void reject() override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  // WindowActions, for the commands.
  void SetFocus(TextBox& box) override;
  void Unload() override;

  void BuildButtonRow();
  void BuildSourcePage(QWidget& page);
  void BuildDestinationPage(QWidget& page);
  void BuildOptionsPage(QWidget& page);
  void BuildRestorePage(QWidget& page);
  void SizeWindow();

  QLineEdit* MakeTextBox(QWidget& parent, const char* name, TextBox& box, int left, int top, int width,
                         int height);
  QPushButton* MakeButton(QWidget& parent, const char* name, const char* caption, int left, int top,
                          int width, int height, void (FormCommands::*handler)());

  Context& ctx_;
  FormCommands commands_;
  bool unloaded_ = false;
  std::map<const TextBox*, QLineEdit*> text_boxes_;
  QPushButton* cancel_ = nullptr;
};

// The font of the window: the desktop's default family at the size the layout was made for.
QFont WindowFont();

}  // namespace keldara::view
