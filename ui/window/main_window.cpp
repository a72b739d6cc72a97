#include "ui/window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "settings/settings_file.h"
#include "ui/commands/attempt.h"
#include "ui/form/frm_main.h"
#include "ui/window/form_binding.h"
#include "ui/window/tab_control.h"
#include "ui/window/text_fit.h"
#include "ui/window/twips.h"

namespace keldara::view {
namespace {

// The inside of the window, in twips.
constexpr int kInsideWidth = 5760;
constexpr int kInsideHeight = 6444;
// The layout's texts were measured in the classic dialog font of 8.25 points.
constexpr double kLayoutPointSize = 8.25;
// A window is within reach when this much of its top edge, where the title bar is, lies on a
// screen.
constexpr int kReachableWidth = 48;
constexpr int kReachableHeight = 16;

bool Reachable(const QRect& window) {
  const QRect top_edge(window.topLeft(), QSize(window.width(), kReachableHeight));
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect seen = screen->availableGeometry().intersected(top_edge);
    if (seen.width() >= std::min(kReachableWidth, window.width()) && seen.height() >= 1) return true;
  }
  return false;
}

}  // namespace

QFont WindowFont() {
  QFont font = QApplication::font();
  font.setPointSizeF(kLayoutPointSize);
  return font;
}

FrmMainWindow::FrmMainWindow(Context& ctx) : ctx_(ctx), commands_(ctx, *this) {
  setObjectName("frmMain");
  setWindowTitle("Keldara");
  setWindowIcon(QIcon(":/keldara/keldara.svg"));
  // A fixed single border with a minimise box and no maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setSizeGripEnabled(false);
  setFont(WindowFont());
  SizeWindow();

  auto* tabs = new TabControl(this);
  tabs->setObjectName("SSTab1");
  PlaceInTwips(*tabs, 120, 120, 5532, 5772);
  BuildSourcePage(*tabs->AddTab("Source"));
  BuildDestinationPage(*tabs->AddTab("Destination"));
  BuildOptionsPage(*tabs->AddTab("Options"));
  BuildRestorePage(*tabs->AddTab("Restore"));
  BuildButtonRow();
  FitTexts(*this);
  MoveToFormPosition();
}

FrmMainWindow::~FrmMainWindow() = default;

void FrmMainWindow::SizeWindow() {
  const double dpi = LayoutDpi(*this);
  setFixedSize(TwipsToPixels(kInsideWidth, dpi), TwipsToPixels(kInsideHeight, dpi));
}

QLineEdit* FrmMainWindow::MakeTextBox(QWidget& parent, const char* name, TextBox& box, int left, int top,
                                      int width, int height) {
  auto* edit = new QLineEdit(&parent);
  edit->setObjectName(name);
  PlaceInTwips(*edit, left, top, width, height);
  Bind(box, *edit);
  text_boxes_[&box] = edit;
  return edit;
}

QPushButton* FrmMainWindow::MakeButton(QWidget& parent, const char* name, const char* caption, int left,
                                       int top, int width, int height, void (FormCommands::*handler)()) {
  auto* button = new QPushButton(caption, &parent);
  button->setObjectName(name);
  PlaceInTwips(*button, left, top, width, height);
  connect(button, &QPushButton::clicked, this, [this, handler] {
    if (commands_.Busy()) {
      QApplication::beep();
      return;
    }
    (commands_.*handler)();
  });
  return button;
}

void FrmMainWindow::BuildButtonRow() {
  QPushButton* make_backups =
      MakeButton(*this, "Command8", "&Make Backups", 120, 6000, 1332, 372, &FormCommands::Command8_Click);
  MakeButton(*this, "Command18", "&Restore", 1560, 6000, 972, 372, &FormCommands::Command18_Click);
  MakeButton(*this, "Command9", "&Exit", 2640, 6000, 972, 372, &FormCommands::Command9_Click);
  cancel_ = MakeButton(*this, "Command10", "&Cancel", 3720, 6000, 972, 372, &FormCommands::Command10_Click);
  MakeButton(*this, "Command20", "&Help", 4800, 6000, 852, 372, &FormCommands::Command20_Click);
  // Enter presses Make Backups, unless the focus is on another button, which Enter presses.
  make_backups->setDefault(true);
}

void FrmMainWindow::MoveToFormPosition() {
  const double dpi = LayoutDpi(*this);
  QPoint position(TwipsToPixels(ctx_.form.Left, dpi), TwipsToPixels(ctx_.form.Top, dpi));
  const QSize outside = frameGeometry().size().expandedTo(size());
  if (!Reachable(QRect(position, outside)) && QGuiApplication::primaryScreen() != nullptr) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    position.setX(std::max(screen.left(), std::min(position.x(), screen.right() + 1 - outside.width())));
    position.setY(std::max(screen.top(), std::min(position.y(), screen.bottom() + 1 - outside.height())));
  }
  move(position);
}

void FrmMainWindow::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // The working state follows the user moving the window. A position that is still the one
  // held keeps its twips, so a window that was not moved saves the numbers it loaded.
  const double dpi = LayoutDpi(*this);
  if (TwipsToPixels(ctx_.form.Left, dpi) != x()) ctx_.form.Left = PixelsToTwips(x(), dpi);
  if (TwipsToPixels(ctx_.form.Top, dpi) != y()) ctx_.form.Top = PixelsToTwips(y(), dpi);
}

bool FrmMainWindow::event(QEvent* event) {
  if (event->type() == QEvent::ScreenChangeInternal) {
    // Another screen may have another DPI: every control is placed again from its twips.
    SizeWindow();
    ReplaceInTwips(*this);
    FitTexts(*this);
  }
  return QDialog::event(event);
}

void FrmMainWindow::SetFocus(TextBox& box) {
  const auto found = text_boxes_.find(&box);
  if (found != text_boxes_.end()) found->second->setFocus(Qt::OtherFocusReason);
}

void FrmMainWindow::Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  Attempt([&] { Form_QueryUnload(ctx_); });
  hide();
  Q_EMIT Unloaded();
}

void FrmMainWindow::reject() {
  // Esc presses Cancel.
  if (commands_.Busy()) return;
  cancel_->click();
}

void FrmMainWindow::closeEvent(QCloseEvent* event) {
  if (!unloaded_) {
    if (commands_.Busy()) {
      event->ignore();
      return;
    }
    // The close box leaves as Cancel does.
    Unload();
  }
  event->accept();
}

}  // namespace keldara::view
