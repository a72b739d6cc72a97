// keldara-window.so: the window's module, which keldara loads when it shows the window or a box
// (start/window_module.h). Its one export makes the Qt toolkit.

#include "start/window_module.h"

#include "ui/window/qt_toolkit.h"

extern "C" __attribute__((visibility("default"))) keldara::WindowToolkit* keldara_window_toolkit(
    int* argc, char** argv, int interface) {
  if (interface != keldara::kWindowModuleInterface) return nullptr;
  return new keldara::view::QtToolkit(argc, argv);
}
