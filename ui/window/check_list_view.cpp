/*
 * Shows a form CheckList in a QListView without copying it. CheckListModel reads texts and marks
 * from the list on each request and writes check-box edits back. MakeCheckListView links the
 * list's current index with the view's single selected row in both directions. Every list change
 * runs Follow, which resets the model when the count changed and otherwise repaints the marks,
 * then emits CurrentChanged so the selection follows.
 */
#include "ui/window/check_list_view.h"

#include <QItemSelectionModel>
#include <QPointer>

#include "ui/form/controls.h"

namespace keldara::view {

// rows_ starts at the list's size; Follow compares against it to tell a change in entries from a
// change in marks.
CheckListModel::CheckListModel(CheckList& list, QObject* parent)
    : QAbstractListModel(parent), list_(list), rows_(list.list_count()) {}

int CheckListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

QVariant CheckListModel::data(const QModelIndex& index, int role) const {
  // Refuses a row past the list's size, which a view may still ask for between a list change and
  // Follow.
  if (!index.isValid() || index.row() >= list_.list_count()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:  // a long path is cut off by the list's width
      return QString::fromStdString(list_.item(index.row()));
    case Qt::CheckStateRole:
      return list_.selected(index.row()) ? Qt::Checked : Qt::Unchecked;
    default:
      return {};
  }
}

bool CheckListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= list_.list_count() || role != Qt::CheckStateRole) return false;
  // Any state other than Checked clears the mark.
  list_.set_selected(index.row(), value.toInt() == Qt::Checked);
  return true;
}

Qt::ItemFlags CheckListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

void CheckListModel::Follow() {
  const int rows = list_.list_count();
  if (rows != rows_) {
    // Entries came or went: every row may have moved, as the list keeps itself sorted.
    beginResetModel();
    rows_ = rows;
    endResetModel();
  } else if (rows > 0) {
    // Only marks or the current index changed.
    Q_EMIT dataChanged(index(0), index(rows - 1), {Qt::CheckStateRole});
  }
  // Emitted on every list change, so the view's selection is brought back to the list's current
  // index even after a reset.
  Q_EMIT CurrentChanged();
}

QListView* MakeCheckListView(CheckList& list, QWidget* parent) {
  auto* view = new QListView(parent);
  auto* model = new CheckListModel(list, view);
  view->setModel(model);
  view->setUniformItemSizes(true);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  // Moves the view's current row to the list's current index, or clears the selection for -1; the
  // comparison skips setting an index that is already current.
  const auto show_current = [view, model, &list] {
    const int current = list.list_index();
    QItemSelectionModel* selection = view->selectionModel();
    if (current < 0) {
      selection->clear();
      return;
    }
    const QModelIndex index = model->index(current);
    if (selection->currentIndex() != index) {
      selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
  };
  QObject::connect(model, &CheckListModel::CurrentChanged, view, show_current);
  // A row the user makes current is written into the list; if that raises changed, show_current
  // runs again, finds the same index already current and stops there.
  QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, view,
                   [&list](const QModelIndex& current) {
                     if (current.isValid()) list.set_list_index(current.row());
                   });
  // The form may outlive the view (a window closed before its form is gone): the list then
  // skips the view.
  list.changed.connect([model = QPointer<CheckListModel>(model)] {
    // The QPointer becomes null once the view, and with it the model, is destroyed.
    if (model) model->Follow();
  });
  // Shows the list's current entry from the start, before any change arrives.
  show_current();
  return view;
}

}  // namespace keldara::view
