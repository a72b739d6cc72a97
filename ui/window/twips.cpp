/*
 * Converts twips to pixels and back through a widget's logical DPI, rounding to the nearest whole
 * number. Each placement is stored in a dynamic property so that ReplaceInTwips can recompute
 * every placed widget's geometry at the DPI it has now.
 */
#include "ui/window/twips.h"

#include <QVariant>
#include <QWidget>
#include <cmath>

namespace keldara::view {
namespace {

constexpr char kTwipsProperty[] = "keldaraTwips";

void Apply(QWidget& widget, const QRect& twips, double dpi) {
  widget.setGeometry(TwipsToPixels(twips.x(), dpi), TwipsToPixels(twips.y(), dpi),
                     TwipsToPixels(twips.width(), dpi), TwipsToPixels(twips.height(), dpi));
}

}  // namespace

int TwipsToPixels(int twips, double dpi) {
  // At 96 dpi, 480 twips give 480 * 96 / 1440 = 32 pixels; at 192 dpi they give 64.
  return static_cast<int>(std::lround(twips * dpi / kTwipsPerInch));
}

int PixelsToTwips(int pixels, double dpi) {
  return static_cast<int>(std::lround(pixels * kTwipsPerInch / dpi));
}

double LayoutDpi(const QWidget& widget) {
  return widget.logicalDpiX();
}

void PlaceInTwips(QWidget& widget, int left, int top, int width, int height) {
  const QRect twips(left, top, width, height);
  widget.setProperty(kTwipsProperty, twips);
  Apply(widget, twips, LayoutDpi(widget));
}

QRect TwipsOf(const QWidget& widget) {
  // A widget that was never placed has no such property, so toRect gives an empty QRect.
  return widget.property(kTwipsProperty).toRect();
}

void ReplaceInTwips(QWidget& root) {
  const double dpi = LayoutDpi(root);
  for (QWidget* widget : root.findChildren<QWidget*>()) {
    const QVariant twips = widget->property(kTwipsProperty);
    if (twips.isValid()) Apply(*widget, twips.toRect(), dpi);
  }
}

}  // namespace keldara::view
