#pragma once
// TabControl: a tab control whose pages share its own coordinates, tab strip included, as the
// form's layout places their controls: a control at top 480 twips on a page stands 480 twips
// below the control's top edge, not below its tabs. The tabs stand in one row and share the
// control's width equally; the strip's height is the control's TabHeight.
//
// A page covers the whole control under the tab strip, which stays on top to take the clicks;
// the frame of the pages is drawn by the control, under them.

#include <QTabBar>
#include <QWidget>
#include <vector>

namespace keldara::view {

class TabControl final : public QWidget {
  Q_OBJECT

 public:
  explicit TabControl(QWidget* parent = nullptr);

  // Adds a tab with `caption` and returns its page, whose controls are placed in the
  // control's coordinates. The first page added is the one shown.
  QWidget* AddTab(const QString& caption);
  int Tabs() const { return static_cast<int>(pages_.size()); }
  QWidget* Page(int index) const { return pages_.at(static_cast<std::size_t>(index)); }
  // The page shown.
  int Tab() const;
  void set_Tab(int index);
  // The height of the tab strip, in twips.
  void set_TabHeight(int twips);
  QTabBar& Bar() { return *bar_; }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void PlaceBar();
  void ShowPage(int index);

  QTabBar* bar_;
  std::vector<QWidget*> pages_;
  int tab_height_twips_ = 330;
};

}  // namespace keldara::view
