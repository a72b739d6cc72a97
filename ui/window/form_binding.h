#pragma once
// Binding the controls of the form model to their widgets. A bound widget shows its control
// and follows every change of it at once (a backslash the backup run appends to the
// destination, a state LoadSettings reads, the greying of the check-box frame); the user's
// edits write back to the control, which then tells whoever else follows it (the change of
// txtRestore lists the set it names).
//
// The form may outlive its widgets (a window closed before its form is gone); a widget that
// is gone is skipped from then on.

namespace keldara {
class CheckBox;
class ChkFrame;
class Label;
class OptionButton;
class TextBox;
}  // namespace keldara

class QLabel;
class QLineEdit;
class QRadioButton;

namespace keldara::view {

class ChkFrameWidget;
class ClickCheckBox;

void Bind(TextBox& box, QLineEdit& edit);
void Bind(CheckBox& box, ClickCheckBox& widget);
void Bind(OptionButton& option, QRadioButton& radio);
void Bind(Label& label, QLabel& widget);
// The frame's Value: a change on either side is made on the other, which then brings its own
// contained controls in line and raises its own Click.
void Bind(ChkFrame& frame, ChkFrameWidget& widget);

}  // namespace keldara::view
