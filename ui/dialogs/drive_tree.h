#pragma once
// DriveTree: the folders of the program's world as a tree. Its top-level items are the drives
// of the prefix (every link in <prefix>/dosdevices/, looked at when the tree is filled), and
// under each drive its folders, listed through the Host when an item is first opened, so that
// a drive mapped at "/" costs nothing until the user goes into it. Hidden and system folders
// and the dot-folders a Linux desktop hides are left out. Every item carries its Windows path
// ("C:\", "C:\My Documents").

#include <QTreeWidget>
#include <string>
#include <vector>

namespace keldara {

class Host;

// Names in the order a listing shows them: without regard to case, names equal but for case
// in byte order so the order never depends on the listing's.
void sort_names(std::vector<std::string>& names);

class DriveTree final : public QTreeWidget {
  Q_OBJECT

 public:
  DriveTree(Host& host, QWidget* parent);

  // The Windows path of an item ("C:\" for a drive); "" for none.
  static std::string path_of(const QTreeWidgetItem* item);
  // The Windows path of the current item; "" when nothing is current.
  std::string current_path() const;

  // Opens the tree down to `windows_path` and makes the deepest folder of it that exists the
  // current item (the drive itself when no folder of the path is there). False when the
  // path names no drive of the prefix.
  bool select_path(const std::string& windows_path);

  // The item of a drive letter (either case); nullptr when the prefix has no such drive.
  QTreeWidgetItem* drive_item(char letter) const;
  // Lists the folders under `item` when that has not been done yet.
  void fill(QTreeWidgetItem* item);

 private:
  Host& host_;
};

}  // namespace keldara
