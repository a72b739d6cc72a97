/*
 * Implements the check-box frame: an etched frame whose top line holds a caption-less check box
 * and a label, and whose other child widgets it switches with the box's value. A user click on the
 * box or a change of Value goes through BoxClicked, which updates the children's enabled state and
 * colours and then emits Click. Enabled works apart from Value: it installs the frame as an event
 * filter on itself and every descendant, and the filter swallows mouse and most key input without
 * greying anything. Properties are read from and written to a PropertyBag in a fixed order, and
 * mouse events on the surface are reported in twips.
 */
#include "ui/window/chk_frame_widget.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include "ui/window/check_box.h"
#include "ui/window/etched_edge.h"
#include "ui/window/property_bag.h"
#include "ui/window/system_colors.h"
#include "ui/window/twips.h"

namespace keldara::view {
namespace {

// The frame's line runs 75 twips (5 pixels at 96 dpi) below the top, through the middle of the
// box and the caption that cover its left end.
constexpr int kFrameTopTwips = 75;

// The check box of the frame, without a caption. Its place (160 x 195 twips) is narrower than
// some styles' indicator, so the indicator is drawn to fit the place rather than cut off.
class FrameCheckBox final : public ClickCheckBox {
 public:
  explicit FrameCheckBox(QWidget* parent) : ClickCheckBox(parent) {}

 protected:
  // The whole widget area is the hit area, so a click anywhere in the narrow place toggles the
  // box, not only on the drawn indicator.
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The indicator is a square of the smaller side, centred vertically: a 10 x 13 pixel place
    // gives a 10-pixel square at y 1, since (13 - 10) / 2 = 1.
    const int side = std::min(width(), height());
    option.rect = QRect(0, (height() - side) / 2, side, side);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);
    if (hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = rect();
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
  }
};

// Bit mask 1 left, 2 right, 4 middle; left and middle held together give 5.
int MouseButtons(Qt::MouseButtons buttons) {
  int mask = 0;
  if (buttons & Qt::LeftButton) mask |= 1;
  if (buttons & Qt::RightButton) mask |= 2;
  if (buttons & Qt::MiddleButton) mask |= 4;
  return mask;
}

// Bit mask 1 Shift, 2 Ctrl, 4 Alt; Shift with Ctrl gives 3.
int ShiftKeys(Qt::KeyboardModifiers modifiers) {
  int mask = 0;
  if (modifiers & Qt::ShiftModifier) mask |= 1;
  if (modifiers & Qt::ControlModifier) mask |= 2;
  if (modifiers & Qt::AltModifier) mask |= 4;
  return mask;
}

// Chooses what the disabled frame's filter swallows: mouse, wheel, context-menu and shortcut
// events, and keys other than those listed below. Paint, focus, resize and other events pass.
bool IsInput(const QEvent& event) {
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Shortcut:
      return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      // Moving the focus on, and the window's Enter and Esc, still work over a frame that
      // takes no input.
      const int key = static_cast<const QKeyEvent&>(event).key();
      return key != Qt::Key_Tab && key != Qt::Key_Backtab && key != Qt::Key_Escape && key != Qt::Key_Return &&
             key != Qt::Key_Enter;
    }
    default:
      return false;
  }
}

}  // namespace

// The members are initialised in declaration order, with the state before check_ and label_, so
// enabled_ already holds its value when the parts' ChildAdded events reach event().
ChkFrameWidget::ChkFrameWidget(QWidget* parent)
    : QWidget(parent), check_(new FrameCheckBox(this)), label_(new QLabel(this)) {
  check_->setObjectName("Check1");
  label_->setObjectName("Label1");
  // The box and the caption cover the frame's line at its left end.
  check_->setAutoFillBackground(true);
  label_->setAutoFillBackground(true);
  label_->setText("Label1");
  check_->setAccessibleName("Label1");
  // font_ starts as the ambient font, so WriteProperties, comparing against AmbientFont, writes no
  // Font until one is set.
  font_ = AmbientFont();
  // Mouse tracking lets MouseMove fire without a button held.
  setMouseTracking(true);
  // Only the user's clicks arrive through clicked; set_Value calls BoxClicked itself, as
  // setCheckState emits no clicked signal.
  connect(check_, &QCheckBox::clicked, this, [this] { BoxClicked(); });
  PlaceParts();
}

QCheckBox& ChkFrameWidget::Check1() {
  return *check_;
}

QFont ChkFrameWidget::AmbientFont() const {
  // With no parent widget, as when the frame is its own window, the frame's own font stands in.
  return parentWidget() != nullptr ? parentWidget()->font() : font();
}

