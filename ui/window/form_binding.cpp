/*
 * Ties each form-model control to its Qt widget both ways. For text boxes, check boxes, options
 * and labels, a show lambda copies the model's value, enabled state or colours into the widget
 * once at binding and again on each model signal. A widget signal writes the user's change into
 * the model. The lambdas hold the widget through a QPointer and do nothing once it is destroyed.
 * Texts and checked states are compared before they are set, so a write-back that signals the
 * model ends there.
 */
#include "ui/window/form_binding.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>

#include "ui/form/chk_frame.h"
#include "ui/form/controls.h"
#include "ui/window/check_box.h"
#include "ui/window/chk_frame_widget.h"
#include "ui/window/system_colors.h"

namespace keldara::view {

void Bind(TextBox& box, QLineEdit& edit) {
  const auto show_text = [&box, edit = QPointer<QLineEdit>(&edit)] {
    // Only a text that differs is put in, so the cursor stays where the user types.
    if (edit && edit->text().toStdString() != box.text()) edit->setText(QString::fromStdString(box.text()));
  };
  const auto show_looks = [&box, edit = QPointer<QLineEdit>(&edit)] {
    if (!edit) return;
    edit->setEnabled(box.enabled());
    SetBoxColors(*edit, box.back_color, box.fore_color);
  };
  show_text();
  show_looks();
  box.changed.connect(show_text);
  box.looks_changed.connect(show_looks);
  // textEdited is raised only by the user's typing, not by setText, so showing the model's text
  // never writes back.
  QObject::connect(&edit, &QLineEdit::textEdited, &edit,
                   [&box](const QString& text) { box.set_text(text.toStdString()); });
}

void Bind(CheckBox& box, ClickCheckBox& widget) {
  const auto show = [&box, widget = QPointer<ClickCheckBox>(&widget)] {
    if (!widget) return;
    if (widget->Value() != box.value()) widget->set_Value(box.value());
    widget->setEnabled(box.enabled());
  };
  show();
  box.changed.connect(show);
  QObject::connect(&widget, &QCheckBox::clicked, &widget, [&box, &widget] { box.set_value(widget.Value()); });
}

void Bind(OptionButton& option, QRadioButton& radio) {
  const auto show = [&option, radio = QPointer<QRadioButton>(&radio)] {
    if (!radio) return;
    // Clearing the checked button of a group is refused by the group; the button the model
    // selects instead clears it as it is checked.
    if (radio->isChecked() != option.value()) radio->setChecked(option.value());
    radio->setEnabled(option.enabled());
  };
  show();
  option.changed.connect(show);
  QObject::connect(&radio, &QRadioButton::toggled, &radio, [&option](bool checked) {
    // An unchecked toggle is not written back, only the option being selected. When show calls
    // setChecked(true), the model is already true, so the guard stops a loop.
    if (checked && !option.value()) option.set_value(true);
  });
}

void Bind(Label& label, QLabel& widget) {
  const auto show = [&label, widget = QPointer<QLabel>(&widget)] {
    if (!widget) return;
    widget->setEnabled(label.enabled);
    SetLabelColor(*widget, label.fore_color);
  };
  const auto show_caption = [&label, widget = QPointer<QLabel>(&widget)] {
    if (widget) widget->setText(QString::fromStdString(label.caption));
  };
  show_caption();
  show();
  label.changed.connect(show_caption);
  label.looks_changed.connect(show);
}

// Caption and value are copied once here. Afterwards only Click carries the value, so a later
// caption change in the model is not shown.
void Bind(ChkFrame& frame, ChkFrameWidget& widget) {
  widget.set_Caption(QString::fromStdString(frame.caption()));
  widget.set_Value(frame.value());
  frame.Click.connect([&frame, widget = QPointer<ChkFrameWidget>(&widget)] {
    if (widget) widget->set_Value(frame.value());
  });
  QObject::connect(&widget, &ChkFrameWidget::Click, &widget,
                   [&frame, &widget] { frame.set_value(widget.Value()); });
}

}  // namespace keldara::view
