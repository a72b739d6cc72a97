#pragma once
// Whether the window can be shown: Qt aborts the process when it cannot open the display it
// looks for, so the program asks first and, without a display, reports the start error and
// works on the console instead.
//
// A display is there when QT_QPA_PLATFORM names a platform that needs none of the two below
// (offscreen, vnc, ...), when the X display of DISPLAY accepts a connection, or when the
// socket of the Wayland display WAYLAND_DISPLAY does.

namespace keldara {

bool DisplayAvailable();

}  // namespace keldara
