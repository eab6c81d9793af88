// The OpenGL 3.3 backend's devices: the only place a program names it.
#pragma once

#include <memory>
#include <string>

#include "platform/gfx/device.h"

struct SDL_Window;

namespace saverloom::gfx {

// The headless device: EGL on Mesa's surfaceless platform, drawing into an off-screen back
// buffer. Null with *error set when EGL or OpenGL 3.3 core is not available.
std::unique_ptr<Device> CreateHeadlessDevice(const PresentParams& params, std::string* error);
// Sets the SDL GL attributes (3.3 core, depth and stencil in the window, which the device
// draws into when it has the back buffer's size);
// call before creating a window that a window device will draw into.
void PrepareWindowGlAttributes();
// A device drawing into an SDL window made with SDL_WINDOW_OPENGL. Null with *error on failure.
std::unique_ptr<Device> CreateWindowDevice(SDL_Window* window, const PresentParams& params, std::string* error);

}  // namespace saverloom::gfx
