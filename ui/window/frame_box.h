#pragma once
// FrameBox: a frame around a group of controls, with its caption on the frame's top line. The
// window's layout places a frame's controls from the frame's top edge, expecting the line to
// run through the middle of the caption; a style that puts the caption above the line would
// push the line into the first row of controls, so the frame draws itself: an etched edge from
// half the caption's height down, and the caption over it near the left end.

#include <QGroupBox>

namespace keldara::view {

class FrameBox final : public QGroupBox {
 public:
  explicit FrameBox(QWidget* parent = nullptr) : QGroupBox(parent) {}

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace keldara::view
