/*
 * Shows the prefix's drives as top-level items and fills in each folder's subfolders only when an
 * item is first expanded or walked through by select_path. Every item keeps its Windows path under
 * kPathRole and a listed-once flag under kFilledRole, so fill lists a folder through the Host at
 * most once per item. The constructor reads the drive links once and connects expansion to fill.
 * select_path then fills and descends one component at a time, leaving the deepest item it found
 * as the current one.
 */
#include "ui/dialogs/drive_tree.h"

#include <QHeaderView>
#include <QStyle>
#include <algorithm>
#include <vector>

#include "platform/base/text.h"
#include "platform/base/windows_path_text.h"
#include "platform/fs/host.h"
#include "platform/fs/win_path.h"
#include "ui/dialogs/qt_text.h"

namespace keldara {
namespace {

// kPathRole holds the item's Windows path as text, which path_of reads back; kFilledRole marks
// items whose children have already been listed.
constexpr int kPathRole = Qt::UserRole;
constexpr int kFilledRole = Qt::UserRole + 1;

// The components of a Windows path after its drive: "C:\A\\B" gives {"A", "B"}.
std::vector<std::string> components_after_drive(const std::string& path) {
  // Guards substr(2), which throws std::out_of_range when the start passes the end; a
  // two-character path such as "C:" gives an empty view and so no components.
  if (path.size() < 2) return {};
  const PathParts parts(std::string_view(path).substr(2));
  return {parts.begin(), parts.end()};
}

}  // namespace

// Byte order decides only when compare_ignoring_case reports equal names, so "readme" and "README"
// always come out as "README" then "readme" ('R' is 0x52, 'r' is 0x72).
void sort_names(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int order = compare_ignoring_case(a, b);
    return order != 0 ? order < 0 : a < b;
  });
}

DriveTree::DriveTree(Host& host, QWidget* parent) : QTreeWidget(parent), host_(host) {
  setObjectName("folderTree");
  setHeaderHidden(true);
  setColumnCount(1);
  setSelectionMode(QAbstractItemView::SingleSelection);
  header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  header()->setStretchLastSection(false);

  // Drives are read once here; a link added to dosdevices later shows up only in a tree built
  // afterwards.
  const QIcon drive_icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
  const DriveMap drives(host_.prefix() / "dosdevices");
  for (const auto& [letter, root] : drives.drives()) {
    auto* item = new QTreeWidgetItem(this);
    const std::string path = std::string(1, letter) + ":\\";
    item->setText(0, to_qt(std::string(1, letter) + ":"));
    item->setIcon(0, drive_icon);
    item->setData(0, kPathRole, to_qt(path));
    // Where the drive lies on this computer, for the user who set the links up.
    item->setToolTip(0, to_qt(root.string()));
    // The indicator is shown before anything is listed, so every drive can be expanded and so
    // reach fill.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  }
  // Expanding an item a second time calls fill again, which returns at once because of
  // kFilledRole.
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { fill(item); });
}

std::string DriveTree::path_of(const QTreeWidgetItem* item) {
  return item == nullptr ? std::string() : from_qt(item->data(0, kPathRole).toString());
}

std::string DriveTree::current_path() const {
  return path_of(currentItem());
}

QTreeWidgetItem* DriveTree::drive_item(char letter) const {
  // Uppercasing the wanted text lets 'c' and 'C' both find an item labelled "C:".
  const QString wanted = to_qt(std::string(1, letter) + ":").toUpper();
  for (int i = 0; i < topLevelItemCount(); ++i) {
    if (topLevelItem(i)->text(0) == wanted) return topLevelItem(i);
  }
  return nullptr;
}

void DriveTree::fill(QTreeWidgetItem* item) {
  if (item->data(0, kFilledRole).toBool()) return;
  // The flag is set before listing, so a failed listing is not retried and the item simply stays
  // without children.
  item->setData(0, kFilledRole, true);
  const std::string path = path_of(item);
  auto listed = host_.list_folder(path, ListFilter::kFilesAndFolders);
  std::vector<std::string> names;
  if (listed.ok()) {
    for (const DirEntry& entry : listed.value()) {
      // Files and names starting with '.' are skipped; a failed listing leaves names empty.
      if ((entry.attributes & attribute::kDirectory) == 0 || entry.name.starts_with('.')) continue;
      names.push_back(entry.name);
    }
  }
  sort_names(names);
  const QIcon folder_icon = style()->standardIcon(QStyle::SP_DirIcon);
  // A drive path already ends in a backslash, so "C:\" plus "Windows" gives "C:\Windows", while
  // "C:\Windows" plus "System" gives "C:\Windows\System".
  const std::string base = path.ends_with('\\') ? path : path + "\\";
  for (const std::string& name : names) {
    auto* child = new QTreeWidgetItem(item);
    child->setText(0, to_qt(name));
    child->setIcon(0, folder_icon);
    child->setData(0, kPathRole, to_qt(base + name));
    child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  }
  // From now on an empty folder shows no sign that it could be opened.
  item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

bool DriveTree::select_path(const std::string& windows_path) {
  if (windows_path.size() < 2 || windows_path[1] != ':') return false;
  QTreeWidgetItem* item = drive_item(windows_path[0]);
  if (item == nullptr) return false;
  for (const std::string& part : components_after_drive(windows_path)) {
    // Children exist only after fill, so each level is listed before its children are searched.
    fill(item);
    QTreeWidgetItem* next = nullptr;
    // An exact match is looked for first, so with both "Data" and "DATA" present the part "DATA"
    // picks "DATA"; only when no exact match exists does the loop below fall back to ignoring
    // case.
    for (int i = 0; i < item->childCount() && next == nullptr; ++i) {
      if (from_qt(item->child(i)->text(0)) == part) next = item->child(i);
    }
    for (int i = 0; i < item->childCount() && next == nullptr; ++i) {
      if (equal_ignoring_case(from_qt(item->child(i)->text(0)), part)) next = item->child(i);
    }
    // A missing component ends the walk, and the function still returns true with the deepest
    // found item current.
    if (next == nullptr) break;
    // fill has already run for this item, so the fill that expanding triggers does nothing.
    item->setExpanded(true);
    item = next;
  }
  setCurrentItem(item);
  scrollToItem(item);
  return true;
}

}  // namespace keldara
