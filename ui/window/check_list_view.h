#pragma once
// The view of a sorted list with a check mark per entry (CheckList of the form model): a
// QListView over a model that reads the list in place, so that a list of thousands of
// entries shows without copying them. The entry's check mark is the item's check box; the
// list's current entry is the view's current (and only selected) row.
//
// The list's changes show at once: a change of the number of entries resets the view, any
// other change (a mark, the current index) repaints it. The user's clicks write back: a
// check box sets the mark, a click on a row makes it current.

#include <QAbstractListModel>
#include <QListView>

namespace keldara {
class CheckList;
}

namespace keldara::view {

class CheckListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  CheckListModel(CheckList& list, QObject* parent);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Brings the view in line with the list after the list changed.
  void Follow();

 Q_SIGNALS:
  void CurrentChanged();

 private:
  CheckList& list_;
  int rows_ = 0;  // the number of rows the views were last told of
};

// A list view of `list` that follows it and writes the user's edits back.
QListView* MakeCheckListView(CheckList& list, QWidget* parent);

}  // namespace keldara::view
