// keldara: the program. With "/s" the unattended run; without, the window.
//
// Exit statuses: start/main.h (exit_status).

#include "ui/window/window_program.h"

int main(int argc, char** argv) {
  return keldara::view::RunKeldara(argc, argv);
}