void ChkFrameWidget::set_BackColor(std::uint32_t color) {
  back_color_ = color;
  update();
  Q_EMIT PropertyChanged("BackColor");
}

void ChkFrameWidget::set_ForeColor(std::uint32_t color) {
  // The surface shows no text of its own; the caption keeps its colour.
  fore_color_ = color;
  Q_EMIT PropertyChanged("ForeColor");
}

void ChkFrameWidget::set_Enabled(bool enabled) {
  // Filters are installed or removed only on a real change; PropertyChanged is raised either way.
  if (enabled != enabled_) {
    enabled_ = enabled;
    BlockInput(*this, !enabled);
    // Focus on a contained control is dropped, so no control inside keeps the focus while the
    // frame takes no input.
    if (!enabled && isAncestorOf(QApplication::focusWidget())) QApplication::focusWidget()->clearFocus();
  }
  Q_EMIT PropertyChanged("Enabled");
}

// Installs or removes the filter on object and, recursively, on every descendant QObject, so input
// to the deepest control is seen. Children added later are caught in event().
void ChkFrameWidget::BlockInput(QObject& object, bool block) {
  if (block) {
    object.installEventFilter(this);
  } else {
    object.removeEventFilter(this);
  }
  for (QObject* child : object.children()) BlockInput(*child, block);
}

bool ChkFrameWidget::eventFilter(QObject* watched, QEvent* event) {
  // Only widgets are filtered; returning true consumes the event, so its target never sees it.
  if (!enabled_ && watched->isWidgetType() && IsInput(*event)) return true;
  return QWidget::eventFilter(watched, event);
}

void ChkFrameWidget::set_Font(const QFont& font) {
  // Held for the surface: the caption, the box and the contained controls keep their fonts.
  font_ = font;
  Q_EMIT PropertyChanged("Font");
}

void ChkFrameWidget::set_BorderStyle(int style) {
  // Any value other than 1 counts as 0: a stored 5 draws no border.
  border_style_ = style == 1 ? 1 : 0;
  update();
  Q_EMIT PropertyChanged("BorderStyle");
}

void ChkFrameWidget::Refresh() {
  repaint();
}

QString ChkFrameWidget::Caption() const {
  return label_->text();
}

void ChkFrameWidget::set_Caption(const QString& caption) {
  label_->setText(caption);
  check_->setAccessibleName(caption);
  PlaceParts();
  Q_EMIT PropertyChanged("Caption");
}

int ChkFrameWidget::Value() const {
  return check_->Value();
}

void ChkFrameWidget::set_Value(int value) {
  // Values outside 0..2 and the value already held return without raising anything. A change
  // raises PropertyChanged, then acts as a click.
  if (value < 0 || value > 2 || value == Value()) return;
  check_->set_Value(value);
  Q_EMIT PropertyChanged("Value");
  BoxClicked();
}

void ChkFrameWidget::BoxClicked() {
  // Controls are switched before Click is emitted, so a Click handler already sees them in the new
  // state.
  UpdateContainedControls();
  Q_EMIT Click();
}

void ChkFrameWidget::InitProperties() {
  font_ = AmbientFont();
  // A new instance takes its own object name as its caption.
  set_Caption(objectName());
}

void ChkFrameWidget::ReadProperties(const PropertyBag& bag) {
  // Value is read last, so its BoxClicked runs only after the other properties are in place.
  set_BackColor(bag.ReadProperty("BackColor", kDefaultBackColor).toUInt());
  set_ForeColor(bag.ReadProperty("ForeColor", kDefaultForeColor).toUInt());
  set_Enabled(bag.ReadProperty("Enabled", true).toBool());
  set_Font(bag.ReadProperty("Font", AmbientFont()).value<QFont>());
  set_BorderStyle(bag.ReadProperty("BorderStyle", 0).toInt());
  set_Caption(bag.ReadProperty("Caption", QString("Label1")).toString());
  set_Value(bag.ReadProperty("Value", 0).toInt());
}

void ChkFrameWidget::WriteProperties(PropertyBag& bag) const {
  // Each value is passed with its default; a frame left at every default writes an empty bag.
  bag.WriteProperty("BackColor", back_color_, kDefaultBackColor);
  bag.WriteProperty("ForeColor", fore_color_, kDefaultForeColor);
  bag.WriteProperty("Enabled", enabled_, true);
  bag.WriteProperty("Font", font_, AmbientFont());
  bag.WriteProperty("BorderStyle", border_style_, 0);
  bag.WriteProperty("Caption", Caption(), QString("Label1"));
  bag.WriteProperty("Value", Value(), 0);
}

