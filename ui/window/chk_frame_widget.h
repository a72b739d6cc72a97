#pragma once
// ChkFrameWidget: the check-box frame as a widget. An etched frame whose top line carries a
// check box (Check1) followed by a caption (Label1); the box switches every control placed in
// the frame on or off. Checked (or greyed) enables them and gives text boxes, combo boxes,
// lists and labels their normal colours; cleared disables and greys them.
//
// The parts, in twips from the frame's top left corner: Check1 at 150, 0, 160 x 195; Label1
// at 405, 0, sizing itself to its caption. A new frame is 2016 x 1140 twips.
//
// Properties, in the order the control declares them (defaults in brackets): hwnd (read only),
// BackColor [&H8000000F&, button face], ForeColor [&H80000012&, button text], Enabled [true],
// Font [the font of the form that holds it], BorderStyle [0 none; 1 fixed single], the method
// Refresh, Caption ["Label1"], Value [0 cleared; 1 checked; 2 greyed]. BackColor, ForeColor and
// Font belong to the frame's surface alone: the caption and the box keep their own colours and
// font, and the controls placed in the frame keep theirs. Enabled switches off input to the
// frame and everything in it without changing any colour. Setting a property other than hwnd
// raises PropertyChanged with its name, so a designer stores it with the form.
//
// Value: setting it to another state acts as a click on the box (the contained controls
// follow, then Click is raised); setting the state it has changes nothing.
//
// Events: Click (the box was clicked or Value changed), DblClick, and MouseDown, MouseMove and
// MouseUp over the surface with the mouse buttons (1 left, 2 right, 4 middle), the shift keys
// (1 Shift, 2 Ctrl, 4 Alt) and the position on the surface in twips. A click on the surface
// outside the box raises no Click.

#include <QCheckBox>
#include <QFont>
#include <QWidget>
#include <cstdint>

class QLabel;
class QMouseEvent;

namespace keldara::view {

class ClickCheckBox;
class PropertyBag;

class ChkFrameWidget final : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kDefaultBackColor = 0x8000000F;
  static constexpr std::uint32_t kDefaultForeColor = 0x80000012;
  static constexpr int kDefaultWidthTwips = 2016;
  static constexpr int kDefaultHeightTwips = 1140;

  explicit ChkFrameWidget(QWidget* parent = nullptr);

  WId hwnd() const { return winId(); }
  std::uint32_t BackColor() const { return back_color_; }
  void set_BackColor(std::uint32_t color);
  std::uint32_t ForeColor() const { return fore_color_; }
  void set_ForeColor(std::uint32_t color);
  bool Enabled() const { return enabled_; }
  void set_Enabled(bool enabled);
  const QFont& Font() const { return font_; }
  void set_Font(const QFont& font);
  int BorderStyle() const { return border_style_; }
  void set_BorderStyle(int style);
  void Refresh();
  QString Caption() const;
  void set_Caption(const QString& caption);
  int Value() const;
  void set_Value(int value);

  QCheckBox& Check1();
  QLabel& Label1() { return *label_; }

  // A new instance placed in a form: the form's font, and its own name as its caption.
  void InitProperties();
  // The stored form, in the order BackColor, ForeColor, Enabled, Font, BorderStyle, Caption,
  // Value; a missing property takes its default, one equal to its default is not written.
  void ReadProperties(const PropertyBag& bag);
  void WriteProperties(PropertyBag& bag) const;

  // Brings the contained controls in line with Value.
  void UpdateContainedControls();

 Q_SIGNALS:
  void Click();
  void DblClick();
  void MouseDown(int Button, int Shift, float x, float Y);
  void MouseMove(int Button, int Shift, float x, float Y);
  void MouseUp(int Button, int Shift, float x, float Y);
  void PropertyChanged(const QString& name);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  using MouseSignal = void (ChkFrameWidget::*)(int, int, float, float);
  void RaiseMouse(MouseSignal signal, Qt::MouseButtons buttons, const QMouseEvent& event);
  void PlaceParts();
  void BoxClicked();
  void BlockInput(QObject& object, bool block);
  QFont AmbientFont() const;

  // The state first: making the parts sends events (ChildAdded) that read it.
  std::uint32_t back_color_ = kDefaultBackColor;
  std::uint32_t fore_color_ = kDefaultForeColor;
  bool enabled_ = true;
  QFont font_;
  int border_style_ = 0;
  ClickCheckBox* check_ = nullptr;
  QLabel* label_ = nullptr;
};

}  // namespace keldara::view
