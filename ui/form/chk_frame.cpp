/*
 * set_value is the one path that changes the state: it re-syncs the contained controls, then
 * raises Click; click_box goes through it.
 */
#include "ui/form/chk_frame.h"

namespace keldara {

void ChkFrame::set_value(int value) {
  if (value < 0 || value > 2 || value == value_) return;
  value_ = value;
  UpdateContainedControls();
  Click.emit();
}

void ChkFrame::click_box() {
  // From the greyed state 2 a click goes to 0, not to 1.
  set_value(value_ == 0 ? 1 : 0);
}

void ChkFrame::UpdateContainedControls() {
  const bool on = value_ != 0;
  for (OptionButton* button : buttons_) button->set_enabled(on);
  for (TextBox* box : text_boxes_) {
    box->back_color = on ? system_color::kWindow : system_color::kButtonFace;
    box->fore_color = on ? system_color::kWindowText : system_color::kGrayText;
    box->set_enabled(on);
  }
  for (Label* label : labels_) {
    label->enabled = on;
    label->fore_color = on ? system_color::kButtonText : system_color::kGrayText;
    label->looks_changed.emit();
  }
}

}  // namespace keldara
