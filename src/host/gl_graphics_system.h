// The graphics system on OpenGL: one adapter per monitor, whose device type is hardware when
// the GL renderer is hardware-accelerated and software when it is Mesa's software rasteriser
// (llvmpipe, softpipe); display modes from SDL; devices are GL devices drawing into the saver
// windows (platform/gfx).
#pragma once

#include <memory>
#include <string>

#include "host/graphics_system.h"

namespace saverloom::host {

// True for renderer strings of Mesa's software rasterisers.
bool IsSoftwareRenderer(const std::string& renderer);

// Probes OpenGL once with a hidden window; null with *error when no GL 3.3 context can be made.
std::unique_ptr<GraphicsSystem> CreateGlGraphicsSystem(window::WindowSystem& windows, std::string* error);

}  // namespace saverloom::host
