#include "ui/window/tab_control.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionTabWidgetFrame>

#include "ui/window/twips.h"

namespace keldara::view {
namespace {

// Tabs of equal width in one row, filling the strip, as the form's tab controls have them.
class EqualTabBar final : public QTabBar {
 public:
  explicit EqualTabBar(QWidget* parent) : QTabBar(parent) {
    setDrawBase(false);
    setUsesScrollButtons(false);
    setExpanding(false);
    setElideMode(Qt::ElideRight);
  }

 protected:
  QSize tabSizeHint(int index) const override {
    const int tabs = count();
    if (tabs == 0) return QTabBar::tabSizeHint(index);
    // The last tab takes what the division leaves, so the row ends at the strip's end.
    const int share = width() / tabs;
    const int tab_width = index == tabs - 1 ? width() - share * (tabs - 1) : share;
    return QSize(tab_width, height());
  }
  QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
};

}  // namespace

TabControl::TabControl(QWidget* parent) : QWidget(parent), bar_(new EqualTabBar(this)) {
  bar_->setObjectName("tabs");
  connect(bar_, &QTabBar::currentChanged, this, [this](int index) { ShowPage(index); });
}

QWidget* TabControl::AddTab(const QString& caption) {
  auto* page = new QWidget(this);
  page->setGeometry(rect());
  page->setVisible(pages_.empty());
  pages_.push_back(page);
  bar_->addTab(caption);
  // The strip stays above the pages, which reach up under it.
  bar_->raise();
  return page;
}

int TabControl::Tab() const {
  return bar_->currentIndex();
}

void TabControl::set_Tab(int index) {
  bar_->setCurrentIndex(index);
}

void TabControl::set_TabHeight(int twips) {
  tab_height_twips_ = twips;
  PlaceBar();
}

bool TabControl::event(QEvent* event) {
  // A new screen may bring another DPI, and with it another height of the strip.
  if (event->type() == QEvent::ScreenChangeInternal) PlaceBar();
  return QWidget::event(event);
}

void TabControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (QWidget* page : pages_) page->setGeometry(rect());
  PlaceBar();
}

void TabControl::PlaceBar() {
  bar_->setGeometry(0, 0, width(), TwipsToPixels(tab_height_twips_, LayoutDpi(*this)));
}

void TabControl::ShowPage(int index) {
  for (int i = 0; i < Tabs(); ++i) Page(i)->setVisible(i == index);
  update();
}

void TabControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionTabWidgetFrame frame;
  frame.initFrom(this);
  frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  frame.shape = QTabBar::RoundedNorth;
  frame.tabBarSize = bar_->size();
  frame.tabBarRect = bar_->geometry();
  if (bar_->currentIndex() >= 0) frame.selectedTabRect = bar_->tabRect(bar_->currentIndex());
  // The pages' frame starts under the strip, overlapping it as much as the style wants the
  // selected tab to reach into it.
  const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
  frame.rect = rect().adjusted(0, bar_->height() - overlap, 0, 0);
  style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
  // The pages have the face of the window, as the frames and labels on them do, whatever
  // shade the style gives a tab pane.
  painter.fillRect(frame.rect.adjusted(frame.lineWidth, frame.lineWidth, -frame.lineWidth, -frame.lineWidth),
                   palette().window());
}

void TabControl::keyPressEvent(QKeyEvent* event) {
  // Ctrl+Tab and Ctrl+Shift+Tab turn the pages, as in every tabbed window of the desktop.
  const bool control = event->modifiers() & Qt::ControlModifier;
  if (control && Tabs() > 0 && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
    const int step = event->key() == Qt::Key_Backtab ? Tabs() - 1 : 1;
    set_Tab((Tab() + step) % Tabs());
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace keldara::view
