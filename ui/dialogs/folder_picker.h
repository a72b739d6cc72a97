#pragma once
// FolderPicker: the folder picker of the program's world. The drives of the prefix are its
// roots (DriveTree); the user opens a drive, picks a folder and presses OK. The result is the
// Windows path of the folder through the host's reverse map, so a folder reached by another
// drive's way (Z:\home\...\drive_c\Data) comes back as the drive that holds it (C:\Data);
// the root of a drive is "C:\".
//
// Widgets by object name, for tests and screenshots: folderTree, folderPath (the Windows
// path of the current folder), hostPath (where it lies on this computer), okButton,
// cancelButton.

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace keldara {

class DriveTree;
class Host;

class FolderPicker final : public QDialog {
  Q_OBJECT

 public:
  // Opens at `start` (a Windows path; its deepest existing folder), else at drive C:, else at
  // the first drive.
  FolderPicker(Host& host, const std::string& start, QWidget* parent);

  // After accept(): the chosen folder as a Windows path.
  std::string chosen_path() const;

 private:
  void show_current();

  Host& host_;
  DriveTree* tree_;
  QLineEdit* path_;
  QLabel* host_path_;
  QPushButton* ok_;
};

// The Windows path a picker gives back for a path of its tree: the host's reverse map of the
// folder it resolves to, or the tree's own path when the host cannot map it.
std::string canonical_windows_path(const Host& host, const std::string& windows_path);

}  // namespace keldara
