// The four pages of the main window and what stands on them, at their places in twips.

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "ui/form/frm_main.h"
#include "ui/window/check_box.h"
#include "ui/window/check_list_view.h"
#include "ui/window/chk_frame_widget.h"
#include "ui/window/form_binding.h"
#include "ui/window/frame_box.h"
#include "ui/window/main_window.h"
#include "ui/window/property_bag.h"
#include "ui/window/tab_control.h"
#include "ui/window/twips.h"

namespace keldara::view {
namespace {

// The larger font of the heading on the Source page and the font of the check-box frame's
// surface, as sizes beside the layout's 8.25 points.
constexpr double kHeadingScale = 9.6 / 8.25;
// Applied to the window font on the Options page: 8.25 × 7.8 / 8.25 gives a 7.8-point frame
// surface. kHeadingScale likewise turns 8.25 points into 9.6.
constexpr double kFrameFontScale = 7.8 / 8.25;

// Creates the widget as a child of parent, which owns and deletes it, and gives it its control
// name as object name. Its twips are counted from the parent's inside, not from the window.
template <class Widget>
Widget* Make(QWidget& parent, const char* name, int left, int top, int width, int height) {
  auto* widget = new Widget(&parent);
  widget->setObjectName(name);
  PlaceInTwips(*widget, left, top, width, height);
  return widget;
}

// Labels made here are static unless the caller also binds them to a form label, as
// LabelLastBackup, Label5, Label6 and LabelSetNote are.
QLabel* MakeLabel(QWidget& parent, const char* name, const char* caption, int left, int top, int width,
                  int height) {
  auto* label = Make<QLabel>(parent, name, left, top, width, height);
  label->setText(caption);
  return label;
}

QGroupBox* MakeFrame(QWidget& parent, const char* name, const char* caption, int left, int top, int width,
                     int height) {
  auto* frame = Make<FrameBox>(parent, name, left, top, width, height);
  frame->setTitle(caption);
  return frame;
}

// Binding at once shows the form's current checked and enabled state from the start.
ClickCheckBox* MakeCheckBox(QWidget& parent, const char* name, const char* caption, CheckBox& box, int left,
                            int top, int width, int height) {
  auto* check = Make<ClickCheckBox>(parent, name, left, top, width, height);
  check->setText(caption);
  Bind(box, *check);
  return check;
}

QListView* MakeCheckList(QWidget& parent, const char* name, CheckList& list, int left, int top, int width,
                         int height) {
  QListView* view = MakeCheckListView(list, &parent);
  view->setObjectName(name);
  PlaceInTwips(*view, left, top, width, height);
  return view;
}

TabControl* MakeTabControl(QWidget& parent, const char* name, int left, int top, int width, int height) {
  auto* tabs = Make<TabControl>(parent, name, left, top, width, height);
  return tabs;
}

}  // namespace

// Source page: ten system-file check boxes in two columns of five, at frame x 120 and 2520, rows
// 240 twips apart from 360 to 1320. Below them come the custom files and folders.
void FrmMainWindow::BuildSourcePage(QWidget& page) {
  FrmMain& form = ctx_.form;
  QGroupBox* frame1 = MakeFrame(page, "Frame1", "Systemfiles", 240, 480, 5052, 1812);
  MakeCheckBox(*frame1, "chkMsdos", "Msdos.sys", form.chkMsdos, 120, 360, 1400, 256);
  MakeCheckBox(*frame1, "chkcommand", "Command.com", form.chkcommand, 120, 600, 1524, 256);
  MakeCheckBox(*frame1, "chkio", "io.sys", form.chkio, 120, 840, 1400, 256);
  MakeCheckBox(*frame1, "chkautoexec", "autoexec.bat", form.chkautoexec, 120, 1080, 1400, 256);
  MakeCheckBox(*frame1, "chkconfig", "config.sys", form.chkconfig, 120, 1320, 1400, 256);
  MakeCheckBox(*frame1, "chksystem", "system.dat", form.chksystem, 2520, 360, 1400, 252);
  MakeCheckBox(*frame1, "chkuser", "user.dat", form.chkuser, 2520, 600, 1400, 252);
  MakeCheckBox(*frame1, "chkprotocol", "protocol.ini", form.chkprotocol, 2520, 840, 1400, 252);
  MakeCheckBox(*frame1, "chksystemini", "system.ini", form.chksystemini, 2520, 1080, 1400, 252);
  MakeCheckBox(*frame1, "chkwin", "win.ini", form.chkwin, 2520, 1320, 1400, 252);

  QLabel* heading = MakeLabel(page, "Label7", "Other files and folders:", 240, 2500, 3372, 252);
  // The heading inherits the window's 8.25-point font, and kHeadingScale turns it into 9.6 points.
  QFont larger = heading->font();
  larger.setPointSizeF(larger.pointSizeF() * kHeadingScale);
  heading->setFont(larger);

  // A nested tab control whose two pages each hold a check list with Add and Remove buttons. Since
  // positions count from the page, both pages use the same twips.
  TabControl* custom = MakeTabControl(page, "tabCustom", 240, 2760, 5052, 2892);
  QWidget& files = *custom->AddTab("Files");
  MakeCheckList(files, "lstFiles", form.lstFiles, 240, 360, 4572, 1776);
  // MakeButton sends the click through the window's FormCommands, and only beeps while a command
  // is busy.
  MakeButton(files, "cmdAddFile", "Add", 960, 2280, 1332, 372, &FormCommands::cmdAddFile_Click);
  MakeButton(files, "cmdRemoveFile", "Remove", 2760, 2280, 1332, 372, &FormCommands::cmdRemoveFile_Click);
  QWidget& folders = *custom->AddTab("Folders");
  MakeCheckList(folders, "lstFolders", form.lstFolders, 240, 360, 4572, 1776);
  MakeButton(folders, "cmdAddFolder", "Add", 960, 2280, 1332, 372, &FormCommands::cmdAddFolder_Click);
  MakeButton(folders, "cmdRemoveFolder", "Remove", 2760, 2280, 1332, 372,
             &FormCommands::cmdRemoveFolder_Click);

  // The file list the restore page once listed sets with; it stands outside the window and is
  // never shown.
  auto* file_list = Make<QListWidget>(*this, "File", 6240, 2880, 1692, 840);
  file_list->hide();
}

// The destination box is bound to txtDestination, and the "..." button beside it runs
// Command7_Click.
void FrmMainWindow::BuildDestinationPage(QWidget& page) {
  MakeLabel(page, "Label1", "Please choose a destination drive/folder for the backup", 240, 840, 4692, 252);
  MakeTextBox(page, "txtDestination", ctx_.form.txtDestination, 240, 1080, 4692, 288);
  MakeButton(page, "Command7", "...", 5040, 1080, 372, 300, &FormCommands::Command7_Click);
  // When the newest complete set under the destination was made, so the user sees at a glance
  // whether the backups still run.
  Bind(ctx_.form.LabelLastBackup, *MakeLabel(page, "LabelLastBackup", "", 240, 1560, 5172, 252));
}

// Options page: the automation check-box frame with its three options, the number of backups kept,
// and the settings file.
void FrmMainWindow::BuildOptionsPage(QWidget& page) {
  FrmMain& form = ctx_.form;
  auto* automate = Make<ChkFrameWidget>(page, "cfrAuto", 240, 480, 5052, 1572);
  // The frame's stored form: its caption and the smaller font of its surface; Value 0 is the
  // default and not stored.
  PropertyBag stored;
  QFont surface_font = font();
  surface_font.setPointSizeF(surface_font.pointSizeF() * kFrameFontScale);
  stored.WriteProperty("Font", surface_font, QFont());
  stored.WriteProperty("Caption", "Automate Backup", QString());
  // ReadProperties applies the stored caption and font. Value keeps its default until Bind gives
  // it the model's value.
  automate->ReadProperties(stored);

  // The three options share the frame as parent, and Qt makes radio buttons of one parent
  // exclusive. Checking one therefore clears the others, which the option binding relies on.
  auto* every = Make<QRadioButton>(*automate, "optEvery", 240, 360, 4572, 252);
  every->setText("Make Backup every time Windows starts.");
  Bind(form.optEvery, *every);
  auto* day = Make<QRadioButton>(*automate, "optDay", 240, 720, 2172, 252);
  day->setText("Make Backup every");
  Bind(form.optDay, *day);
  // setAlignment applies to the QLineEdit that MakeTextBox returns, so the day count sits
  // right-aligned before "days.".
  MakeTextBox(*automate, "txtIntDay", form.txtIntDay, 2520, 720, 372, 288)->setAlignment(Qt::AlignRight);
  // Label5 and Label6 are bound, so their enabled state and colour follow the form, such as when
  // the frame greys its contents.
  Bind(form.Label5, *MakeLabel(*automate, "Label5", "days.", 3000, 720, 852, 252));
  auto* startup = Make<QRadioButton>(*automate, "optStartup", 240, 1080, 2172, 252);
  startup->setText("Make Backup every");
  Bind(form.optStartup, *startup);
  MakeTextBox(*automate, "txtIntStart", form.txtIntStart, 2520, 1080, 372, 288)->setAlignment(Qt::AlignRight);
  Bind(form.Label6, *MakeLabel(*automate, "Label6", "startups.", 3000, 1080, 612, 252));
  // Bound last, after the options, boxes and labels inside the frame exist, so the Value it
  // receives meets contained controls that are already made.
  Bind(form.cfrAuto, *automate);

  QGroupBox* keep = MakeFrame(page, "Frame4", "Keep Backups", 240, 2160, 5052, 1452);
  MakeLabel(*keep, "Label2", "Keep", 120, 280, 492, 252);
  MakeTextBox(*keep, "txtKeep", form.txtKeep, 600, 240, 372, 288);
  MakeLabel(*keep, "Label3", "backups.", 1080, 276, 852, 252);
  QLabel* advice = MakeLabel(*keep, "Label4",
                             "It's recommended to keep at least 2 backups, especially if you choose to make "
                             "automatic backups. The value given indicates how many old backups are stored "
                             "before they are deleted.",
                             120, 600, 4812, 732);
  // The advice runs over several lines in a label 732 twips high, so it wraps at the label's
  // 4812-twip width.
  advice->setWordWrap(true);

  QGroupBox* settings = MakeFrame(page, "Frame3", "Settings-file", 240, 3720, 5172, 1212);
  MakeLabel(*settings, "Label9", "Settings-file to be used:", 120, 240, 1932, 252);
  MakeTextBox(*settings, "txtSettingsFile", form.txtSettingsFile, 120, 480, 4452, 288);
  MakeButton(*settings, "Command21", "...", 4680, 480, 372, 252, &FormCommands::Command21_Click);
  // Qt calls a signal's slots in the order they were connected, so the window moves only after
  // MakeButton's slot has run cmdLoadSettings_Click. If a command is busy, that slot only beeps,
  // and the window moves to the position the state already holds.
  QPushButton* load = MakeButton(*settings, "cmdLoadSettings", "Load settings from file", 120, 840, 2172, 252,
                                 &FormCommands::cmdLoadSettings_Click);
  // The settings loaded bring the window's position with them.
  connect(load, &QPushButton::clicked, this, [this] { MoveToFormPosition(); });
  MakeButton(*settings, "cmdSaveSettings", "Save settings", 2400, 840, 2172, 252,
             &FormCommands::cmdSaveSettings_Click);

  MakeButton(page, "Command19", "About", 2040, 5280, 1332, 372, &FormCommands::Command19_Click);
}

// Restore page: the set to restore from, a note on it, and the restore options with their files
// and folders lists.
void FrmMainWindow::BuildRestorePage(QWidget& page) {
  FrmMain& form = ctx_.form;
  MakeLabel(page, "Label8", "Restore from:", 360, 360, 1812, 252);
  MakeTextBox(page, "txtRestore", form.txtRestore, 360, 600, 4452, 288);
  MakeButton(page, "Command17", "...", 4920, 600, 372, 252, &FormCommands::Command17_Click);
  // The note on the chosen set, in the room between the box and the options: empty unless the
  // set is incomplete.
  QLabel* note = MakeLabel(page, "LabelSetNote", "", 360, 900, 5052, 396);
  // Word wrap lets a long note fill the 396-twip height rather than being cut at the 5052-twip
  // width.
  note->setWordWrap(true);
  Bind(form.LabelSetNote, *note);

  // The options frame spans 120 to 5412 twips across, and holds chkRestoreSysFiles above a nested
  // tab control.
  QGroupBox* options = MakeFrame(page, "Frame2", "Restore options", 120, 1320, 5292, 3492);
  MakeCheckBox(*options, "chkRestoreSysFiles", "Restore system files.", form.chkRestoreSysFiles, 240, 240,
               4092, 252);
  TabControl* restore_tabs = MakeTabControl(*options, "SSTab2", 240, 600, 4812, 2652);
  MakeCheckList(*restore_tabs->AddTab("Files"), "lstRestoreFiles", form.lstRestoreFiles, 240, 360, 4332,
                1992);
  MakeCheckList(*restore_tabs->AddTab("Folders"), "lstRestoreFolders", form.lstRestoreFolders, 240, 360, 4332,
                1992);
  // In the free room below the options, placed and sized as the Options page's About.
  MakeButton(page, "cmdVerify", "Verify", 2040, 4920, 1332, 372, &FormCommands::cmdVerify_Click);
}

}  // namespace keldara::view