void ChkFrameWidget::UpdateContainedControls() {
  // Greyed (2) enables like checked; only 0 disables.
  const bool on = Value() != 0;
  for (QObject* child : children()) {
    auto* control = qobject_cast<QWidget*>(child);
    // Skips the frame's own box and caption, child windows and non-widget children.
    if (control == nullptr || control == check_ || control == label_ || control->isWindow()) continue;
    control->setEnabled(on);
    // Edit-like controls get the window or button-face background with window or grey text, and
    // labels get button or grey text. Other widgets, such as buttons and option buttons, change
    // only their enabled state.
    if (qobject_cast<QLineEdit*>(control) != nullptr || qobject_cast<QComboBox*>(control) != nullptr ||
        qobject_cast<QAbstractItemView*>(control) != nullptr) {
      SetBoxColors(*control, on ? kWindowColor : kButtonFaceColor, on ? kWindowTextColor : kGrayTextColor);
    } else if (qobject_cast<QLabel*>(control) != nullptr) {
      SetLabelColor(*control, on ? kButtonTextColor : kGrayTextColor);
    }
  }
}

bool ChkFrameWidget::event(QEvent* event) {
  // Events arrive during construction while check_ or label_ is still null, so placing the parts
  // waits for both.
  const bool parts_made = check_ != nullptr && label_ != nullptr;
  if (parts_made && (event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::FontChange)) {
    PlaceParts();
  }
  // A child added while the frame is disabled gets the filter at once, along with its own
  // children.
  if (event->type() == QEvent::ChildAdded && !enabled_) {
    BlockInput(*static_cast<QChildEvent*>(event)->child(), true);
  }
  return QWidget::event(event);
}

void ChkFrameWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Showing brings the contained controls in line with Value, including controls added since the
  // last change.
  UpdateContainedControls();
}

void ChkFrameWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceParts();
}

void ChkFrameWidget::PlaceParts() {
  const double dpi = LayoutDpi(*this);
  // At 96 dpi, 15 twips make a pixel: Check1 sits at x 10 and is 13 pixels high.
  check_->setGeometry(TwipsToPixels(150, dpi), 0, TwipsToPixels(160, dpi), TwipsToPixels(195, dpi));
  // The caption sizes itself to its text, from 480 x 195 twips.
  label_->setGeometry(TwipsToPixels(405, dpi), 0, TwipsToPixels(480, dpi), TwipsToPixels(195, dpi));
  // adjustSize replaces the starting 480-twip width with the caption's own size, so a long caption
  // widens the label.
  label_->adjustSize();
}

void ChkFrameWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ResolveColor(back_color_, palette()));
  QRect edge = rect();
  // BorderStyle 1 draws a one-pixel outline in the window text colour and moves the etched frame
  // one pixel inwards.
  if (border_style_ == 1) {
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(edge.adjusted(0, 0, -1, -1));
    edge.adjust(1, 1, -1, -1);
  }
  // The etched line begins 75 twips down, 5 pixels at 96 dpi, behind the box and caption.
  edge.setTop(edge.top() + TwipsToPixels(kFrameTopTwips, LayoutDpi(*this)));
  DrawEtchedEdge(painter, edge, palette());
}

void ChkFrameWidget::RaiseMouse(MouseSignal signal, Qt::MouseButtons buttons, const QMouseEvent& event) {
  const double dpi = LayoutDpi(*this);
  // Pixels become twips as position * kTwipsPerInch / dpi: at 96 dpi, x 100 gives 1500 twips.
  Q_EMIT(this->*signal)
  (MouseButtons(buttons), ShiftKeys(event.modifiers()),
   static_cast<float>(event.position().x() * kTwipsPerInch / dpi),
   static_cast<float>(event.position().y() * kTwipsPerInch / dpi));
}

void ChkFrameWidget::mousePressEvent(QMouseEvent* event) {
  // Press and release report the one button that changed; a move reports every button held.
  RaiseMouse(&ChkFrameWidget::MouseDown, event->button(), *event);
}

void ChkFrameWidget::mouseMoveEvent(QMouseEvent* event) {
  RaiseMouse(&ChkFrameWidget::MouseMove, event->buttons(), *event);
}

void ChkFrameWidget::mouseReleaseEvent(QMouseEvent* event) {
  RaiseMouse(&ChkFrameWidget::MouseUp, event->button(), *event);
}

void ChkFrameWidget::mouseDoubleClickEvent(QMouseEvent*) {
  // A double click raises only DblClick, not a MouseDown.
  Q_EMIT DblClick();
}

}  // namespace keldara::view
