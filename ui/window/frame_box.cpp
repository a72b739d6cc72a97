#include "ui/window/frame_box.h"

#include <QPainter>
#include <QStyle>

#include "ui/window/etched_edge.h"
#include "ui/window/twips.h"

namespace keldara::view {
namespace {

// The caption starts this far from the frame's left edge, with a little room either side
// where the line stops.
constexpr int kCaptionLeftTwips = 120;
constexpr int kCaptionPaddingTwips = 30;

}  // namespace

void FrameBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics metrics = fontMetrics();
  QRect edge = rect();
  edge.setTop(metrics.height() / 2);
  DrawEtchedEdge(painter, edge, palette());
  if (title().isEmpty()) return;

  const double dpi = LayoutDpi(*this);
  const int padding = TwipsToPixels(kCaptionPaddingTwips, dpi);
  const int text_width = metrics.horizontalAdvance(QString(title()).remove('&'));
  QRect caption(TwipsToPixels(kCaptionLeftTwips, dpi), 0, text_width + 2 * padding, metrics.height());
  caption.setRight(std::min(caption.right(), width() - 1));
  painter.fillRect(caption, palette().window());
  style()->drawItemText(&painter, caption.adjusted(padding, 0, 0, 0),
                        Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, palette(), isEnabled(), title(),
                        QPalette::WindowText);
}

}  // namespace keldara::view
