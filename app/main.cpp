// keldara: the program. With "/s" the unattended run; without, the window, which it loads from
// the window's module beside it (start/run_keldara.h). The program itself does not link the
// window's toolkit, so a start that shows nothing never loads it.
//
// Exit statuses: start/main.h (exit_status).

#include "start/run_keldara.h"

int main(int argc, char** argv) {
  return keldara::RunKeldara(argc, argv);
}
