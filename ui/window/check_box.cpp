/*
 * Maps Qt's check states to the form's values 0, 1 and 2, and keeps the user's clicks to checking
 * a cleared box and clearing a checked or greyed one.
 */
#include "ui/window/check_box.h"

namespace keldara::view {

int ClickCheckBox::Value() const {
  switch (checkState()) {
    case Qt::Checked:
      return 1;
    case Qt::PartiallyChecked:
      return 2;
    default:
      return 0;
  }
}

void ClickCheckBox::set_Value(int value) {
  // Any value other than 1 or 2 clears the box.
  setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

void ClickCheckBox::nextCheckState() {
  setCheckState(checkState() == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
}

}  // namespace keldara::view
