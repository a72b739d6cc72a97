#pragma once
// An etched edge: a sunken outer line (shadow above and left, light below and right) around a
// raised inner one, which reads as a groove, the edge of the window's frames.

#include <QPalette>
#include <QRect>

class QPainter;

namespace keldara::view {

// Draws the edge on the four sides of `rect`, inside it.
void DrawEtchedEdge(QPainter& painter, const QRect& rect, const QPalette& palette);

}  // namespace keldara::view
