// The real window system: SDL2 windows (OpenGL-capable) on X11, one connection of our own to
// the X server for what SDL does not offer: RandR monitors, checking and watching foreign
// target windows (preview panes, XScreenSaver's window, the root window), and painting the
// error box with Xlib and Xft once the devices are gone.
#pragma once

#include <memory>
#include <string>

#include "platform/window/window_system.h"

namespace saverloom::window {

// Null with *error set when there is no display (no X server, SDL video cannot start).
std::unique_ptr<WindowSystem> CreateSdlWindowSystem(std::string* error);

}  // namespace saverloom::window
