#pragma once
// A check box as the form's check boxes are: it shows three states (0 cleared, 1 checked,
// 2 greyed, which a settings file may store), while the user's click only checks a cleared
// box and clears a checked or greyed one.

#include <QCheckBox>

namespace keldara::view {

class ClickCheckBox : public QCheckBox {
 public:
  // A three-state box, so that it can show the greyed state; nextCheckState keeps the user's
  // clicks to two.
  explicit ClickCheckBox(QWidget* parent = nullptr) : QCheckBox(parent) { setTristate(true); }

  int Value() const;
  void set_Value(int value);

 protected:
  void nextCheckState() override;
};

}  // namespace keldara::view
