/*
 * Paints a groove in two palette colours: a Mid box stopping one pixel short of the rectangle's
 * right and bottom, then Light lines just inside that box's top and left and along the rectangle's
 * own bottom and right.
 */
#include "ui/window/etched_edge.h"

#include <QPainter>

namespace keldara::view {

void DrawEtchedEdge(QPainter& painter, const QRect& rect, const QPalette& palette) {
  const int left = rect.left();
  const int top = rect.top();
  const int right = rect.right();
  const int bottom = rect.bottom();
  // Saved and restored so the caller's pen is unchanged after the edge.
  painter.save();
  painter.setPen(palette.color(QPalette::Mid));
  painter.drawLine(left, top, right - 1, top);
  painter.drawLine(left, top, left, bottom - 1);
  painter.drawLine(left + 1, bottom - 1, right - 1, bottom - 1);
  painter.drawLine(right - 1, top + 1, right - 1, bottom - 1);
  painter.setPen(palette.color(QPalette::Light));
  painter.drawLine(left + 1, top + 1, right - 2, top + 1);
  painter.drawLine(left + 1, top + 1, left + 1, bottom - 2);
  painter.drawLine(left, bottom, right, bottom);
  painter.drawLine(right, top, right, bottom);
  painter.restore();
}

}  // namespace keldara::view
