#pragma once
// frmMain: the working state. Every setting lives in these controls while the program runs;
// the engine reads them by name at the moment of use and the settings procedures copy between
// them and the two initialisation files. The Qt window is a view of this object; the
// unattended run creates it without any view.
//
// Members carry the control names the whole program uses. The object is not copyable: the
// option buttons and the check-box frame keep pointers into it.

#include <array>
#include <string>

#include "ui/form/chk_frame.h"
#include "ui/form/controls.h"

namespace keldara {

class FrmMain {
 public:
  FrmMain();
  FrmMain(const FrmMain&) = delete;
  FrmMain& operator=(const FrmMain&) = delete;

  // Destination page.
  TextBox txtDestination{"C:\\Backup"};

  // Source page: the ten system files, in the order of the system-file table.
  CheckBox chkMsdos{1};
  CheckBox chkcommand{1};
  CheckBox chkio{1};
  CheckBox chkautoexec{1};
  CheckBox chkconfig{1};
  CheckBox chksystem{1};
  CheckBox chkuser{1};
  CheckBox chkprotocol{1};
  CheckBox chksystemini{1};
  CheckBox chkwin{1};
  CheckList lstFiles;
  CheckList lstFolders;

  // Destination page: when the newest complete set under txtDestination was made.
  Label LabelLastBackup{""};

  // Restore page.
  TextBox txtRestore;
  CheckList lstRestoreFiles;
  CheckList lstRestoreFolders;
  CheckBox chkRestoreSysFiles{1};
  // Under the chosen set: what its record says of it (when it was made, how many items, when it
  // was last verified and what that found), or that it is incomplete or not verifiable, so the
  // user knows before restoring from it. Empty for a path that names no set.
  Label LabelSetNote{""};

  // Options page.
  TextBox txtKeep{"3"};
  ChkFrame cfrAuto{"Automate Backup"};
  OptionGroup schedule;
  OptionButton optEvery{schedule, false};
  OptionButton optStartup{schedule, true};
  OptionButton optDay{schedule, false};
  TextBox txtIntStart{"10"};
  TextBox txtIntDay{"5"};
  Label Label5{"days."};
  Label Label6{"startups."};
  TextBox txtSettingsFile;

  // The window's left and top edges, in twips.
  int Left = 2400;
  int Top = 1800;

  // The ten system-file boxes in the order of the system-file table.
  std::array<CheckBox*, 10> system_file_boxes();
};

}  // namespace keldara
