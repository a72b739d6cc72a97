#include "ui/form/frm_main.h"

namespace keldara {

FrmMain::FrmMain() {
  cfrAuto.contain(optEvery);
  cfrAuto.contain(optDay);
  cfrAuto.contain(txtIntDay);
  cfrAuto.contain(Label5);
  cfrAuto.contain(optStartup);
  cfrAuto.contain(txtIntStart);
  cfrAuto.contain(Label6);
  // The form stores the frame's contents disabled and grey, in line with its Value 0.
  cfrAuto.UpdateContainedControls();
}

std::array<CheckBox*, 10> FrmMain::system_file_boxes() {
  return {&chkMsdos,  &chkcommand, &chkio,       &chkautoexec,  &chkconfig,
          &chksystem, &chkuser,    &chkprotocol, &chksystemini, &chkwin};
}

}  // namespace keldara
