#pragma once
// The system-file table: the ten files a Windows 9x machine needs to start, in the order of
// the backup pass. Sources starting with "W" lie in the Windows folder (GetWindowsFolder).

#include <array>
#include <string_view>

#include "ui/form/frm_main.h"

namespace keldara {

struct SystemFile {
  CheckBox FrmMain::*check_box;  // its box in the working state
  std::string_view key;          // its key in section System of the settings file
  std::string_view name;         // its name in messages
  bool in_windows_folder;        // source is W + source_name, else source_name as it stands
  std::string_view source;       // "c:\Msdos.sys", or "\system.dat" after W
  std::string_view backup_name;  // the copy's name in SysFiles
};

inline constexpr std::array<SystemFile, 10> kSystemFiles = {{
    {&FrmMain::chkMsdos, "Msdos", "Msdos.sys", false, "c:\\Msdos.sys", "Msdos.bak"},
    {&FrmMain::chkcommand, "Command", "Command.com", false, "C:\\Command.com", "Command.bak"},
    {&FrmMain::chkio, "Io", "Io.sys", false, "C:\\io.sys", "io.bak"},
    {&FrmMain::chkautoexec, "Autoexec", "Autoexec.bat", false, "C:\\Autoexec.bat", "Autoexec.bak"},
    {&FrmMain::chkconfig, "Config", "Config.sys", false, "C:\\Config.sys", "Config.bak"},
    {&FrmMain::chksystem, "System", "System.dat", true, "\\system.dat", "system.bak"},
    {&FrmMain::chkuser, "User", "User.dat", true, "\\user.dat", "user.bak"},
    {&FrmMain::chkprotocol, "Protocol", "Protocol.ini", true, "\\protocol.ini", "protocol.bak"},
    {&FrmMain::chksystemini, "SystemIni", "System.ini", true, "\\system.ini", "systemIni.bak"},
    {&FrmMain::chkwin, "Win", "Win.ini", true, "\\Win.ini", "win.bak"},
}};

}  // namespace keldara
