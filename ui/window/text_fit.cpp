#include "ui/window/text_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace keldara::view {
namespace {

// Below these a caption would be harder to read than a clipped one.
constexpr int kNarrowestStretch = 75;
constexpr double kSmallestPointScale = 0.8;

// The room a button's caption has beside its indicator.
QRect CaptionRoom(const QAbstractButton& button) {
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  const auto element = qobject_cast<const QRadioButton*>(&button) != nullptr ? QStyle::SE_RadioButtonContents
                                                                             : QStyle::SE_CheckBoxContents;
  return button.style()->subElementRect(element, &option, &button);
}

bool Fits(const QFont& font, const QString& text, const QRect& room, bool wrapped) {
  const QFontMetrics metrics(font);
  if (wrapped) return metrics.boundingRect(room, Qt::TextWordWrap, text).height() <= room.height();
  return metrics.horizontalAdvance(text) <= room.width();
}

// The font a caption is drawn in: the one it was given, unless that is too wide for `room`.
// The font given is kept in a property the first time it is narrowed, so that a move to a
// screen of another DPI measures afresh from it.
void Fit(QWidget& widget, QString text, const QRect& room, bool wrapped) {
  static constexpr char kGivenFont[] = "keldaraGivenFont";
  const QVariant given = widget.property(kGivenFont);
  QFont font = given.isValid() ? given.value<QFont>() : widget.font();
  text.remove('&');
  if (room.isEmpty() || Fits(font, text, room, wrapped)) {
    if (given.isValid()) widget.setFont(font);
    return;
  }
  if (!given.isValid()) widget.setProperty(kGivenFont, font);
  if (wrapped) {
    const double size = font.pointSizeF();
    for (double scale = 0.975; scale >= kSmallestPointScale; scale -= 0.025) {
      font.setPointSizeF(size * scale);
      if (Fits(font, text, room, wrapped)) break;
    }
  } else {
    for (int stretch = 98; stretch >= kNarrowestStretch; stretch -= 2) {
      font.setStretch(stretch);
      if (Fits(font, text, room, wrapped)) break;
    }
  }
  widget.setFont(font);
}

}  // namespace

void FitTexts(QWidget& root) {
  for (QWidget* widget : root.findChildren<QWidget*>()) {
    if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && !label->text().isEmpty()) {
      Fit(*label, label->text(), label->contentsRect(), label->wordWrap());
    } else if (qobject_cast<QCheckBox*>(widget) != nullptr ||
               qobject_cast<QRadioButton*>(widget) != nullptr) {
      auto* button = static_cast<QAbstractButton*>(widget);
      Fit(*button, button->text(), CaptionRoom(*button), false);
    }
  }
}

}  // namespace keldara::view
