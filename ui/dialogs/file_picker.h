#pragma once
// FilePicker: the file dialog of the program's world. The drives of the prefix are its roots
// (DriveTree, on the left); the files of the current folder that match the chosen type are
// listed on the right; the user picks one or types a name and presses Save (or Open).
//
//   - The save form lets the user name a file that does not exist and never asks whether to
//     replace one that does: choosing a file is all it is for. The open form wants a file
//     that exists.
//   - A typed name may be a whole Windows path ("D:\Data\a.txt"); a name of an existing
//     folder opens that folder instead; a name with characters no Windows file name may hold
//     (< > " | ? * or a control character) is refused with a message, the dialog stays open.
//   - The result is the Windows path through the host's reverse map of its folder.
//
// Widgets by object name: folderTree, fileList, fileName, fileType, saveButton (its text is
// "&Open" in the open form), cancelButton.

#include <QDialog>
#include <string>
#include <vector>

#include "ui/dialogs/file_filter.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace keldara {

class DriveTree;
class Host;

class FilePicker final : public QDialog {
  Q_OBJECT

 public:
  struct Setup {
    std::string title;
    std::string filter;        // Windows form: "All Files|*.*|"
    std::string initial_name;  // a name, or a whole Windows path: its folder is opened
    std::string start_folder;  // where to open when initial_name names no folder
    bool save_form = true;
  };

  FilePicker(Host& host, Setup setup, QWidget* parent);

  // After accept(): the chosen file as a Windows path.
  const std::string& chosen_path() const { return chosen_; }
  // The folder shown, as a Windows path.
  std::string current_folder() const;

  void accept() override;

 private:
  void list_files();
  void refuse(const QString& text);

  Host& host_;
  Setup setup_;
  std::vector<FileFilter> filters_;
  DriveTree* tree_;
  QListWidget* files_;
  QLineEdit* name_;
  QComboBox* type_;
  QPushButton* save_;
  std::string chosen_;
};

}  // namespace keldara
